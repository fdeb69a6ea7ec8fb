#pragma once
// Property lists as the desktop side uses them: a root dictionary whose values are texts or
// dictionaries of texts (the settings file, the "Configuration" table, the text tables).
// XML and binary forms are read; XML is written.

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

// A dictionary of texts. Values of other kinds in the file are left out.
using PlistTexts = std::map<QString, QString>;

// A root dictionary: its text values, and its dictionary values (each as a dictionary of texts).
struct PlistRoot {
    PlistTexts texts;
    std::map<QString, PlistTexts> dictionaries;
};

// Reads a property list whose root is a dictionary. None when the data is no property list or its
// root is not a dictionary. Texts that are not valid UTF-8 are decoded with replacement characters.
std::optional<PlistRoot> ReadPlistRoot(const QByteArray& data);

// The XML property list of a dictionary of texts.
QByteArray WritePlistTexts(const PlistTexts& texts);
