#pragma once
// Every text the user sees or that saved files contain, looked up by section and key in the text
// table of the configured edition: "EN" (edition 0, English), "CF" (edition 2, traditional
// Chinese) or "CN" (every other edition; 1 is simplified Chinese), the resources "EN.plist",
// "CF.plist" and "CN.plist". A table is a property list whose root holds the dictionaries "ui",
// "Title", "SavePCData" and "DownloadPackageView" of key -> text.
//
// Configuration loads the table once at start-up. A missing table, section or key is never an
// error: the text is empty. Lookups may come from any thread.
//
// Texts are placed into the callers' own patterns, or, for the few texts that are patterns
// themselves, filled through FormatText (TextFormat.h); never used as printf formats.
//
//   NSLanguageText::TitleText("ScanComplete")
//   FormatText(NSLanguageText::TitleText("SuccessfullyRecovered"), done, total)

#include "TextKeys.h"

#include <QAnyStringView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <mutex>

class NSLanguageText {
public:
    // The one shared object, made empty on first use.
    static NSLanguageText* shareInstance();

    NSLanguageText() = default;
    NSLanguageText(const NSLanguageText&) = delete;
    NSLanguageText& operator=(const NSLanguageText&) = delete;

    // The table name of an edition: "EN" for 0, "CF" for 2, "CN" otherwise.
    static QString TableName(qint64 edition);

    // Loads the edition's table from the resources. False when the table cannot be read; the texts
    // loaded before then stay.
    bool LoadLanguageTextData(qint64 edition);
    // Loads a table from a file; same rules.
    bool LoadLanguageTextFile(const QString& path);

    // Lookups in the shared object.
    static QString UiText(QAnyStringView key);
    static QString TitleText(QAnyStringView key);
    static QString SavePCData(QAnyStringView key);
    static QString DownloadPackageView(QAnyStringView key);

    QString getUiText(QAnyStringView key) const { return Text(TextSection::Ui, key); }
    QString getTitleText(QAnyStringView key) const { return Text(TextSection::Title, key); }
    QString getSavePCData(QAnyStringView key) const { return Text(TextSection::SavePCData, key); }
    QString getDownloadPackageView(QAnyStringView key) const { return Text(TextSection::DownloadPackageView, key); }

    // The text of a key in a section; "" when the section or the key is missing or the key is empty.
    QString Text(TextSection section, QAnyStringView key) const;

    // The keys of a section in the loaded table, sorted.
    QStringList Keys(TextSection section) const;

private:
    using Table = std::array<QHash<QString, QString>, kTextSectionCount>;

    bool LoadData(const QByteArray& data);
    std::shared_ptr<const Table> Current() const;

    mutable std::mutex mutex_;
    std::shared_ptr<const Table> table_;  // replaced whole on a load, never changed in place
};
