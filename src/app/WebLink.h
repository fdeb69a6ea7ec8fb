#pragma once
// Opening web pages in the user's browser: the one way the windows do it (tutorial, About window's
// site, customer service, ...). Only a well-formed "http" or "https" address with a host is opened;
// anything else (a file, a script address, a text that is no address) opens nothing.
//
//   OpenWebPage(Configuration::shareInstance()->URL_Tutorial().value_or(QString()));
//
// Tests replace the opener to see what would be opened without starting a browser.

#include <QString>
#include <QUrl>

#include <functional>

// The address as a URL when it may be opened; an invalid URL otherwise.
QUrl WebPageUrl(const QString& address);

// Opens the address in the default browser; false when it may not be opened or the opening failed.
bool OpenWebPage(const QString& address);

// Replaces the function that opens a checked URL (the default asks the desktop's browser); returns
// the one it replaces. An empty function restores the default.
using WebPageOpener = std::function<bool(const QUrl&)>;
WebPageOpener SetWebPageOpener(WebPageOpener opener);
