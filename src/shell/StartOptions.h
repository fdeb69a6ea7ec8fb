#pragma once
// The program's command line: `iosrecover [--edition N]` (also `--edition=N`), N being 0 English,
// 1 simplified Chinese or 2 traditional Chinese. The chosen edition is kept in the settings for
// later starts (Configuration::ChooseEdition); without the option the program starts in the
// edition it had last, English the first time. Other arguments are left to Qt and otherwise
// ignored, so a desktop launcher's extra arguments do no harm.
//
//   const StartOptions options = ParseStartOptions(QCoreApplication::arguments().mid(1));
//   if (!options.error.isEmpty()) { print it; exit 2; }
//   if (options.edition) config->ChooseEdition(*options.edition);

#include <QString>
#include <QStringList>

#include <optional>

struct StartOptions {
    std::optional<qint64> edition;  // none: keep the edition of the settings
    QString error;                  // a message for the terminal; empty when the line is good
};

// Reads the arguments after the program's name. A missing or unknown edition number is an error.
StartOptions ParseStartOptions(const QStringList& arguments);
