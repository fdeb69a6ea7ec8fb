/*
 * Derives two texts from a backup entry's domain and relative path: the SHA-1 based file ID and
 * the path on the device. The constructor and the two getters share the same file-local functions,
 * so an ID or path computed without an item equals the one stored in it.
 */
#include "CMBDBItem.h"

#include <string_view>
#include <utility>

#include "Sha1.h"
#include "StringExtensions.h"

namespace {

std::string FileIdOf(const std::string& domain, const std::string& relativePath)
{
    // Hashing in three steps gives the digest of "domain-relativePath" without building the joined
    // string.
    SSha1Context context;
    Sha1Start(&context);
    Sha1Append(&context, domain.data(), domain.size());
    Sha1Append(&context, "-", 1);
    Sha1Append(&context, relativePath.data(), relativePath.size());
    unsigned char digest[20];
    Sha1Finish(&context, digest);
    return MyExtensions::HexDigits(digest, sizeof digest, true);
}

std::string DevicePathOf(const std::string& domain, const std::string& relativePath)
{
    // Whole-domain matches, tested in this order before the two app prefixes.
    static const std::pair<std::string_view, std::string_view> kDomains[] = {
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
    // The table's prefixes end in "/" already; only an app identifier needs the extra slash before
    // the relative path.
    auto join = [&](std::string_view prefix, std::string_view id, bool slash) {
        std::string out;
        out.reserve(prefix.size() + id.size() + 1 + relativePath.size());
        out.append(prefix).append(id);
        if (slash) out += '/';
        out += relativePath;
        return out;
    };
    const std::string_view d = domain;
    for (const auto& [name, prefix] : kDomains)
        if (d == name) return join(prefix, {}, false);

    static constexpr std::string_view kApp = "AppDomain-";
    static constexpr std::string_view kGroup = "AppDomainGroup-";
    static constexpr std::string_view kApplications = "/var/mobile/Applications/";
    // "AppDomain-com.example.app" with "Documents/a.db" gives
    // "/var/mobile/Applications/com.example.app/Documents/a.db". The order of the two tests does
    // not matter, because "AppDomainGroup-" has no "-" right after "AppDomain".
    if (d.starts_with(kApp)) return join(kApplications, d.substr(kApp.size()), true);
    if (d.starts_with(kGroup)) return join(kApplications, d.substr(kGroup.size()), true);
    // A domain that matches neither the table nor a prefix has no device path and gives an empty
    // text.
    return {};
}

}  // namespace

CMBDBItem::CMBDBItem(std::string domain, std::string relativePath, int64_t size, int32_t mtime, int32_t atime,
                     int32_t ctime)
    : Size(size), mtime(mtime), atime(atime), ctime(ctime)
{
    // The ID and path must be computed before the moves below, which leave both parameters with
    // unspecified content.
    FileID = FileIdOf(domain, relativePath);
    DevicePath = DevicePathOf(domain, relativePath);
    Domain = std::move(domain);
    RelativePath = std::move(relativePath);
}

std::string CMBDBItem::GetFileID(std::string domain, std::string relativePath)
{
    return FileIdOf(domain, relativePath);
}

std::string CMBDBItem::GetDevicePath(std::string domain, std::string relativePath)
{
    return DevicePathOf(domain, relativePath);
}
