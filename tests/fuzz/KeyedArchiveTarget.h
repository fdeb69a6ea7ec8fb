#pragma once
// The one entry point of the keyed-archive fuzzer and of its corpus replay.
//
// Input: the bytes of a property list (binary or XML). They are loaded as an archive from memory
// and from a file, every getter runs over the objects and the top entries, the manifest's file
// attributes are read from them (fast path and tree path), and the WeChat settings reader runs on
// the file. Returns 1 when the fast path answers with values that the loaded tree contradicts.

#include <cstdint>
#include <string>

#include "CMbdbFileParser.h"
#include "FuzzFiles.h"
#include "KeyedArchive.h"
#include "WxAccountSearch.h"

namespace fuzzarchive {

inline void Touch(const CKeyedArchive& archive, plist_t node)
{
    std::string s;
    int64_t i = 0;
    bool b = false;
    double d = 0;
    uint64_t u = 0;
    CKeyedArchive::GetString(node, s);
    CKeyedArchive::GetInt(node, i);
    CKeyedArchive::GetBool(node, b);
    CKeyedArchive::GetReal(node, d);
    CKeyedArchive::GetData(node, s);
    CKeyedArchive::GetUid(node, u);
    CKeyedArchive::GetDate(node, i);
    plist_t target = archive.Resolve(node);
    CKeyedArchive::GetString(target, s);
    for (const char* key : {"Size", "RelativePath", "NS.string", "NS.keys", "NS.objects", "$class", "$classname"})
        CKeyedArchive::GetInt(archive.Resolve(CKeyedArchive::DictItem(node, key)), i);
    const uint32_t n = CKeyedArchive::ArraySize(node);
    for (uint32_t k = 0; k < n && k < 64; ++k) CKeyedArchive::GetString(CKeyedArchive::ArrayItem(node, k), s);
    CKeyedArchive::ArrayItem(node, n);
}

inline int RunKeyedArchive(const uint8_t* data, size_t size)
{
    int result = 0;
    CKeyedArchive archive;
    if (archive.LoadBytes(data, size)) {
        Touch(archive, archive.Root());
        const uint32_t count = archive.ObjectCount();
        for (uint32_t k = 0; k < count && k < 4096; ++k) Touch(archive, archive.Object(k));
        archive.Object(count);
        Touch(archive, archive.Top("root"));
    }

    // The manifest's file attributes: the fast path must agree with the tree wherever both answer.
    static const char* const kKeys[] = {"Size", "LastModified", "LastStatusChange", "Birth"};
    int64_t values[4] = {0, 0, 0, 0};
    bool found[4] = {false, false, false, false};
    const bool fast = CKeyedArchive::ReadObjectIntegers(data, size, 1, kKeys, 4, values, found);
    if (fast && archive.IsLoaded()) {
        plist_t attributes = archive.Object(1);
        for (int k = 0; k < 4; ++k) {
            plist_t item = CKeyedArchive::DictItem(attributes, kKeys[k]);
            int64_t v = 0;
            if (found[k] != (item != nullptr)) result = 1;
            else if (found[k] && (!CKeyedArchive::GetInt(item, v) || v != values[k])) result = 1;
        }
    }
    int64_t fileSize = 0, mtime = 0, atime = 0, ctime = 0;
    ParseFileBlob(data, static_cast<int>(size < 0x7FFFFFFF ? size : 0x7FFFFFFF), fileSize, mtime, atime, ctime);

    // The same bytes as a file: the archive loader and the WeChat settings reader.
    static fuzzfiles::ScratchFolder scratch("archive");
    static const std::string path = scratch.File("mmsetting.archive");
    if (fuzzfiles::WriteWhole(path, data, size)) {
        CKeyedArchive fromFile;
        if (fromFile.LoadFile(path) != archive.IsLoaded()) result = 1;
        std::string wxId, account, head;
        ReadAccountArchive(path.c_str(), wxId, account, head);
    }
    return result;
}

}  // namespace fuzzarchive
