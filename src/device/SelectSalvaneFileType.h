#pragma once
// The category selection, without widgets: which categories the person wants to recover from a
// device or a backup, chosen before the backup is made or analysed.
//
// Each page that lets the person choose (the device page, the local-backup page) owns one panel
// (NSSelectSalvaneFileTypeView) and with it one of these. A new device or backup starts with
// every offered category chosen; the categories that are not offered stay off (each row of the
// category table says where it is offered: 0..11 always, the WeChat ones 12..14 except in the
// English edition, WhatsApp 15 and 16 never).
// A start is refused while the scan thread of an earlier scan still runs, and when nothing is
// chosen. The selection is handed on as a value: a later change of the panel (a device arriving)
// never changes a selection already on its way to a backup or scan.
//
//   SelectSalvaneFileType types([&] { return manage.isScan(); });
//   types.SetDeviceInfo(name, edition);
//   types.SetCategory(6, false);
//   if (types.Start() == SelectSalvaneFileType::StartAnswer::Started) hand(types.Selection());
//
// Main thread only.

#include <QString>

#include <functional>

#include "DeviceManage.h"

// Receiver of the panel's start and back buttons (the page that owns the panel).
class NSSelectSalvaneFileTypeViewDelegate {
public:
    // The person started with this selection (a copy of the panel's).
    virtual void BackUpStartEvent(const CategorySelection& selection) {}
    virtual void BackBtEvent() {}

protected:
    ~NSSelectSalvaneFileTypeViewDelegate() = default;
};

class SelectSalvaneFileType {
public:
    static constexpr int kCategories = int(salvane::kSelectionCount);

    enum class StartAnswer {
        Started,            // the selection may go on
        ScanStillStopping,  // the scan thread of an earlier scan still runs
        NothingChosen,      // no category is chosen
    };

    // Whether the edition offers a category 0..16.
    static bool IsOffered(qint64 edition, int category);

    // scanRunning tells whether a scan thread runs (DeviceManage::isScan); none: never.
    explicit SelectSalvaneFileType(std::function<bool()> scanRunning = {});

    // A new device or backup: its name, every offered category chosen, the choosing state, the
    // back button hidden.
    void SetDeviceInfo(const QString& deviceName, qint64 edition);

    // One category's box; a category that is not offered stays off.
    void SetCategory(int category, bool on);
    // The select-all box: every offered category on or off.
    void AllSelect(bool on);
    // Every offered category is on (the select-all boxes show this).
    bool AllSelected() const;

    bool Category(int category) const;
    bool Offered(int category) const { return IsOffered(Edition, category); }
    const CategorySelection& Selection() const { return Types; }
    QString DeviceName() const { return Name; }
    qint64 edition() const { return Edition; }

    // Whether a start would be taken now, and why not.
    StartAnswer CanStart() const;
    // The start button: CanStart, and on Started the panel shows its loading state until the next
    // device.
    StartAnswer Start();
    bool IsStarted() const { return bStarted; }

    void SetBackButtonVisible(bool visible) { bBackVisible = visible; }
    bool BackButtonVisible() const { return bBackVisible; }

private:
    std::function<bool()> ScanRunning;
    CategorySelection Types{};  // all off until the first device
    QString Name;
    qint64 Edition = 1;
    bool bStarted = false;
    bool bBackVisible = false;
};
