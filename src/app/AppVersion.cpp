/*
 * Returns the version set on QCoreApplication, or the compile-time IOSR_APP_VERSION when that is
 * empty.
 */
#include "AppVersion.h"

#include <QCoreApplication>

#ifndef IOSR_APP_VERSION
#define IOSR_APP_VERSION "0.0.0"
#endif

QString AppShortVersion()
{
    const QString set = QCoreApplication::applicationVersion();
    return set.isEmpty() ? QStringLiteral(IOSR_APP_VERSION) : set;
}
