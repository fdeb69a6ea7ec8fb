// The results tests run offscreen under one QApplication, with the English text table loaded.

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

#include "NSLanguageText.h"

namespace {

class ResultsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "results_tests";
        static char* argv[] = {name, nullptr};
        App = std::make_unique<QApplication>(argc, argv);
        ASSERT_TRUE(NSLanguageText::shareInstance()->LoadLanguageTextData(0));
    }
    void TearDown() override { App.reset(); }

private:
    std::unique_ptr<QApplication> App;
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new ResultsEnvironment);

}  // namespace
