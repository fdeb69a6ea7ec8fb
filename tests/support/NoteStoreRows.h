#pragma once
// Rows of the two Notes databases as the app writes them, for test databases made from the real
// schemas ("NoteStore-ios13.sql", "NoteStore-ios17.sql", "notes-ios9.sql").
//
//   DbBuilder db = DbBuilder::FromSchema(path, "NoteStore-ios17.sql");
//   notestore::AddFolder(db, "Notes");
//   int64_t pk = notestore::AddNote(db, {.Title = "Shopping", .Text = "Shopping\nmilk"});
//   notestore::DeleteNote(db, pk);   // the note's row and its body row

#include <cstdint>
#include <string>

#include "DbBuilder.h"

namespace notestore {

struct Note {
    std::string Title = "";                   // ZTITLE1 / ZTITLE (see TitleNull)
    DbValue Snippet = DbValue();              // ZSNIPPET / ZSUMMARY (NULL when left out)
    std::string Text = "";                    // the note's text, stored in its body row
    DbValue Modified = DbValue(600000000.5);  // seconds since 2001 (ZMODIFICATIONDATE1 / ZCREATIONDATE)
    bool Marked = false;                      // ZMARKEDFORDELETION
    bool TitleNull = false;
    std::string Html = "";  // old generation: ZCONTENT as stored ("" = made from Text)
    DbRow Other = {};       // further values of the note's row (ZICCLOUDSYNCINGOBJECT / ZNOTE), or in
                            // place of those above
};

// NoteStore.sqlite: a folder object (no note).
int64_t AddFolder(DbBuilder& db, const std::string& name);
// NoteStore.sqlite: the note's object row and its ZICNOTEDATA row (ZDATA the gzip body);
// returns the note's Z_PK.
int64_t AddNote(DbBuilder& db, const Note& note);
// The Z_PK of the note's body row.
int64_t BodyOf(DbBuilder& db, int64_t notePk);
// Deletes the note's object row and its body row.
void DeleteNote(DbBuilder& db, int64_t notePk);

// notes.sqlite: ZNOTE and ZNOTEBODY rows; returns the note's Z_PK.
int64_t AddOldNote(DbBuilder& db, const Note& note);
void DeleteOldNote(DbBuilder& db, int64_t notePk);
// The HTML body the old app stores for a text: first line, then each further line in a <div>.
std::string OldHtml(const std::string& text);

// A 36-character identifier made from a number.
std::string Identifier(int64_t n);

}  // namespace notestore
