#pragma once
// Widget tests: one QApplication for the whole test program, made before the first test.
//
// Include this header in any test file of a folder whose tests make widgets (tests/app,
// tests/results, tests/media, ...); the folder's test program then runs every test under an
// offscreen QApplication (QT_QPA_PLATFORM=offscreen unless set otherwise), with the application's
// look and the English text table loaded into NSLanguageText and Configuration's edition set to 0.
// Settings are read from a private temporary cache folder, never from the user's own.
//
//   #include "WidgetTestApp.h"
//   TEST(MyPage, ShowsTheCount) { MyPage page; ...; }   // the application already exists
//
// WidgetTestApp() returns the application (making it when called before the environment's
// set-up). SetTestEdition(n) switches texts, edition and look for a test; every test starts in
// English again.
// WaitUntil(condition) (QtWait.h, included) runs the event loop until a condition holds.
// The folder's CMake target must link iosr_app (directly or through a library above it).

#include "AppLook.h"
#include "Configuration.h"
#include "NSLanguageText.h"
#include "QtWait.h"

#include <QApplication>
#include <QByteArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

inline void SetTestEdition(qint64 edition)
{
    Configuration::shareInstance()->setLanguage(edition);
    NSLanguageText::shareInstance()->LoadLanguageTextData(edition);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        ApplyApplicationLook(*app, edition);
    }
}

inline QApplication* WidgetTestApp()
{
    static QApplication* app = [] {
        if (QCoreApplication::instance()) {
            std::fprintf(stderr, "WidgetTestApp: a QCoreApplication exists already\n");
            std::abort();
        }
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static QTemporaryDir cache;
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
        static int argc = 1;
        static char name[] = "widget_tests";
        static char* argv[] = {name, nullptr};
        // Kept for the whole run (reachable from this static); the widgets of a test may outlive it.
        auto* made = new QApplication(argc, argv);
        SetTestEdition(0);
        return made;
    }();
    return app;
}

class WidgetTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override { WidgetTestApp(); }
};

// Every test starts in English, whatever the test before it loaded.
class WidgetTestEditionReset : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        if (QCoreApplication::instance()) SetTestEdition(0);
    }
};

inline const bool kWidgetTestEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new WidgetTestEnvironment);
    ::testing::UnitTest::GetInstance()->listeners().Append(new WidgetTestEditionReset);
    return true;
}();
