#pragma once
// What the carver decided about each free-block row it read, for whoever listens (a tool showing
// why a row came back cut or did not come back). The carver holds a pointer, null by default: with
// no listener a decision costs one test of it.

#include <cstdint>

enum class ECarveDecision : uint8_t { Kept, Cut, Refused };

inline const char* CarveDecisionName(ECarveDecision d)
{
    return d == ECarveDecision::Kept ? "kept" : d == ECarveDecision::Cut ? "cut" : "refused";
}

struct SCarveDecision {
    uint64_t Page = 0;
    uint32_t Offset = 0;  // the free block's first byte (its header)
    ECarveDecision Decision = ECarveDecision::Kept;
    const char* Reason = "";
    uint32_t Values = 0;  // where the row's values begin
    uint32_t End = 0;     // where its bytes as read end
    // The first byte the carver holds a later write took (where it cut, or why it refused), or
    // UINT32_MAX.
    uint32_t LaterAt = UINT32_MAX;
};

class ICarveReporter {
public:
    virtual ~ICarveReporter() = default;
    // Called on the thread that carves the page.
    virtual void Report(const SCarveDecision& decision) = 0;
};
