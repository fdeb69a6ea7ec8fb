/*
 * Turns an address into a checked URL and hands it to a replaceable opener or, when none is set,
 * to the desktop. OpenWebPage goes through WebPageUrl first, so an opener receives only URLs that
 * passed. A mutex guards the shared opener.
 */
#include "WebLink.h"

#include <QDesktopServices>

#include <mutex>

namespace {

std::mutex g_mutex;
WebPageOpener g_opener;  // empty: the desktop's browser

}  // namespace

QUrl WebPageUrl(const QString& address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 4096) return QUrl();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return QUrl();
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return QUrl();
    return url;
}

bool OpenWebPage(const QString& address)
{
    const QUrl url = WebPageUrl(address);
    if (!url.isValid()) return false;
    WebPageOpener opener;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Copied so the call runs unlocked; an opener that itself calls SetWebPageOpener would
        // otherwise deadlock.
        opener = g_opener;
    }
    return opener ? opener(url) : QDesktopServices::openUrl(url);
}

WebPageOpener SetWebPageOpener(WebPageOpener opener)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    WebPageOpener previous = std::move(g_opener);
    g_opener = std::move(opener);
    return previous;
}
