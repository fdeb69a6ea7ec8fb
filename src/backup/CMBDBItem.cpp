#include "CMBDBItem.h"

#include <utility>

#include "Sha1.h"

CMBDBItem::CMBDBItem(std::string domain, std::string relativePath, int64_t size, int32_t mtime, int32_t atime,
                     int32_t ctime)
    : Size(size), mtime(mtime), atime(atime), ctime(ctime)
{
    FileID = GetFileID(domain, relativePath);
    DevicePath = GetDevicePath(domain, relativePath);
    Domain = std::move(domain);
    RelativePath = std::move(relativePath);
}

std::string CMBDBItem::GetFileID(std::string domain, std::string relativePath)
{
    SSha1Context context;
    Sha1Start(&context);
    Sha1Append(&context, domain.data(), domain.size());
    Sha1Append(&context, "-", 1);
    Sha1Append(&context, relativePath.data(), relativePath.size());
    unsigned char digest[20];
    Sha1Finish(&context, digest);

    static const char kHex[] = "0123456789ABCDEF";
    std::string id(40, '0');
    for (int i = 0; i < 20; ++i) {
        id[2 * i] = kHex[digest[i] >> 4];
        id[2 * i + 1] = kHex[digest[i] & 15];
    }
    return id;
}

std::string CMBDBItem::GetDevicePath(std::string domain, std::string relativePath)
{
    // Whole-domain matches, tested in this order before the two app prefixes.
    static const std::pair<const char*, const char*> kDomains[] = {
        {"WirelessDomain", "/var/wireless/"},
        {"ManagedPreferencesDomain", "/var/Managed Preferences/"},
        {"MediaDomain", "/var/mobile/"},
        {"SystemPreferencesDomain", "/var/preferences/"},
        {"CameraRollDomain", "/var/mobile/"},
        {"RootDomain", "/var/root/"},
        {"MobileDeviceDomain", "/var/MobileDevice/"},
        {"KeychainDomain", "/var/Keychains/"},
        {"HomeDomain", "/var/mobile/"},
        {"DatabaseDomain", "/var/db/"},
    };
    for (const auto& [name, prefix] : kDomains)
        if (domain == name) return prefix + relativePath;

    static const std::string kApp = "AppDomain-";
    static const std::string kGroup = "AppDomainGroup-";
    if (domain.compare(0, kApp.size(), kApp) == 0)
        return "/var/mobile/Applications/" + domain.substr(kApp.size()) + "/" + relativePath;
    if (domain.compare(0, kGroup.size(), kGroup) == 0)
        return "/var/mobile/Applications/" + domain.substr(kGroup.size()) + "/" + relativePath;
    return {};
}
