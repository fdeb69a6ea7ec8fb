#pragma once
// The keys of every text the application looks up, by section of the text tables.
//
// This list is the contract between the code and the tables "EN", "CN" and "CF": each table holds
// exactly these keys, and every key the code looks up is listed here (both are checked by the
// tests, which also scan the sources for lookups). A new lookup needs its key added here and a text
// in each of the three tables.

#include <span>

enum class TextSection { Ui, Title, SavePCData, DownloadPackageView };
inline constexpr int kTextSectionCount = 4;

// The name of a section in the tables: "ui", "Title", "SavePCData", "DownloadPackageView".
const char* TextSectionName(TextSection section);

// How a text is used, as flags; the tests hold each table's texts to these rules.
enum TextUse : unsigned {
    kPlain = 0,
    kFormat = 1u << 0,     // filled through FormatText with `count` arguments "%1".."%n"
    kFileName = 1u << 1,   // a file or folder name of saved results: no "/", no line break
    kCsvField = 1u << 2,   // written as one field of a CSV line: no ",", no line break
    kCsvHeader = 1u << 3,  // the header line of a CSV file: `count` columns joined by ","
    kAddress = 1u << 4,    // a web address opened in the browser
};

struct TextKey {
    TextSection section;
    const char* key;
    unsigned uses = kPlain;
    int count = 0;  // arguments of a format, columns of a CSV header
};

// Every key, grouped by section.
std::span<const TextKey> TextKeys();
