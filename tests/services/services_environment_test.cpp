// The services tests run under one offscreen QApplication, made before the first test.

#include "NSLanguageText.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ServicesEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "services_tests";
            static char* argv[] = {name, nullptr};
            app_ = std::make_unique<QApplication>(argc, argv);
        }
        // The windows' texts come from the English table.
        NSLanguageText::shareInstance()->LoadLanguageTextData(0);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServicesEnvironment);

}  // namespace
