#pragma once
// The application's version as shown to the user ("1.0.0"): the program's own
// (QCoreApplication::applicationVersion) when it sets one, else the version the project is built
// with.

#include <QString>

QString AppShortVersion();
