// The application's entry point.

#include <QApplication>
#include <QGuiApplication>

#include "AppDelegate.h"
#include "AppImages.h"
#include "AppLook.h"
#include "AppVersion.h"
#include "Configuration.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("iosrecover"));
  // The version the About window shows and the update check compares with.
  QCoreApplication::setApplicationVersion(AppShortVersion());
  // The settings and the edition's texts come before any window.
  Configuration* config = Configuration::shareInstance();
  ApplyApplicationLook(app, config->getLanguage());
  QApplication::setWindowIcon(AppIcon(QStringLiteral("AppIcon.png")));

  AppDelegate delegate;
  QObject::connect(&app, &QGuiApplication::lastWindowClosed, &delegate,
                   &AppDelegate::applicationShouldTerminateAfterLastWindowClosed);
  delegate.Start();
  delegate.applicationDidFinishLaunching();
  return app.exec();
}
