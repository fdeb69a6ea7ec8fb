/*
 * Builds property lists for tests in two ways. Keyed archives are assembled as libplist trees and
 * serialized to binary or XML, with objects referring to each other by their index in one array.
 * The raw builders instead join already encoded objects byte by byte, so a test controls the exact
 * references between them.
 */
#include "KeyedArchiveBuilder.h"

// Takes ownership of objects, which the caller must not free or reuse afterwards. The root
// reference is fixed at 1, so the main object must be the second element, after "$null".
std::string MakeKeyedArchive(plist_t objects, PlistForm form)
{
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(1));
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$version", plist_new_uint(100000));
    plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(root, "$top", top);
    plist_dict_set_item(root, "$objects", objects);

    char* data = nullptr;
    uint32_t length = 0;
    if (form == PlistForm::Binary) plist_to_bin(root, &data, &length);
    else plist_to_xml(root, &data, &length);
    // Copied before the buffer is freed; a null buffer gives an empty string.
    std::string bytes(data ? data : "", data ? length : 0);
    if (form == PlistForm::Binary) plist_to_bin_free(data);
    else plist_to_xml_free(data);
    // Frees the whole tree, including top and the caller's objects.
    plist_free(root);
    return bytes;
}

plist_t KeyedArchiveClass(const std::string& className)
{
    plist_t classes = plist_new_array();
    plist_array_append_item(classes, plist_new_string(className.c_str()));
    plist_array_append_item(classes, plist_new_string("NSObject"));
    plist_t classInfo = plist_new_dict();
    plist_dict_set_item(classInfo, "$classname", plist_new_string(className.c_str()));
    plist_dict_set_item(classInfo, "$classes", classes);
    return classInfo;
}

std::string MakeWxSettingArchive(const std::string& wxId, const std::string& account,
                                 const std::vector<std::string>& moreStrings, PlistForm form)
{
    // Elements are $null 0, settings 1, wxId 2, account 3, then moreStrings from 4, and the class
    // last: two extra strings put it at 6. The append order below must match these numbers.
    const uint64_t classIndex = 4 + moreStrings.size();
    plist_t settings = plist_new_dict();
    plist_dict_set_item(settings, "$class", plist_new_uid(classIndex));
    plist_dict_set_item(settings, "m_nsUsrName", plist_new_uid(2));
    plist_dict_set_item(settings, "m_nsNickName", plist_new_uid(3));
    for (size_t i = 0; i < moreStrings.size(); ++i)
        plist_dict_set_item(settings, ("m_nsValue" + std::to_string(i)).c_str(), plist_new_uid(4 + i));

    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_array_append_item(objects, settings);
    plist_array_append_item(objects, plist_new_string(wxId.c_str()));
    plist_array_append_item(objects, plist_new_string(account.c_str()));
    for (const std::string& s : moreStrings) plist_array_append_item(objects, plist_new_string(s.c_str()));
    plist_array_append_item(objects, KeyedArchiveClass("CSetting"));
    return MakeKeyedArchive(objects, form);
}

// Objects must arrive fully encoded, with 4-byte references as PlistRef makes them; nothing is
// checked.
std::string RawBinaryPlist(const std::vector<std::string>& objects, uint64_t top)
{
    auto be = [](uint64_t v, int n) {
        std::string s;
        for (int i = n - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(out.size());
        out += o;
    }
    const uint64_t table = out.size();
    for (uint64_t o : offsets) out += be(o, 4);
    // The 32-byte trailer: six zero bytes, offset size 4, reference size 4, then object count, top
    // object and offset table position, all big-endian.
    out += std::string(6, '\0') + '\x04' + '\x04' + be(objects.size(), 8) + be(top, 8) + be(table, 8);
    return out;
}

std::string PlistRef(uint32_t index)
{
    return std::string{char(index >> 24), char(index >> 16), char(index >> 8), char(index)};
}

std::string SharedReferencePlist(const std::string& key, int levels)
{
    // 0: {key: 2}, 1: key, 2.. : [next, next], last: "x".
    std::vector<std::string> objects;
    objects.push_back("\xD1" + PlistRef(1) + PlistRef(2));
    // Lengths below 15 fit in the marker's low nibble; from 15 on the marker is 0x5F, followed by
    // a one-byte integer holding the length.
    objects.push_back(std::string(1, static_cast<char>(0x50 + (key.size() < 15 ? key.size() : 15))) +
                      (key.size() < 15 ? "" : std::string("\x10") + static_cast<char>(key.size())) + key);
    // Array 2 + i names object 3 + i twice, so each level doubles the expanded size: levels = 3
    // gives arrays 2 to 4 and 8 visits to the string at 5.
    for (int i = 0; i < levels; ++i) objects.push_back("\xA2" + PlistRef(3 + i) + PlistRef(3 + i));
    objects.push_back("\x51x");
    return RawBinaryPlist(objects);
}
