#pragma once
// Why a candidate row did not come back. Every refusal exit of the carver (a reading it cannot
// decode, a value the column rules refuse, bytes a later write took) and every row a parser or its
// conversion drops names its reason here, with the byte the reason rests on, through one place:
// CCarver::Refuse for the carver, CCommonInterFace::DropRow for a parser. Either tells the pass's
// listener (ICarveReporter::Refused) when there is one; with none a refusal costs one test of a
// null pointer on the refusal's own path, and nothing where a row is taken.
//
// A reason is told where it is found. A refusal found while a row's values are built names the
// byte of the value (its candidate unknown there: kNoOffset) and comes right before the refusal of
// the reading that built it (its candidate named), or its decision (CarveReport.h).

#include <cstdint>

// The reasons, grouped by the step that finds them, each with the text a tool shows it by. A new
// reason goes into its group here.
#define IOSR_CARVE_REFUSALS(X)                                                           \
    X(None, "none")                                                                      \
    /* ---- the record: its lead, header and serial types ---- */                        \
    X(LeadUnreadable, "payload length or row id runs off the page")                      \
    X(PayloadOutsidePage, "payload outside the page or shorter than its columns")        \
    X(HeaderUnreadable, "record header length unreadable")                               \
    X(ChainRefused, "serial types do not fit the record")                                \
    X(SerialTypeUnreadable, "a serial type runs off the bytes")                          \
    X(ReservedSerialType, "serial type 10 or 11")                                        \
    X(ValuesPastLimit, "values run past the reading's bytes")                            \
    X(KindNotTaken, "a serial type no rule accepts")                                     \
    X(LengthsDisagree, "header and values do not fill the payload")                      \
    /* ---- overflow ---- */                                                             \
    X(OverflowFrame, "overflow frame does not fit")                                      \
    X(OverflowChain, "overflow chain broken or reused")                                  \
    /* ---- the values ---- */                                                           \
    X(NoPlan, "columns not prepared")                                                    \
    X(ValuePastRecord, "a value runs past the record")                                   \
    X(IntegerNotNarrowest, "an integer wider than SQLite stores it")                     \
    X(ConstantStoredAsByte, "0 or 1 stored in a byte beside constants")                  \
    X(KindRefused, "a value of a kind its rule refuses")                                 \
    X(ZeroRefused, "0 where its rule wants a number")                                    \
    X(TextRefused, "an empty or malformed text")                                         \
    X(RuleRefused, "the column's rule refused the value")                                \
    X(TextCutShort, "a text cut short")                                                  \
    /* ---- free blocks and the bytes later writes took ---- */                          \
    X(BlockSizeUnfit, "block size does not fit the page or a row")                       \
    X(StalePointersOverLead, "stale cell pointers read as its lead")                     \
    X(LostLeadUnreadable, "lost lead bytes end no varint")                               \
    X(PastBlock, "runs past its block")                                                  \
    /* begun askew: a record header among its serial types, or no block over its lead */ \
    X(ReadAskew, "read askew")                                                           \
    X(NoOverflowReading, "no reading with overflow pages fits the block")                \
    /* its header, pointers, cells, or a chain block's header */                         \
    X(WrittenOver, "on bytes the page wrote later")                                      \
    X(LaterWrite, "a later write took its bytes")                                        \
    X(LiveCellBytes, "another reading of a live cell's bytes")                           \
    /* ---- the part of a row before a later write (the family's policy) ---- */         \
    X(PolicyKeepsNone, "its family keeps no part of a row a later write took")           \
    X(NoTextToCut, "no text of its own runs across the later write")                     \
    X(CutTextRefused, "the text before the later write is empty or refused")             \
    X(NothingKeptBefore, "no stored value lies before the later write")                  \
    /* ---- the parsers ---- */                                                          \
    X(ColumnTakenLater, "a column the parser needs was taken later")                     \
    X(NoPartner, "no partner")                                                           \
    X(NoDate, "no date")                                                                 \
    X(ReadBeforeSent, "read or delivered before it was sent")                            \
    X(TextNotWhole, "archived text not whole")                                           \
    X(NoText, "no text")                                                                 \
    X(NoName, "nothing to name it by")                                                   \
    X(NoAddress, "no address")                                                           \
    X(ShownTextWrittenOver, "a text it shows written over")                              \
    X(OtherPass, "another pass of the parser takes it")                                  \
    X(LiveCopy, "a copy of a live record")                                               \
    X(ParserRefused, "the parser's test of the row")

enum class ERefusal : uint8_t {
#define IOSR_REFUSAL_NAME(name, text) name,
    IOSR_CARVE_REFUSALS(IOSR_REFUSAL_NAME)
#undef IOSR_REFUSAL_NAME
        Count
};

// The reason as a tool shows it.
inline const char* RefusalText(ERefusal r)
{
#define IOSR_REFUSAL_TEXT(name, text) text,
    static constexpr const char* kTexts[] = {IOSR_CARVE_REFUSALS(IOSR_REFUSAL_TEXT)};
#undef IOSR_REFUSAL_TEXT
    static_assert(sizeof kTexts / sizeof kTexts[0] == static_cast<size_t>(ERefusal::Count));
    return r < ERefusal::Count ? kTexts[static_cast<size_t>(r)] : "?";
}

// For a test that answers false with a reason: sets *out (where given) to why and answers false.
inline bool RefusedFor(ERefusal* out, ERefusal why)
{
    if (out) *out = why;
    return false;
}

// Whether a parser or its conversion dropped the row (the carver built it).
inline bool IsParserDrop(ERefusal r) { return r >= ERefusal::ColumnTakenLater && r < ERefusal::Count; }

// One refusal: the page, the candidate's first byte (kNoOffset where the step that refused does not
// know it), the byte the reason rests on (kNoOffset: none, or not on the page) and the reason.
struct SCarveRefusal {
    static constexpr uint32_t kNoOffset = UINT32_MAX;
    uint64_t Page = 0;
    uint32_t Candidate = kNoOffset;
    uint32_t At = kNoOffset;
    ERefusal Why = ERefusal::None;
};

inline bool operator==(const SCarveRefusal& a, const SCarveRefusal& b)
{
    return a.Page == b.Page && a.Candidate == b.Candidate && a.At == b.At && a.Why == b.Why;
}
