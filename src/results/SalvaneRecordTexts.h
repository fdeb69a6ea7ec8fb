#pragma once
// Texts of record fields that appear the same on screen and in saved files.

#include <QString>

// A call's length as "hh:mm:ss": hours without limit (360000 s is "100:00:00"), minutes and
// seconds of two digits. A negative length (a damaged record) shows "00:00:00".
QString CallDurationText(qint64 seconds);

// The text key of a call's kind, in the "ui" section on screen and in the "SavePCData" section in
// files; both sections give one kind the same words: "CallLogType1" for a call the device received
// (nType 0), "CallLogType2" for one it placed.
const char* CallKindKey(qint32 nType);

// A text as a record's row shows and saves it: the "Title" text "Unknown" when it is empty.
QString TextOrUnknown(const QString& text);
