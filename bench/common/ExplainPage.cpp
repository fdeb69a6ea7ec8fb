#include "ExplainPage.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "backup/ReadOnlyDb.h"
#include "recovery/CCommonInterFace.h"
#include "recovery/CarveFamilies.h"
#include "recovery/PageModel.h"
#include "wechat/WxCarveFamilies.h"

namespace {

using namespace pagemodel;

// A carver of no category that carves a table as its family's parser does (recovery/CarveFamilies.h:
// the same column rules and options, completed from the file's schema where the family's are, and
// text test, the table marked read live where the family's live read would take its rows), a table
// of no family with default options and no column rules (any value is taken as read). The whole
// pass runs, as in the scan, on one thread; a family whose parser carves the table otherwise runs
// the parser's own passes (SCarveFamily::ParserPasses). The decisions of the pages asked for are
// kept.
class CExplainCarver : public CCommonInterFace, ICarveReporter {
public:
    SParseReport Parse() override { return {}; }
    void Report(const SCarveDecision& d) override
    {
        if (Page != 0 && d.Page != Page) return;
        Decisions.push_back(d);
    }
    // Refusals are kept for one page only (every page refuses readings at most of its bytes), each
    // with the number of decisions told before it.
    void Refused(const SCarveRefusal& r) override
    {
        if (Page != 0 && r.Page == Page) Refusals.emplace_back(Decisions.size(), r);
    }

