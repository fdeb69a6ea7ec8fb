/*
 * Converts between property lists and maps of texts, using libplist for the tree. Reading walks
 * the root dictionary once and goes one level down, copying strings out, so the result holds no
 * plist nodes. Writing builds a temporary dictionary and copies its XML into a byte array.
 */
#include "PlistDict.h"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

#include "backup/KeyedArchive.h"

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

std::optional<QString> TextOf(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    const char* bytes = plist_get_string_ptr(node, &length);
    if (!bytes) return QString();
    // A length beyond int's range counts as no text, so the entry is left out instead of being
    // cut.
    if (length > static_cast<uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
    return QString::fromUtf8(bytes, static_cast<qsizetype>(length));
}

// Calls f(key, value) for every entry of a dictionary node.
template <class F>
void ForEachEntry(plist_t dict, F f)
{
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(dict, &iter);
    if (!iter) return;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, iter, &key, &value);
        // A null key marks the end of the dictionary. Each key is a copy the caller must free,
        // while the value still belongs to the tree and must not be freed here.
        if (!key) break;
        const QString name = QString::fromUtf8(key);
        std::free(key);
        if (value) f(name, value);
    }
    std::free(iter);
}

PlistTexts TextsOf(plist_t dict)
{
    PlistTexts texts;
    ForEachEntry(dict, [&](const QString& key, plist_t value) {
        if (auto text = TextOf(value)) texts[key] = *text;
    });
    return texts;
}

}  // namespace

std::optional<PlistRoot> ReadPlistRoot(const QByteArray& data)
{
    if (data.isEmpty()) return std::nullopt;
    // Through the guarded loader: nesting, shared references and the tree's size are checked before
    // libplist builds anything, and the tree stays about as large as the data.
    CKeyedArchive archive;
    const auto size = static_cast<size_t>(data.size());
    if (!archive.LoadBytes(data.constData(), size, CKeyedArchive::ModestTreeBytes(size))) return std::nullopt;
    plist_t root = archive.Root();
    if (!PLIST_IS_DICT(root)) return std::nullopt;
    PlistRoot result;
    ForEachEntry(root, [&](const QString& key, plist_t value) {
        // Dictionaries nested inside this one are dropped, since TextsOf keeps only strings.
        if (plist_get_node_type(value) == PLIST_DICT) {
            result.dictionaries[key] = TextsOf(value);
        } else if (auto text = TextOf(value)) {
            result.texts[key] = *text;
        }
    });
    return result;
}

QByteArray WritePlistTexts(const PlistTexts& texts)
{
    PlistPtr dict(plist_new_dict());
    for (const auto& [key, value] : texts) {
        // The dictionary takes over the new string node, so only the dictionary itself is freed.
        plist_dict_set_item(dict.get(), key.toUtf8().constData(), plist_new_string(value.toUtf8().constData()));
    }
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(dict.get(), &xml, &length);
    QByteArray out;
    if (xml) {
        // The bytes are copied before libplist's buffer is released.
        out = QByteArray(xml, static_cast<qsizetype>(length));
        plist_to_xml_free(xml);
    }
    return out;
}
