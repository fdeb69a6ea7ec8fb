#pragma once
// A scan control for benchmarks of the results page: no scan runs; the benchmark hands deliveries
// to the page itself through the delegate the page sets (on a thread of its own, as a scan does).

#include "results/NSSalvaneView.h"

namespace bench {

struct NoScan : ISalvaneScanControl {
    ScanFileDelegate* Delegate = nullptr;
    bool Running = false;
    void StartScan(const DeviceInfoPtr&, const CategorySelection&) override { Running = true; }
    void StopScan() override {}
    void SetPauseScan(bool) override {}
    bool isScan() const override { return Running; }
    bool isScanStop() const override { return true; }
    void setScanFileDelegate(ScanFileDelegate* d) override { Delegate = d; }
    QString getBackUpPath() const override { return {}; }
};

}  // namespace bench
