#pragma once
// What the carver decided about each candidate it read (a record of the table at an offset: a cell,
// a freed cell read from its free block, a row read under the cell pointers), for whoever listens (a
// tool showing why a row came back cut or did not come back). The carver holds a pointer, null by
// default: with no listener a decision costs one test of it.
//
// On several carving threads each carver's decisions are held and handed on to the parser's
// listener on the parser's thread in page order, each before the rows built after it: a listener
// is called on one thread, in the order one carving thread would tell, and needs no lock. A
// reading dropped as another reading of a live cell's bytes is told when its row is taken.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "CarveRefusal.h"

enum class ECarveDecision : uint8_t { Kept, Cut, Refused };

inline const char* CarveDecisionName(ECarveDecision d)
{
    return d == ECarveDecision::Kept ? "kept" : d == ECarveDecision::Cut ? "cut" : "refused";
}

// Which driver read the candidate.
enum class ECarveReading : uint8_t { FreeBlock, Cell, UnderCellPointers };

inline const char* CarveReadingName(ECarveReading r)
{
    return r == ECarveReading::FreeBlock ? "free block" : r == ECarveReading::Cell ? "cell" : "under pointers";
}

struct SCarveDecision {
    uint64_t Page = 0;
    uint32_t Offset = 0;  // the free block's first byte (its header), the cell's, the reading's
    ECarveDecision Decision = ECarveDecision::Kept;
    // The reason, naming the evidence it rests on (a constant string).
    const char* Reason = "";
    uint32_t Values = 0;  // where the row's values begin
    uint32_t End = 0;     // where its bytes as read end
    // The first byte the carver holds a later write took (where it cut, or why it refused), or
    // UINT32_MAX.
    uint32_t LaterAt = UINT32_MAX;
    ECarveReading Reading = ECarveReading::FreeBlock;
};

inline bool operator==(const SCarveDecision& a, const SCarveDecision& b)
{
    return a.Page == b.Page && a.Offset == b.Offset && a.Decision == b.Decision &&
           std::string_view(a.Reason) == b.Reason && a.Values == b.Values && a.End == b.End && a.LaterAt == b.LaterAt &&
           a.Reading == b.Reading;
}

namespace pagemodel {
struct SRecordShape;
}

class ICarveReporter {
public:
    virtual ~ICarveReporter() = default;
    // Called on the thread that runs the pass (see above).
    virtual void Report(const SCarveDecision& decision) = 0;
    // A refusal and its reason (CarveRefusal.h), on the same thread and in the same order as the
    // decisions: a reading's own refusals come before its decision, a parser's drop of a row after it.
    virtual void Refused(const SCarveRefusal& refusal) {}
    // A pass over table begins (the parser's thread): the decisions until the next one are of its
    // rows, each pass's in page order. A parser may carve several tables, and one table again.
    virtual void BeginPass(const std::string& table) {}
    // Right after BeginPass: what a record of the table may hold as the pass's carver gives it to
    // the page model (its columns and the kinds their rules take; valid during the call only).
    virtual void PassShape(const pagemodel::SRecordShape& shape) {}
};

// Hands on to another listener what it is told of the passes over one table alone, and notes
// whether such a pass began (a parser's passes run for scan_bench --explain).
class COneTableListener final : public ICarveReporter {
public:
    COneTableListener(ICarveReporter& to, std::string table) : To(to), Table(std::move(table)) {}
    void BeginPass(const std::string& table) override
    {
        On = table == Table;
        Began = Began || On;
        if (On) To.BeginPass(table);
    }
    void PassShape(const pagemodel::SRecordShape& shape) override
    {
        if (On) To.PassShape(shape);
    }
    void Report(const SCarveDecision& d) override
    {
        if (On) To.Report(d);
    }
    void Refused(const SCarveRefusal& r) override
    {
        if (On) To.Refused(r);
    }
    // Whether a pass over the table began.
    bool PassBegan() const { return Began; }

private:
    ICarveReporter& To;
    std::string Table;
    bool On = false, Began = false;
};
