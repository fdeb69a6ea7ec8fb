#pragma once
// The one entry point of the page-decoder fuzzer and of its corpus replay.
//
// Input: three bytes of settings, then bytes read both as one page and as a whole database file.
//   byte 0: column count - 1 (1..64 columns)
//   byte 1: page size, 512 << (byte % 8) for the page decoders; bits: 8 narrowest integers only,
//           16 a blob's head kept before a later block header, 32 rows under the cell pointers
//           read too (the page is then carved as a pass carves it: cells, free blocks, then those)
//   byte 2: bits: 1 sign-extend off, 2 whole blobs, 4 exact-fit free blocks, 8 step over cells,
//           16 column rules on, 32 column 0 looked for in free blocks, 64 the columns before a
//           later block header or later bytes kept, 128 later rows in any block, texts cut at a
//           later cell
// The page decoders run on the page; the file-level reader (header, page types, leaf walks, cell
// pointers, the carving of every page) and the raw schema reader run on the file, which lies in an
// anonymous memory file.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "CarverInternals.h"
#include "RawSchema.h"
#include "TreeCheck.h"

namespace fuzzpage {

using Carver = COpenCarver;

inline void SetColumns(Carver& c, int columns, bool rules)
{
    c.TableName = "t";
    if (rules) {
        c.SetColumnRules("t", {RuleNumber("c0"), RuleText("c1", KINDS_TEXT_OR_BLOB), RuleFlag("c2"), RuleUuid("c3"),
                               RuleAppleDate("c4"), RulePhone("c5"), RuleNonZero("c6")});
    }
    for (int i = 0; i < columns; ++i) {
        auto* d = c.Columns.AddTail(new SColumnDef());
        d->Name = "c" + std::to_string(i);
    }
}

inline SCarveOptions OptionsOf(uint8_t sizeBits, uint8_t bits)
{
    SCarveOptions o;
    o.SignExtend = !(bits & 1);
    o.WholeBlobs = bits & 2;
    o.Column0 = bits & 32 ? EColumn0::ReadFirst : EColumn0::Lost;
    o.IntegerWidth = sizeBits & 8 ? EIntegerWidth::Narrowest : EIntegerWidth::AsStored;
    // Refuse, CutText, ColumnsBefore, ColumnsBeforeAndBlobHead.
    o.LaterWrite = static_cast<ELaterWrite>((bits & 64 ? 2 : 0) + (sizeBits & 16 ? 1 : 0));
    // Refuse, looking for later rows in any block.
    if (o.LaterWrite == ELaterWrite::Refuse && (bits & 128)) o.LaterWrite = ELaterWrite::RefuseAnyLaterRow;
    o.UnderPointers = sizeBits & 32 ? EUnderPointers::Read : EUnderPointers::NotRead;
    return o;
}

// Every carved row, as bytes to compare.
inline std::string Describe(const CCommonInterFace& c)
{
    std::string out;
    for (const SCarvedRow* r = c.CarvedRows().GetHead(); r; r = r->Next) {
        out += std::to_string(r->PageNo) + ":";
        for (int i = 0; i < r->ColumnCount; ++i) {
            out += std::to_string(r->Kind(i)) + "/" + std::to_string(r->Sizes[i]) + "/";
            out += IsTextKind(r->Kind(i)) ? std::string(r->Blob(i)) : std::to_string(r->Value(i));
            out += ";";
        }
        out += "\n";
    }
    return out;
}

// 0, or 1 when the two ways of decoding a page disagree.
inline int RunPageDecoders(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    const int columns = data[0] % 64 + 1;
    const uint64_t pageSize = 512ull << (data[1] % 8);
    const uint8_t bits = data[2];
    const uint8_t* body = data + 3;
    const size_t bodySize = size - 3;

    // The page decoders on one page, with and without the per-page chain tables: both must carve
    // exactly the same rows.
    std::string carved[2];
    for (int pass = 0; pass < 2; ++pass) {
        Carver c;
        c.UseChainTables = pass == 0;
        SetColumns(c, columns, bits & 16);
        c.PageSize = pageSize;
        Probe(c).PageBuffer().assign(pageSize, 0);
        std::memcpy(Probe(c).PageBuffer().data(), body, bodySize < pageSize ? bodySize : pageSize);
        const SCarveOptions options = OptionsOf(data[1], bits);
        c.PrepareColumns(options);
        if (options.UnderPointers == EUnderPointers::Read) {
            Probe(c).CarveReadPage(1);
        } else {
            c.ParseCells(1);
            c.ParseFreeBlocks(1);
        }
        if (pass == 0) {
            for (size_t i = 0; i < bodySize && i < 4096; ++i) {
                uint64_t v;
                CCommonInterFace::GetVarint(body + i, static_cast<int>(bodySize - i), v);
                rawbytes::ProtobufLength(body + i, bodySize - i, v);
            }
        }
        carved[pass] = Describe(c);
    }
    if (carved[0] != carved[1]) return 1;

    // The file-level reader on the same bytes as a database file.
    int fd = memfd_create("page-decoder-input", 0);
    if (fd < 0) return 0;
    size_t written = 0;
    while (written < bodySize) {
        ssize_t n = write(fd, body + written, bodySize - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    // Its pages carved with and without the chain tables must give the same rows too: here the
    // drivers know which bytes the page wrote later (its header, pointer array, cells and free
    // block headers), which the page decoders above, without a file, do not.
    for (int pass = 0; pass < 2; ++pass) {
        Carver c;
        c.UseChainTables = pass == 0;
        if (c.OpenFile("/proc/self/fd/" + std::to_string(fd))) {
            SetColumns(c, columns, bits & 16);
            c.PrepareColumns(OptionsOf(data[1], bits));
            const uint64_t pages = c.PageCount < 64 ? c.PageCount : 64;
            for (uint64_t p = 0; p <= pages + 1; ++p) {
                if (pass == 0) {
                    c.GetPageType(p);
                    std::vector<uint64_t> found;
                    c.GetLeafPages(p, found);
                    c.GetCellPointers(p, found);
                    std::vector<std::pair<uint32_t, uint32_t>> extents;
                    std::vector<std::pair<uint64_t, uint64_t>> overflows;
                    c.GetLiveCellExtents(p, extents, &overflows);
                }
                Probe(c).CarvePage(p);
            }
        }
        const std::string rows = Describe(c);
        c.Reset();
        if (pass == 0) {
            carved[0] = rows;
        } else if (rows != carved[0]) {
            close(fd);
            return 1;
        }
    }
    // The schema read from the raw pages, and the columns of each CREATE TABLE text in it.
    CRawSchema schema;
    schema.Read("/proc/self/fd/" + std::to_string(fd));
    std::vector<SDeclaredColumn> declared;
    for (const SRawSchemaRow& row : schema.Rows()) ParseCreateTable(row.Sql, declared);
    // The tree check of every page taken as a root.
    CTreeCheck check;
    if (check.Open("/proc/self/fd/" + std::to_string(fd)))
        for (uint64_t root = 0; root <= check.PageCount() + 1 && root <= 64; ++root) check.TreeIsSound(root);
    close(fd);
    return 0;
}

}  // namespace fuzzpage
