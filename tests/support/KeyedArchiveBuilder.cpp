#include "KeyedArchiveBuilder.h"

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
    if (form == PlistForm::Binary)
        plist_to_bin(root, &data, &length);
    else
        plist_to_xml(root, &data, &length);
    std::string bytes(data ? data : "", data ? length : 0);
    if (form == PlistForm::Binary)
        plist_to_bin_free(data);
    else
        plist_to_xml_free(data);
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
    for (const std::string& s : moreStrings)
        plist_array_append_item(objects, plist_new_string(s.c_str()));
    plist_array_append_item(objects, KeyedArchiveClass("CSetting"));
    return MakeKeyedArchive(objects, form);
}
