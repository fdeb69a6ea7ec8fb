#include "ExplainPage.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "recovery/CBookMark.h"
#include "recovery/CCommonInterFace.h"
#include "recovery/PageModel.h"

namespace {

using namespace pagemodel;

// A carver of no category: the bookmarks table with its family's rules and options, any other with
// default options and no column rules (any value is taken as read).
class CExplainCarver : public CCommonInterFace, ICarveReporter {
public:
    SParseReport Parse() override { return {}; }
    void Report(const SCarveDecision& d) override { Decisions.push_back(d); }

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
    // The decisions on one page of a table; false when the table cannot be carved.
    bool Carve(const std::string& path, const std::string& table, uint64_t page)
    {
        Decisions.clear();
        DbPath = path;
        CarveReporter = this;
        const bool bookmarks = table == "bookmarks";
        SetColumnRules(table, bookmarks ? CBookMark::ColumnRules() : std::vector<SColumnRule>());
        if (!BeginCarve(table, bookmarks ? CBookMark::CarveOptions() : SCarveOptions())) return false;
        Columns_ = Columns.Count;
        CarvePage(page);
        CloseFile();
        return true;
    }
    int ColumnTotal() const { return Columns_; }
    std::vector<SCarveDecision> Decisions;

private:
    int Columns_ = 0;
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

// Where the `count` serial types that end at `values` begin (no further back than `least`): each
// varint ends in a byte under 0x80 and its other bytes are 0x80 or above.
uint32_t TypesBefore(const std::vector<uint8_t>& page, uint32_t least, uint32_t values, int count)
{
    uint32_t at = std::min<uint32_t>(values, static_cast<uint32_t>(page.size()));
    for (int i = 0; i < count && at > least; ++i) {
        --at;  // the type's last byte
        while (at > least && page[at - 1] >= 0x80) --at;
    }
    return std::max(at, std::min(least, values));
}

enum class EAgreement { Same, Differs, NotJudged };

// The carver's answer beside the model's: a row kept whole has no foreign byte, one cut or refused
// for a later write has its first there; a refusal for its values alone, or a row read onto
// overflow pages, the model does not judge.
EAgreement Compare(const SCarveDecision& d, const SForeign& f)
{
    // (A row read past the page onto overflow pages, or refused by its kinds, tells no values.)
    if (d.Values == 0 || (d.Decision == ECarveDecision::Refused && d.LaterAt == UINT32_MAX))
        return EAgreement::NotJudged;
    if (d.Decision == ECarveDecision::Kept) return f ? EAgreement::Differs : EAgreement::Same;
    return f.At == d.LaterAt ? EAgreement::Same : EAgreement::Differs;
}

void PrintLine(std::FILE* out, const std::string& table, uint64_t page, const SCarveDecision& d, const SForeign& f,
               EAgreement a)
{
    std::fprintf(out, "%s\t%llu\t%u\t%s\t%s\tvalues %u..%u\tcarver later %s\tmodel %s %s\t%s\n", table.c_str(),
                 static_cast<unsigned long long>(page), d.Offset, CarveDecisionName(d.Decision), d.Reason, d.Values,
                 d.End, d.LaterAt == UINT32_MAX ? "-" : std::to_string(d.LaterAt).c_str(),
                 f ? std::to_string(f.At).c_str() : "-", f ? std::string(EvidenceName(f.Kind)).c_str() : "",
                 a == EAgreement::Same      ? "same"
                 : a == EAgreement::Differs ? "differs"
                                            : "not judged");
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
    std::map<std::string, std::map<EAgreement, long>> figures;  // by table and decision
    bool found = false;
    for (const auto& [table, pages] : leaves)
        for (const uint64_t p : pages) {
            if (page != 0 && p != page) continue;
            found = true;
            uint32_t usable = 0;
            const std::vector<uint8_t> bytes = ReadPageBytes(dbPath, p, usable);
            if (bytes.empty() || !carver.Carve(dbPath, table, p)) continue;
            const CPageHistory history(bytes, static_cast<uint32_t>(p), usable, carver.ColumnTotal());
            for (const SCarveDecision& d : carver.Decisions) {
                SCandidate c;
                c.From = d.Offset;
                c.LeadLost = true;
                c.Header = {TypesBefore(bytes, d.Offset + 4, d.Values, carver.ColumnTotal() - 1), d.Values};
                c.Values = {{c.Header.End, std::max(c.Header.End, d.End)}};
                const SForeign f = history.FirstForeignByte(c);
                const EAgreement a = Compare(d, f);
                ++figures[table + (table == "bookmarks" ? " " : " (no column rules) ") + CarveDecisionName(d.Decision)]
                         [a];
                if (page != 0 || a == EAgreement::Differs) PrintLine(out, table, p, d, f, a);
            }
        }
    if (!found) {
        std::fprintf(stderr, "page %llu is no leaf of a table of %s\n", static_cast<unsigned long long>(page), dbPath);
        return 1;
    }
    for (const auto& [decision, counts] : figures) {
        auto at = [&](EAgreement a) { return counts.count(a) ? counts.at(a) : 0L; };
        std::fprintf(out, "# %s: %ld same, %ld differ, %ld not judged\n", decision.c_str(), at(EAgreement::Same),
                     at(EAgreement::Differs), at(EAgreement::NotJudged));
    }
    return 0;
}