    // The tables whose leaves the carver reads, and for each its leaf pages.
    std::map<std::string, std::vector<uint64_t>> Leaves(const std::string& path)
    {
        std::map<std::string, std::vector<uint64_t>> out;
        CRecordList<STableInfo> list;
        GetTableList(path, list);
        if (!OpenFile(path)) return out;
        for (STableInfo* t = list.GetHead(); t; t = t->Next)
            if (t->RootPage > 0) GetLeafPages(static_cast<uint64_t>(t->RootPage), out[t->Name]);
        CloseFile();
        return out;
    }
    // The decisions on page (0: every page) of a table carved by family (null: none); false when
    // the table cannot be carved.
    bool Carve(const std::string& path, const std::string& table, const SCarveFamily* family, uint64_t page)
    {
        Decisions.clear();
        Refusals.clear();
        Rows.RemoveAll();
        TablesReadLive.clear();
        Page = page;
        DbPath = path;
        if (family && family->ParserPasses) {
            Columns_ = GetTableColumns(path, table) > 0 ? Columns.Count : 0;
            const bool readLive = family->LiveClause && ReadsEveryRow(path, table, family->LiveClause);
            return family->ParserPasses(path, table, readLive, this);
        }
        CarveReporter = this;
        CarveThreads = 1;
        std::vector<SColumnRule> rules = family && family->Rules ? family->Rules() : std::vector<SColumnRule>();
        SCarveOptions options = family ? family->Options() : SCarveOptions();
        if (family && (family->CompleteRules || family->CompleteOptions) && GetTableColumns(path, table) > 0) {
            if (family->CompleteRules) family->CompleteRules(rules, Columns);
            if (family->CompleteOptions) family->CompleteOptions(options, Columns);
        }
        SetColumnRules(table, std::move(rules));
        OwnTextTest = CCarver::TextTest();
        if (family && family->NoNulIn && !*family->NoNulIn) OwnTextTest = TextNotCutShort;
        if (family && family->NoNulIn && *family->NoNulIn)
            OwnTextTest = [this, column = std::string(family->NoNulIn)](int i, EValueKind kind, std::string_view text,
                                                                        uint32_t size) {
                return TextNotCutShort(i, kind, text, size) || i != GetColumnIndex(column);
            };
        if (family && family->LiveClause && ReadsEveryRow(path, table, family->LiveClause)) MarkTableReadLive(table);
        const bool carved = ParseDeleted(table, options);
        Columns_ = Columns.Count;
        CloseFile();
        return carved;
    }
    std::vector<SCarveDecision> Decisions;
    std::vector<std::pair<size_t, SCarveRefusal>> Refusals;

private:
    // Whether a live read with clause takes a row of table and reaches the end of its rows.
    static bool ReadsEveryRow(const std::string& path, const std::string& table, const std::string& clause)
    {
        const CReadOnlyDb db(path);
        if (!db.IsOpen() || GetRecordCount(db, table, clause) <= 0) return false;
        CStatement stmt(db, "select * from " + QuoteIdentifier(table) + " " + clause);
        if (!stmt.IsReady()) return false;
        while (stmt.Step()) {
        }
        return stmt.Done();
    }
    int Columns_ = 0;
    uint64_t Page = 0;
};

std::vector<uint8_t> ReadPageBytes(const std::string& path, uint64_t page, uint32_t& usable)
{
    std::ifstream f(path, std::ios::binary);
    uint8_t header[100] = {};
    if (!f.read(reinterpret_cast<char*>(header), sizeof header)) return {};
    const uint32_t stored = (uint32_t(header[16]) << 8) | header[17];
    const uint32_t size = stored == 1 ? 65536 : stored;
    if (size < 512 || (size & (size - 1)) != 0 || header[20] >= size) return {};
    usable = size - header[20];
    std::vector<uint8_t> bytes(size);
    f.seekg(static_cast<std::streamoff>((page - 1) * size));
    if (!f.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
    return bytes;
}

// The free blocks of a table leaf (first byte and size), as its chain names them; none on a page of
// another kind.
std::vector<std::pair<uint32_t, uint32_t>> FreeBlocksOf(const std::vector<uint8_t>& bytes, uint64_t page,
                                                        uint32_t usable)
{
    std::vector<std::pair<uint32_t, uint32_t>> blocks;
    const size_t h = page == 1 ? 100 : 0;
    if (bytes.size() < h + 8 || bytes[h] != 0x0d) return blocks;
    uint32_t at = (uint32_t(bytes[h + 1]) << 8) | bytes[h + 2];
    // (A chain SQLite wrote rises; a damaged one ends where it does not.)
    while (at != 0 && at + 4 <= usable && (blocks.empty() || at > blocks.back().first)) {
        const uint32_t size = (uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
        blocks.emplace_back(at, size);
        at = (uint32_t(bytes[at]) << 8) | bytes[at + 1];
    }
    return blocks;
}

// The free blocks of the page no decision or reading told of (a block whose readings all ended in
// exits that name no candidate), each with the deepest reason a value or serial type in it was
// refused for, as a line of its own.
void TellSilentBlocks(std::FILE* out, const std::string& table, const std::string& family, uint64_t page,
                      const std::vector<std::pair<uint32_t, uint32_t>>& blocks,
                      const std::vector<SCarveDecision>& decisions, const std::map<uint32_t, SCarveRefusal>& refused,
                      const std::vector<SCarveRefusal>& loose)
{
    for (const auto& [first, size] : blocks) {
        const uint32_t end = first + size;
        auto within = [&](uint32_t at) { return at >= first && at < end; };
        if (std::any_of(decisions.begin(), decisions.end(),
                        [&](const SCarveDecision& d) { return d.Page == page && within(d.Offset); }) ||
            std::any_of(refused.begin(), refused.end(), [&](const auto& r) { return within(r.first); }))
            continue;
        const SCarveRefusal* deepest = nullptr;
        for (const SCarveRefusal& r : loose)
            if (r.At != SCarveRefusal::kNoOffset && within(r.At) && (!deepest || r.Why > deepest->Why)) deepest = &r;
        std::fprintf(out, "%s\t%s\t%llu\t%u\tfree block\trefused\t%s\tat %s\tsize %u\n", table.c_str(), family.c_str(),
                     static_cast<unsigned long long>(page), first,
                     deepest ? RefusalText(deepest->Why) : "no reading gave a record of the table",
                     deepest ? std::to_string(deepest->At).c_str() : "-", size);
    }
}

// The families that carve table in the file at path: those of the phone's own apps and the WeChat
// parsers', each where the table declares the column it asks for.
std::vector<const SCarveFamily*> FamiliesOf(const std::string& path, const std::string& table)
{
    std::vector<const SCarveFamily*> out = CarveFamiliesOf(table);
    for (const SCarveFamily& f : WxCarveFamilies())
        if (table == f.Table) out.push_back(&f);
    // (The file is opened only where a family asks for a column: once per table it holds.)
    if (std::none_of(out.begin(), out.end(), [](const SCarveFamily* f) { return f->Column != nullptr; })) return out;
    const CReadOnlyDb db(path);
    std::erase_if(out, [&](const SCarveFamily* f) { return f->Column && !HasColumn(db, table.c_str(), f->Column); });
    return out;
}

// What became of a candidate of the page: the decision that tells it, the other readings that gave
// the same row (the same bytes, the same decision), the refusal the carver found while building it,
// and what the parser did with its row.
struct SCandidateLine {
    size_t Decision = 0;                                         // index in the carver's decisions
    std::vector<std::pair<ECarveReading, uint32_t>> AlsoReadAt;  // the other readings of the row
    SCarveRefusal Detail;                                        // why the builder refused it, where told
    ERefusal Dropped = ERefusal::None;                           // the parser's or conversion's reason
};

std::string AlsoText(const SCandidateLine& c)
{
    std::string s;
    for (const auto& [reading, offset] : c.AlsoReadAt)
        s += (s.empty() ? "also " : ", ") + std::string(CarveReadingName(reading)) + " " + std::to_string(offset);
    return s.empty() ? "-" : s;
}

std::string DetailText(const SCarveRefusal& r)
{
    if (r.Why == ERefusal::None) return "-";
    return RefusalText(r.Why) + (r.At == SCarveRefusal::kNoOffset ? std::string() : " at " + std::to_string(r.At));
}

// The parser's verdict on a row the carver gave (parserRan: the family's pass ran its parser).
std::string VerdictText(const SCarveDecision& d, const SCandidateLine& c, bool parserRan)
{
    if (d.Decision == ECarveDecision::Refused) return "-";
    if (c.Dropped != ERefusal::None) return std::string("parser dropped: ") + RefusalText(c.Dropped);
    return parserRan ? "parser kept" : "parser not run";
}

// A decision as the engine made it: the reason names the evidence, `later` the first byte it
// says a later write took.
void PrintLine(std::FILE* out, const std::string& table, const char* family, const SCarveDecision& d,
               const std::string& tail)
{
    std::fprintf(out, "%s\t%s\t%llu\t%u\t%s\t%s\t%s\tvalues %u..%u\tlater %s%s\n", table.c_str(), family,
                 static_cast<unsigned long long>(d.Page), d.Offset, CarveReadingName(d.Reading),
                 CarveDecisionName(d.Decision), d.Reason, d.Values, d.End,
                 d.LaterAt == UINT32_MAX ? "-" : std::to_string(d.LaterAt).c_str(), tail.c_str());
}

// The candidates of one page as the carver's decisions and refusals tell them: each row once (the
// readings that gave the same row are named on its line), with the refusal that preceded its
// decision and the reason the parser dropped its row; then the readings the carver refused before
// any decision, one per first byte, each with the reason of its deepest step.
std::vector<SCandidateLine> CandidatesOf(const std::vector<SCarveDecision>& decisions,
                                         const std::vector<std::pair<size_t, SCarveRefusal>>& refusals,
                                         std::map<uint32_t, SCarveRefusal>& refused, std::vector<SCarveRefusal>& loose)
{
    std::vector<SCandidateLine> lines;
    std::vector<size_t> lineOf(decisions.size());
    std::map<std::tuple<ECarveDecision, std::string, uint32_t, uint32_t, uint32_t>, size_t> byRow;
    for (size_t i = 0; i < decisions.size(); ++i) {
        const SCarveDecision& d = decisions[i];
        if (d.Values != 0) {
            const auto key = std::make_tuple(d.Decision, std::string(d.Reason), d.Values, d.End, d.LaterAt);
            const auto [it, fresh] = byRow.emplace(key, lines.size());
            if (!fresh) {
                lines[it->second].AlsoReadAt.emplace_back(d.Reading, d.Offset);
                lineOf[i] = it->second;
                continue;
            }
        }
        lineOf[i] = lines.size();
        lines.push_back({i, {}, {}, ERefusal::None});
    }
    std::set<uint32_t> decided;
    for (const SCarveDecision& d : decisions) decided.insert(d.Offset);
    auto builders = [&](size_t k) {  // refusal k is a builder's (no candidate named)
        return refusals[k].second.Candidate == SCarveRefusal::kNoOffset && !IsParserDrop(refusals[k].second.Why);
    };
    for (size_t k = 0; k < refusals.size(); ++k) {
        const auto& [before, r] = refusals[k];
        if (IsParserDrop(r.Why)) {
            // The row taken last from a reading at its first byte.
            for (size_t i = before; i-- > 0;)
                if (decisions[i].Offset == r.Candidate && decisions[i].Decision != ECarveDecision::Refused) {
                    lines[lineOf[i]].Dropped = r.Why;
                    break;
                }
            continue;
        }
        // (Only a refused decision is told why: before a row kept, other readings of its bytes failed.)
        const bool ownLine = before < decisions.size() && lines[lineOf[before]].Decision == before &&
                             decisions[before].Decision == ECarveDecision::Refused;
        // A builder's refusal belongs to the reading told next: a refusal of the reading's own, or
        // its decision.
        if (builders(k)) {
            const bool nextOwn =
                k + 1 < refusals.size() && refusals[k + 1].first == before && !IsParserDrop(refusals[k + 1].second.Why);
            if (nextOwn) continue;
            if (ownLine) lines[lineOf[before]].Detail = r;
            else loose.push_back(r);
            continue;
        }
        // A reading's own refusal: the deepest reason of those at its first byte (a builder's
        // refusal right before it names the value).
        SCarveRefusal why = k > 0 && refusals[k - 1].first == before && builders(k - 1) ? refusals[k - 1].second : r;
        why.Candidate = r.Candidate;
        if (decided.count(r.Candidate)) {
            if (ownLine && decisions[before].Offset == r.Candidate) lines[lineOf[before]].Detail = why;
            continue;
        }
        SCarveRefusal& kept = refused[r.Candidate];
        if (kept.Why == ERefusal::None || why.Why > kept.Why) kept = why;
    }
    return lines;
}

}  // namespace

int ExplainPage(const char* dbPath, uint64_t page, std::FILE* out)
{
    CExplainCarver carver;
    const auto leaves = carver.Leaves(dbPath);
    if (leaves.empty()) {
        std::fprintf(stderr, "cannot read the tables of %s\n", dbPath);
        return 1;
    }
    std::map<std::string, long> figures;                                  // by family, reading and decision
    std::map<uint64_t, std::pair<std::vector<uint8_t>, uint32_t>> pages;  // bytes and usable size
    bool leaf = false, heard = false;
    for (const auto& [table, tablePages] : leaves) {
        const bool ownLeaf = page == 0 || std::find(tablePages.begin(), tablePages.end(), page) != tablePages.end();
        leaf = leaf || ownLeaf;
        std::vector<const SCarveFamily*> families = FamiliesOf(dbPath, table);
        // A table of no family is carved on its own leaves alone; a family's pass, as in the scan,
        // reads every page of the file.
        if (families.empty() && ownLeaf) families.push_back(nullptr);
        for (const SCarveFamily* family : families) {
            if (!carver.Carve(dbPath, table, family, page)) continue;
            const std::string name = family ? family->Name : table + " (no family)";
            std::map<uint32_t, SCarveRefusal> refused;
            std::vector<SCarveRefusal> loose;
            const std::vector<SCandidateLine> lines = CandidatesOf(carver.Decisions, carver.Refusals, refused, loose);
            std::vector<const SCandidateLine*> lineOf(carver.Decisions.size());
            for (const SCandidateLine& c : lines) lineOf[c.Decision] = &c;
            const bool parserRan = family && family->ParserPasses;
            for (size_t i = 0; i < carver.Decisions.size(); ++i) {
                const SCarveDecision& d = carver.Decisions[i];
                if (!family && page == 0 && std::find(tablePages.begin(), tablePages.end(), d.Page) == tablePages.end())
                    continue;
                heard = true;
                ++figures[name + " " + CarveReadingName(d.Reading) + " " + CarveDecisionName(d.Decision)];
                if (page == 0) continue;
                if (const SCandidateLine* c = lineOf[i])
                    PrintLine(out, table, name.c_str(), d,
                              "\t" + DetailText(c->Detail) + "\t" + AlsoText(*c) + "\t" +
                                  VerdictText(d, *c, parserRan));
            }
            if (page != 0 && std::find(tablePages.begin(), tablePages.end(), page) != tablePages.end()) {
                auto& [bytes, usable] = pages[page];
                if (bytes.empty()) bytes = ReadPageBytes(dbPath, page, usable);
                const auto blocks = FreeBlocksOf(bytes, page, usable);
                heard = heard || !blocks.empty();
                TellSilentBlocks(out, table, name, page, blocks, carver.Decisions, refused, loose);
            }
            for (const auto& [offset, r] : refused) {
                heard = true;
                std::fprintf(out, "%s\t%s\t%llu\t%u\treading\trefused\t%s\tat %s\n", table.c_str(), name.c_str(),
                             static_cast<unsigned long long>(r.Page), offset, RefusalText(r.Why),
                             r.At == SCarveRefusal::kNoOffset ? "-" : std::to_string(r.At).c_str());
            }
        }
    }
    if (!leaf && !heard) {
        std::fprintf(stderr, "page %llu is no leaf of a table of %s, and no family's pass decided anything there\n",
                     static_cast<unsigned long long>(page), dbPath);
        return 1;
    }
    for (const auto& [decision, count] : figures) std::fprintf(out, "# %s: %ld\n", decision.c_str(), count);
    return 0;
}
