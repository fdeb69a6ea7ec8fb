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

// The reasons, grouped by the step that finds them. A new reason goes into its group here and
// into RefusalText.
enum class ERefusal : uint8_t {
    None,
    // ---- the record: its lead, header and serial types ----
    LeadUnreadable,        // the payload length or row id runs off the page
    PayloadOutsidePage,    // the payload does not lie in the page, or holds less than a byte per column
    HeaderUnreadable,      // the record header's length runs off the page or past the payload
    ChainRefused,          // the serial type chain from the header does not fit the record
    SerialTypeUnreadable,  // a serial type runs off the bytes given
    ReservedSerialType,    // serial type 10 or 11 (SQLite writes neither)
    ValuesPastLimit,       // the values run past the bytes the reading may hold
    KindNotTaken,          // a serial type of a kind no rule of its column accepts
    LengthsDisagree,       // header and values do not fill the payload, or not one type per column
    // ---- overflow ----
    OverflowFrame,  // the local part, the first overflow page number or the page count do not fit
    OverflowChain,  // the overflow chain is broken, looped, reused, or of another length
    // ---- the values ----
    NoPlan,                // the columns were not prepared for the table
    ValuePastRecord,       // a value runs past the record's bytes
    IntegerNotNarrowest,   // an integer stored wider than SQLite stores it
    ConstantStoredAsByte,  // 0 or 1 stored in a byte beside a record that stores them as constants
    KindRefused,           // a value of a kind its column's rule refuses
    ZeroRefused,           // 0 where its column's rule wants another number
    TextRefused,           // an empty text, or bytes that are no UTF-8 text, where a text is wanted
    RuleRefused,           // the column's rule refused the value
    TextCutShort,          // the parser's own text test: a text cut short
    // ---- free blocks and the bytes later writes took ----
    BlockSizeUnfit,         // the block size is 0, runs past the page, or holds no row of the table
    StalePointersOverLead,  // the lost lead bytes read are the cell pointers' stale words
    LostLeadUnreadable,     // the lost lead bytes do not end a varint
    PastBlock,              // the serial types or values run past the block
    ReadAskew,              // begun askew: a record header among its serial types, or no block over its lead
    NoOverflowReading,      // no reading as a cell with overflow pages fits the block
    WrittenOver,            // on bytes the page wrote later (its header, pointers, cells, a chain block's header)
    LaterWrite,             // a later write took its bytes (the decision names the evidence)
    LiveCellBytes,          // another reading of a live cell's bytes
    // ---- the part of a row before a later write (the family's policy) ----
    PolicyKeepsNone,    // the family keeps no part of a row a later write took
    NoTextToCut,        // no text of its own runs on across the later write (a blob, or none there)
    CutTextRefused,     // the text before the later write is empty, or its column's rule refuses it
    NothingKeptBefore,  // no stored value of the row lies wholly before the later write
    // ---- the parsers ----
    ColumnTakenLater,      // a column the parser needs was taken by a later write (left undecoded)
    NoPartner,             // no partner: neither an address nor a handle
    NoDate,                // no date
    ReadBeforeSent,        // a read or delivered date before the message's own
    TextNotWhole,          // an archived text cut or holding bytes that are no text
    NoText,                // no text
    NoName,                // no name, number or address to show
    NoAddress,             // no address
    ShownTextWrittenOver,  // a text it shows, or one stored before it, cut short or no longer as written
    OtherPass,             // the row is another pass's of the parser
    LiveCopy,              // a copy of a live record
    ParserRefused,         // the parser's own test of the row
    Count
};

// The reason as a tool shows it.
inline const char* RefusalText(ERefusal r)
{
    static constexpr const char* kTexts[] = {
        "none",
        "payload length or row id runs off the page",
        "payload outside the page or shorter than its columns",
        "record header length unreadable",
        "serial types do not fit the record",
        "a serial type runs off the bytes",
        "serial type 10 or 11",
        "values run past the reading's bytes",
        "a serial type no rule accepts",
        "header and values do not fill the payload",
        "overflow frame does not fit",
        "overflow chain broken or reused",
        "columns not prepared",
        "a value runs past the record",
        "an integer wider than SQLite stores it",
        "0 or 1 stored in a byte beside constants",
        "a value of a kind its rule refuses",
        "0 where its rule wants a number",
        "an empty or malformed text",
        "the column's rule refused the value",
        "a text cut short",
        "block size does not fit the page or a row",
        "stale cell pointers read as its lead",
        "lost lead bytes end no varint",
        "runs past its block",
        "read askew",
        "no reading with overflow pages fits the block",
        "on bytes the page wrote later",
        "a later write took its bytes",
        "another reading of a live cell's bytes",
        "its family keeps no part of a row a later write took",
        "no text of its own runs across the later write",
        "the text before the later write is empty or refused",
        "no stored value lies before the later write",
        "a column the parser needs was taken later",
        "no partner",
        "no date",
        "read or delivered before it was sent",
        "archived text not whole",
        "no text",
        "nothing to name it by",
        "no address",
        "a text it shows written over",
        "another pass of the parser takes it",
        "a copy of a live record",
        "the parser's test of the row",
    };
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
