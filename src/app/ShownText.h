#pragma once
// The part of a record's free text that a list cell lays out and paints.
//
// A damaged or hostile backup can hold a message text megabytes long; laying all of it out on
// every draw and height computation would freeze a list for minutes. A cell shows at most the
// first kShownTextLimit characters, followed by "…" when the text was cut. Records, searches and
// saved files always keep the whole text.

#include <QString>
#include <QStringView>

inline constexpr qsizetype kShownTextLimit = 4096;

// `text` when it holds at most `limit` UTF-16 units, else its first `limit` units (one less where
// the cut would split a surrogate pair) followed by "…".
QString ShownTextPrefix(QStringView text, qsizetype limit = kShownTextLimit);
