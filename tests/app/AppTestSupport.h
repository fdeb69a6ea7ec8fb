#pragma once
// Small helpers of the app tests: temporary resource roots and hand-written property lists.

#include "AppPaths.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <utility>
#include <vector>

// Points the resource root at a fresh temporary folder for the life of the object, then restores
// the compiled-in resources.
class TempResourceRoot {
public:
    TempResourceRoot() { SetResourceRoot(dir_.path()); }
    ~TempResourceRoot() { SetResourceRoot(QString()); }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    void Write(const QString& name, const QByteArray& data) const
    {
        QFile file(Path(name));
        if (file.open(QIODevice::WriteOnly)) file.write(data);
    }

private:
    QTemporaryDir dir_;
};

inline QByteArray XmlEscape(const QString& s) { return s.toHtmlEscaped().toUtf8(); }

// An XML property list whose root holds texts and dictionaries of texts.
using PlistSection = std::vector<std::pair<QString, QString>>;
inline QByteArray PlistXml(const PlistSection& texts,
                           const std::vector<std::pair<QString, PlistSection>>& sections = {})
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : texts) {
        out += "<key>" + XmlEscape(key) + "</key><string>" + XmlEscape(value) + "</string>\n";
    }
    for (const auto& [name, entries] : sections) {
        out += "<key>" + XmlEscape(name) + "</key>\n<dict>\n";
        for (const auto& [key, value] : entries) {
            out += "<key>" + XmlEscape(key) + "</key><string>" + XmlEscape(value) + "</string>\n";
        }
        out += "</dict>\n";
    }
    out += "</dict>\n</plist>\n";
    return out;
}
