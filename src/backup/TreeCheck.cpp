#include "TreeCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "ByteDecoding.h"
#include "RawSchema.h"
#include "RegularFile.h"

namespace {

bool IsInterior(uint8_t type) { return type == 2 || type == 5; }

}  // namespace

CTreeCheck::~CTreeCheck()
{
    if (Fd >= 0) ::close(Fd);
}

bool CTreeCheck::Open(const std::string& path)
{
    if (Fd >= 0) ::close(Fd);
    Fd = OpenRegularFileFd(path);
    Database = false;
    TextRestored = false;
    PageSize = 0;
    Pages = 0;
    if (Fd < 0) return false;
    struct stat st {};
    if (::fstat(Fd, &st) != 0) {
        ::close(Fd);
        Fd = -1;
        return false;
    }
    uint8_t header[100] = {0};
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size < sizeof header || !ReadAt(0, header, sizeof header)) return true;
    // Only a header SQLite takes, or one it takes once its text is restored (ReadOnlyDb.h): it
    // refuses any other file itself.
    const bool textRestored = std::memcmp(header, "SQLite format 3", 16) != 0;
    if (textRestored && !HeaderTextAloneDamaged(header)) return true;
    uint32_t pageSize = rawbytes::BigEndian16(header + 16);
    if (pageSize == 1) pageSize = 65536;
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) return true;
    PageSize = pageSize;
    Pages = (size + pageSize - 1) / pageSize;
    Database = true;
    TextRestored = textRestored;
    return true;
}

bool CTreeCheck::ReadAt(uint64_t offset, uint8_t* out, size_t length) const
{
    return ReadZeroFilled(Fd, offset, out, length);
}

bool CTreeCheck::TreeIsSound(uint64_t root)
{
    if (Fd < 0) return false;
    if (!Database || root == 0) return true;
    if (root > Pages) return false;

    Seen.Reset(Pages + 1);
    auto seen = [&](uint64_t page) { return Seen.Insert(page); };
    Page.resize(PageSize);
    std::vector<std::pair<uint64_t, int>> stack = {{root, 1}};  // page, depth
    seen(root);
    while (!stack.empty()) {
        const auto [page, depth] = stack.back();
        stack.pop_back();
        const uint64_t start = (page - 1) * PageSize;
        const uint32_t hdr = page == 1 ? 100 : 0;
        uint8_t type = 0;
        if (!ReadAt(start + hdr, &type, 1)) return false;
        if (!IsInterior(type)) continue;  // a leaf, or a page SQLite stops at with an error
        if (depth >= kMaxDepth) return false;
        if (!ReadAt(start, Page.data(), PageSize)) return false;
        const uint8_t* h = Page.data() + hdr;
        const uint32_t cells = rawbytes::BigEndian16(h + 3);
        if (cells > (PageSize - 8) / 6) continue;  // SQLite refuses the page
        // The children as SQLite finds them: cell i's pointer masked to the page, the right-most
        // child in the header.
        for (uint32_t i = 0; i <= cells; ++i) {
            uint64_t child;
            if (i < cells) {
                const uint32_t at = rawbytes::BigEndian16(h + 12 + 2 * i) & (PageSize - 1);
                if (at + 4 > PageSize) return false;
                child = rawbytes::BigEndian32(Page.data() + at);
            } else {
                child = rawbytes::BigEndian32(h + 8);
            }
            if (child == 0 || child > Pages || seen(child)) return false;
            stack.emplace_back(child, depth + 1);
        }
    }
    return true;
}
