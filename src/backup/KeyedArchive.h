#pragma once
// Property lists and keyed archives from untrusted bytes, read through libplist.
//
// A keyed archive is a property list (binary "bplist00..." or XML) whose top dictionary holds
// "$objects", the array of every archived object, and "$top", whose values are UID references
// into "$objects"; archived objects refer to each other by such UIDs. Any other property list
// loads as well: then only Root() and the static getters are of use.
//
// Hostile input is expected. Before libplist sees the bytes, loading checks the nesting depth
// and, for binary lists, the offset table, object references, cycles and the size of the tree
// libplist would build from shared references; input that fails a check does not load. Every
// getter accepts any node (also null or one of another type) and answers false / null instead
// of failing; nothing here throws, logs or writes a file.
//
//   CKeyedArchive archive;
//   if (!archive.LoadFile(path)) return;              // or LoadBytes(data, length)
//   std::string wxId;
//   archive.ObjectString(2, wxId);                    // "$objects"[2] when it is a string
//   plist_t attributes = archive.Object(1);           // "$objects"[1], any type
//   int64_t size = 0;
//   CKeyedArchive::GetInt(CKeyedArchive::DictItem(attributes, "Size"), size);
//   plist_t path = archive.Resolve(CKeyedArchive::DictItem(attributes, "RelativePath"));  // follows a UID
//   plist_t root = archive.Top("root");               // "$top"["root"], resolved
//
// Nodes handed out belong to the archive: they stay valid until the next load, Reset or the
// archive's end. The class is movable, not copyable.

#include <plist/plist.h>

#include <cstddef>
#include <cstdint>
#include <string>

class CKeyedArchive {
public:
    // Inputs above this size are refused.
    static constexpr size_t kMaxBytes = 64u << 20;
    // The largest tree libplist may build: every node counted at about 64 bytes, plus the bytes of
    // its string or data (a large string shared by many references is held many times over).
    static constexpr uint64_t kMaxTreeBytes = 256u << 20;
    // A bound for lists that are read for a few values (a backup folder's "Manifest.plist" and
    // "Info.plist", the settings, the text tables): 2 MB besides four times the input's size. A
    // real list's shared strings and numbers expand little; a few hundred bytes of shared
    // references can no longer make hundreds of megabytes.
    static uint64_t ModestTreeBytes(size_t length);

    CKeyedArchive() = default;
    ~CKeyedArchive() { Reset(); }
    CKeyedArchive(const CKeyedArchive&) = delete;
    CKeyedArchive& operator=(const CKeyedArchive&) = delete;
    CKeyedArchive(CKeyedArchive&& other) noexcept : m_root(other.m_root) { other.m_root = nullptr; }
    CKeyedArchive& operator=(CKeyedArchive&& other) noexcept;

    // Parses a binary or XML property list held in memory. Any earlier content is dropped first.
    // False (and nothing loaded) for empty, oversized, malformed or too deeply nested input, or
    // input whose tree would take more than maxTreeBytes.
    bool LoadBytes(const void* data, size_t length, uint64_t maxTreeBytes = kMaxTreeBytes);
    // Reads a whole regular file (opened read-only, never waiting on a FIFO) and parses it as
    // LoadBytes does.
    bool LoadFile(const std::string& path, uint64_t maxTreeBytes = kMaxTreeBytes);
    // LoadFile with ModestTreeBytes of the file's size.
    bool LoadModestFile(const std::string& path);
    void Reset();
    bool IsLoaded() const { return m_root != nullptr; }

    // The top node of the list, null when nothing is loaded.
    plist_t Root() const { return m_root; }
    // "$objects" when the top node is a dictionary holding it as an array, else null.
    plist_t Objects() const;
    uint32_t ObjectCount() const { return ArraySize(Objects()); }
    // "$objects"[index], null when out of range.
    plist_t Object(uint64_t index) const { return ArrayItem(Objects(), index); }
    // A UID node becomes the object it names (null for a UID outside "$objects"); any other node
    // is returned as it is. One step only: an object that is itself a UID is not followed further.
    plist_t Resolve(plist_t node) const;
    // "$top"[key], resolved; null when missing.
    plist_t Top(const char* key) const;
    // "$objects"[index] when it is a string.
    bool ObjectString(uint64_t index, std::string& out) const { return GetString(Object(index), out); }

    // Lookup helpers: null for a missing entry or a node of another type.
    static plist_t DictItem(plist_t dict, const char* key);
    static plist_t ArrayItem(plist_t array, uint64_t index);
    static uint32_t ArraySize(plist_t array);  // 0 for anything but an array

    // Typed getters: true and out set when the node has a suitable type, else false and out untouched.
    static bool GetString(plist_t node, std::string& out);  // a string (or a dictionary key)
    // An integer (its 64 bits read as signed, so negative archived numbers come out negative),
    // a boolean (0 or 1), or a real that fits into int64 (truncated toward 0).
    static bool GetInt(plist_t node, int64_t& out);
    static bool GetBool(plist_t node, bool& out);         // a boolean, or an integer (non-zero is true)
    static bool GetReal(plist_t node, double& out);       // a real or an integer
    static bool GetData(plist_t node, std::string& out);  // the bytes of a data node
    // A UID, or its XML form: a dictionary whose one key is "CF$UID" with an integer.
    static bool GetUid(plist_t node, uint64_t& out);
    // A date as Unix seconds (whole seconds, the fraction dropped).
    static bool GetDate(plist_t node, int64_t& unixSeconds);

    // Fast path for many small binary archives (a manifest holds one per file): reads the integers
    // of keys[] in the dictionary "$objects"[index] straight from the bytes, without a tree.
    // found[k] tells whether keys[k] is there, values[k] then holds its value. False, with nothing
    // reliable in values/found, unless the input is a binary list whose top dictionary, "$objects"
    // array, entry and asked-for values are all of those kinds (dictionary keys ASCII, no key
    // twice, integers of 1 to 8 bytes); callers then fall back to LoadBytes and the getters, which
    // give the same values for any well-formed list. Only the objects on the way are read, so a
    // list damaged elsewhere may still answer here.
    static bool ReadObjectIntegers(const void* data, size_t length, uint64_t index, const char* const keys[],
                                   size_t count, int64_t values[], bool found[]);

private:
    plist_t m_root = nullptr;
};
