#include "TreeCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "ByteDecoding.h"
#include "PageDecoding.h"
#include "RawSchema.h"
#include "RegularFile.h"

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
    const uint32_t pageSize = btreepage::HeaderPageSize(header);
    if (pageSize == 0) return true;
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
    Page.resize(PageSize);
    // Every child must lie within the file and be reached once: a child that is not fails the tree.
    return btreepage::WalkTree(
        root, Pages, Seen,
        [&](uint64_t page, int depth, std::vector<uint64_t>& children) {
            const uint64_t start = (page - 1) * PageSize;
            const uint32_t hdr = btreepage::HeaderOffset(page);
            uint8_t type = 0;
            if (!ReadAt(start + hdr, &type, 1)) return false;
            if (!btreepage::IsInterior(type)) return true;  // a leaf, or a page SQLite stops at with an error
            if (depth >= kMaxDepth) return false;
            if (!ReadAt(start, Page.data(), PageSize)) return false;
            btreepage::SPageHeader h;
            if (!btreepage::ReadHeader(Page.data(), PageSize, hdr, h) || h.Cells > (PageSize - 8) / 6)
                return true;  // SQLite refuses the page
            // The children as SQLite finds them: each cell's pointer masked to the page (a cell
            // running past the page fails the tree as child 0), the right-most child in the header.
            btreepage::AppendChildren(Page.data(), PageSize, h, children, PageSize - 1);
            return true;
        },
        [](uint64_t) { return false; });
}
