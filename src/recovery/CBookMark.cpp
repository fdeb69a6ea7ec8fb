#include "CBookMark.h"

namespace {

constexpr int kSafariCategory = 5;  // the manifest's Safari list
const char* const kTable = "bookmarks";

// Title and address (neither holds a NUL: both are read as text up to the first one).
CBookMark::SKey Key(const SBookMark& b) { return {b.Title, b.Url}; }

// A carved row makes a bookmark with a whole text address and a title as the live read takes it:
// text, or NULL or empty for a page saved without one. Titles and addresses never hold a NUL: one
// that ends short of its stored size was written over from there (a later cell took those bytes),
// and so were the columns behind it.
bool MakesBookMark(const SCarvedRow& row, int title, int url)
{
    if (!row.HasText(url) || !row.Whole(url)) return false;
    const EValueKind kind = row.Kind(title);
    return kind == KIND_NULL || (kind == KIND_TEXT && row.Whole(title));
}

}  // namespace

CBookMark::CBookMark(const SParserContext& context, CScanResults& results) : CCategoryParser(context, results)
{
    SetColumnRules(kTable, ColumnRules());
}

CBookMark::~CBookMark() { BookMarks.RemoveAll(); }

SCarveOptions CBookMark::CarveOptions()
{
    // A stale row whose tail a later cell took (the end of extra_attributes, its UUID or date,
    // which no bookmark shows) keeps the columns before it; the conversion leaves out a row
    // without its title and address.
    SCarveOptions options;
    options.LaterWrite = ELaterWrite::ColumnsBefore;
    // Bookmarks are added one by one where others were deleted: the pointer array grows over them.
    options.UnderPointers = EUnderPointers::Read;
    return options;
}

std::vector<SColumnRule> CBookMark::ColumnRules()
{
    // A page saved without a title leaves it NULL (or empty): such a bookmark is its address alone.
    SColumnRule title = RuleText("title", KindBit(KIND_TEXT) | KindBit(KIND_NULL));
    title.Tests &= ~TEST_NOT_EMPTY;
    std::vector<SColumnRule> rules = {std::move(title), RuleText("url"), RuleKinds("num_children", KindBit(KIND_ZERO)),
                                      RuleUuid("external_uuid"), RuleRowIdAlias("id")};
    AddNumberRules(rules, {"type", "special_id", "parent", "editable", "deletable", "hidden", "hidden_ancestor_count",
                           "order_index", "read", "last_modified", "added", "deleted", "fetched_icon", "dav_generation",
                           "locally_added", "archive_status", "syncable", "web_filter_status"});
    return rules;
}

SParseReport CBookMark::Parse()
{
    BookMarks.RemoveAll();
    if (!ResolveDatabase(kSafariCategory, "/var/mobile/Library/Safari/", "Bookmarks.db")) return Refused();
    const bool live = ReadBookMarks();
    // Carving runs even when the live read failed: a damaged database is the case it exists for.
    const bool carved = ParseDeleted();
    DeliverAll(BookMarks, [this](SBookMark* b) { Deliver(b); });
    // Its keys are views of the delivered records: a later run starts from the list as it is then.
    Delivered.reset();
    return Finish(live, carved);
}

bool CBookMark::ReadBookMarks()
{
    const std::string sql = "select url,title from \"bookmarks\" where num_children=0 ORDER BY id";
    return ReadLiveTable(2, kTable, "where num_children=0", sql, [this](sqlite3_stmt* st) {
        // url must be text; a NULL title reads as "", any other non-text title drops the row.
        if (sqlite3_column_type(st, 0) != SQLITE_TEXT) return;
        const int titleType = sqlite3_column_type(st, 1);
        if (titleType != SQLITE_TEXT && titleType != SQLITE_NULL) return;
        auto* b = new SBookMark();
        GetColumnData(st, 0, b->Url, true);
        if (titleType == SQLITE_TEXT) GetColumnData(st, 1, b->Title, true);
        BookMarks.AddTail(b);
    });
}

bool CBookMark::ParseDeleted()
{
    // The live bookmarks, for KeepCarvedRow: their carved copies are dropped as they are found.
    LiveKeys.clear();
    LiveKeys.reserve(static_cast<size_t>(BookMarks.Count));
    for (const SBookMark* b = BookMarks.GetHead(); b; b = b->Next) LiveKeys.emplace(b->Title, b->Url);
    UrlColumn = TitleColumn = -2;
    const bool ok = CCommonInterFace::ParseDeleted(kTable, CarveOptions());
    LiveKeys = {};
    return ok;
}

bool CBookMark::KeepCarvedRow(const SCarvedRow& row, const SCarvedCell&)
{
    if (TableName != kTable) return true;
    if (UrlColumn == -2) {
        UrlColumn = GetColumnIndex("url");
        TitleColumn = GetColumnIndex("title");
    }
    if (UrlColumn < 0 || TitleColumn < 0) return true;
    // Without an address a row makes no bookmark; a live bookmark's copy would not be delivered
    // (the live one is delivered first).
    if (!MakesBookMark(row, TitleColumn, UrlColumn)) return DropRow(ERefusal::NoAddress);
    return !LiveKeys.count({row.Text(TitleColumn), row.Text(UrlColumn)}) || DropRow(ERefusal::LiveCopy);
}

bool CBookMark::AddDeletedRecords()
{
    const int u = GetColumnIndex("url");
    const int t = GetColumnIndex("title");
    if (u < 0 || t < 0) return false;
    ForEachCarvedRow([&](const SCarvedRow* r) {
        if (!MakesBookMark(*r, t, u)) return;
        auto* b = new SBookMark();
        b->Deleted = !r->Live;
        b->Url = r->Text(u);
        b->Title = r->Text(t);
        BookMarks.AddTail(b);
    });
    return true;
}

void CBookMark::Deliver(const SBookMark* record)
{
    if (!record) return;
    if (!Delivered)
        Delivered =
            std::make_unique<CRecordMerger<SBookMark, SKey (*)(const SBookMark&)>>(Results.Records<SBookMark>(), &Key);
    auto* copy = new SBookMark();
    copy->Deleted = record->Deleted;
    copy->Title = record->Title;
    copy->Url = record->Url;
    Delivered->Add(copy, copy->Deleted ? MERGE_AT_HEAD : MERGE_AT_TAIL);
}
