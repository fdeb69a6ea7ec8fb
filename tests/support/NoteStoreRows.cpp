/*
 * Inserts and deletes matching pairs of rows, one for a note and one for its body, in the newer
 * and the older Notes database. Each pair refers to itself both ways, so both keys are worked out
 * before the first insert. The newer form stores the text as a compressed message, the older one
 * as HTML. Deleting goes by the note's key, which the body row holds as well.
 */
#include "NoteStoreRows.h"

#include <cstdio>

#include "NoteBodies.h"

namespace notestore {

namespace {

// Entity numbers of the object table's kinds and of the body table.
constexpr int kEntFolder = 14;
constexpr int kEntNote = 11;
constexpr int kEntNoteData = 18;

// One above the highest key in the table, or 1 when it is empty. Nothing is reserved, so the row
// has to be inserted before the next call for the same table.
int64_t NextPk(DbBuilder& db, const std::string& table)
{
    return db.QueryInt("SELECT coalesce(max(Z_PK), 0) + 1 FROM " + table);
}

}  // namespace

// The multiplication spreads small numbers over the first eight hex digits, and the decimal tail
// keeps the number itself: 1 gives 9E3779B1-1B2C-4D3E-8F40-000000000001. The length stays at 36
// for numbers from 0 up to twelve digits.
std::string Identifier(int64_t n)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%08llX-1B2C-4D3E-8F40-%012lld",
                  static_cast<unsigned long long>((n * 2654435761u) & 0xFFFFFFFFu), static_cast<long long>(n));
    return buf;
}

int64_t AddFolder(DbBuilder& db, const std::string& name)
{
    // Folders and notes share this table and its key sequence. The 900000 added for the identifier
    // keeps it apart from those of notes, which use their plain key.
    const int64_t pk = NextPk(db, "ZICCLOUDSYNCINGOBJECT");
    db.Insert("ZICCLOUDSYNCINGOBJECT", {{"Z_PK", pk},
                                        {"Z_ENT", kEntFolder},
                                        {"Z_OPT", 3},
                                        {"ZMARKEDFORDELETION", 0},
                                        {"ZFOLDERTYPE", 0},
                                        {"ZTITLE2", name},
                                        {"ZIDENTIFIER", Identifier(pk + 900000)}});
    return pk;
}

int64_t AddNote(DbBuilder& db, const Note& note)
{
    // The note row names folder 1 whatever the table holds, so in an empty table AddFolder has to
    // run first to get that key.
    const int64_t pk = NextPk(db, "ZICCLOUDSYNCINGOBJECT");
    const int64_t body = NextPk(db, "ZICNOTEDATA");
    db.Insert("ZICNOTEDATA", {{"Z_PK", body},
                              {"Z_ENT", kEntNoteData},
                              {"Z_OPT", 1},
                              {"ZNOTE", pk},
                              {"ZDATA", notebody::NoteStoreBody(note.Text)}});
    db.Insert("ZICCLOUDSYNCINGOBJECT", WithValues({{"Z_PK", pk},
                                                   {"Z_ENT", kEntNote},
                                                   {"Z_OPT", 5},
                                                   {"ZMARKEDFORDELETION", note.Marked ? 1 : 0},
                                                   {"ZISPASSWORDPROTECTED", 0},
                                                   {"ZFOLDER", 1},
                                                   {"ZNOTEDATA", body},
                                                   {"ZCREATIONDATE1", 590000000.25},
                                                   {"ZMODIFICATIONDATE1", note.Modified},
                                                   {"ZIDENTIFIER", Identifier(pk)},
                                                   {"ZSNIPPET", note.Snippet},
                                                   {"ZTITLE1", note.TitleNull ? DbValue() : DbValue(note.Title)}},
                                                  note.Other));
    return pk;
}

int64_t BodyOf(DbBuilder& db, int64_t notePk)
{
    return db.QueryInt("SELECT ZNOTEDATA FROM ZICCLOUDSYNCINGOBJECT WHERE Z_PK = ?", {notePk});
}

void DeleteNote(DbBuilder& db, int64_t notePk)
{
    // The body is found by its own reference to the note, so this does not depend on the note's
    // row still being there.
    db.Delete("ZICNOTEDATA", "ZNOTE = ?", {notePk});
    db.Delete("ZICCLOUDSYNCINGOBJECT", "Z_PK = ?", {notePk});
}

// Lines after the first each get a <div>, and an empty one holds <br> so that it keeps its place:
// "a\n\nb" becomes a<div><br></div><div>b</div>. A final newline counts as one more empty line.
std::string OldHtml(const std::string& text)
{
    size_t nl = text.find('\n');
    if (nl == std::string::npos) return text;
    std::string html = text.substr(0, nl);
    size_t start = nl + 1;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        html += "<div>" + (line.empty() ? std::string("<br>") : line) + "</div>";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return html;
}

int64_t AddOldNote(DbBuilder& db, const Note& note)
{
    const int64_t pk = NextPk(db, "ZNOTE");
    const int64_t body = NextPk(db, "ZNOTEBODY");
    // HTML given by the caller wins over the text, which is converted when that HTML is empty.
    db.Insert("ZNOTEBODY", {{"Z_PK", body},
                            {"Z_ENT", 3},
                            {"Z_OPT", 1},
                            {"ZOWNER", pk},
                            {"ZCONTENT", note.Html.empty() ? OldHtml(note.Text) : note.Html}});
    db.Insert("ZNOTE", WithValues({{"Z_PK", pk},
                                   {"Z_ENT", 2},
                                   {"Z_OPT", 2},
                                   {"ZCONTAINSCJK", 0},
                                   {"ZCONTENTTYPE", 0},
                                   {"ZDELETEDFLAG", 0},
                                   {"ZINTEGERID", 1000 + pk},
                                   {"ZBODY", body},
                                   {"ZSTORE", 1},
                                   {"ZCREATIONDATE", note.Modified},
                                   {"ZMODIFICATIONDATE", note.Modified},
                                   {"ZGUID", Identifier(pk)},
                                   {"ZSUMMARY", note.Snippet},
                                   {"ZTITLE", note.TitleNull ? DbValue() : DbValue(note.Title)}},
                                  note.Other));
    return pk;
}

void DeleteOldNote(DbBuilder& db, int64_t notePk)
{
    db.Delete("ZNOTEBODY", "ZOWNER = ?", {notePk});
    db.Delete("ZNOTE", "Z_PK = ?", {notePk});
}

}  // namespace notestore
