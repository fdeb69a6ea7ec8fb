/*
 * Scans the arguments once from left to right and reads both spellings of the option into one
 * value, which Configuration::EditionNumber then checks. A later valid option replaces an earlier
 * one, and the first bad value ends the scan with an error and no edition.
 */
#include "StartOptions.h"

#include "app/Configuration.h"

StartOptions ParseStartOptions(const QStringList& arguments)
{
    StartOptions options;
    const QString name = QStringLiteral("--edition");
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        std::optional<QString> value;
        if (argument == name) {
            // The next argument is consumed as the value whatever it looks like; at the end of the
            // line an empty text goes to the check instead.
            if (i + 1 < arguments.size()) value = arguments[++i];
            else value = QString();
        } else if (argument.startsWith(name + QLatin1Char('='))) {
            // The name has 9 characters, so "--edition=2" is cut at 10 and leaves "2".
            value = argument.mid(name.size() + 1);
        } else {
            continue;
        }
        options.edition = Configuration::EditionNumber(*value);
        if (!options.edition) {
            options.error = QStringLiteral("--edition takes 0 (English), 1 (simplified Chinese) or 2 "
                                           "(traditional Chinese), not \"%1\"")
                                .arg(*value);
            return options;
        }
    }
    return options;
}
