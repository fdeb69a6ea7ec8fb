// The application's entry point.

#include <QApplication>
#include <QGuiApplication>

#include "AppDelegate.h"
#include "StartOptions.h"
#include "app/AppImages.h"
#include "app/AppLook.h"
#include "app/AppVersion.h"
#include "app/Configuration.h"

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("iosrecover"));
    // The version the About window shows and the update check compares with.
    QCoreApplication::setApplicationVersion(AppShortVersion());
    // The edition chosen on the command line (`--edition N`), else the one of the settings.
    const StartOptions options = ParseStartOptions(QCoreApplication::arguments().mid(1));
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "iosrecover: %s\n", qPrintable(options.error));
        return 2;
    }
    // The settings and the edition's texts come before any window.
    Configuration* config = Configuration::shareInstance();
    if (options.edition && !config->ChooseEdition(*options.edition)) {
        std::fprintf(stderr, "iosrecover: the edition could not be stored in the settings\n");
    }
    ApplyApplicationLook(app, config->getLanguage());
    QApplication::setWindowIcon(AppIcon(QStringLiteral("AppIcon.png")));

    AppDelegate delegate;
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &delegate,
                     &AppDelegate::applicationShouldTerminateAfterLastWindowClosed);
    delegate.Start();
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
