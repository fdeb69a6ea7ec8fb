/*
 * Turns a property list, from the resources or from a file, into a table of texts that lookups on
 * any thread can read. A load fills a fresh table without the lock and swaps it in under the
 * mutex. A lookup takes its own shared pointer to the table under the same mutex, then reads with
 * the lock released, so a load in between cannot pull the table away from it.
 */
#include "NSLanguageText.h"

#include "AppPaths.h"
#include "PlistDict.h"

#include <QFile>

#include <algorithm>

NSLanguageText* NSLanguageText::shareInstance()
{
    static NSLanguageText instance;
    return &instance;
}

QString NSLanguageText::TableName(qint64 edition)
{
    if (edition == 0) return QStringLiteral("EN");
    if (edition == 2) return QStringLiteral("CF");
    return QStringLiteral("CN");
}

bool NSLanguageText::LoadLanguageTextData(qint64 edition)
{
    bool ok = false;
    const QByteArray data = ReadResource(TableName(edition) + QStringLiteral(".plist"), &ok);
    return ok && LoadData(data);
}

bool NSLanguageText::LoadLanguageTextFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    return LoadData(file.readAll());
}

bool NSLanguageText::LoadData(const QByteArray& data)
{
    const auto root = ReadPlistRoot(data);
    if (!root) return false;
    auto table = std::make_shared<Table>();
    // A section absent from the list keeps its empty hash and the load still succeeds; only an
    // unreadable root fails, and that return comes before table_ is touched.
    for (int i = 0; i < kTextSectionCount; ++i) {
        const auto section = root->dictionaries.find(QString::fromLatin1(TextSectionName(static_cast<TextSection>(i))));
        if (section == root->dictionaries.end()) continue;
        for (const auto& [key, text] : section->second) (*table)[i].insert(key, text);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    table_ = std::move(table);
    return true;
}

std::shared_ptr<const NSLanguageText::Table> NSLanguageText::Current() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return table_;
}

QString NSLanguageText::Text(TextSection section, QAnyStringView key) const
{
    if (key.isEmpty()) return QString();
    const auto table = Current();
    if (!table) return QString();
    // A key that is not there gives a null QString, the hash's default value.
    return (*table)[static_cast<int>(section)].value(key.toString());
}

QStringList NSLanguageText::Keys(TextSection section) const
{
    QStringList keys;
    if (const auto table = Current()) keys = (*table)[static_cast<int>(section)].keys();
    // QHash keeps no order of its own, so the sort makes the list repeatable.
    std::sort(keys.begin(), keys.end());
    return keys;
}

QString NSLanguageText::UiText(QAnyStringView key) { return shareInstance()->getUiText(key); }

QString NSLanguageText::TitleText(QAnyStringView key) { return shareInstance()->getTitleText(key); }

QString NSLanguageText::SavePCData(QAnyStringView key) { return shareInstance()->getSavePCData(key); }

QString NSLanguageText::DownloadPackageView(QAnyStringView key) { return shareInstance()->getDownloadPackageView(key); }
