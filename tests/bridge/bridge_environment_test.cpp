// The bridge tests run under one QCoreApplication, with the English text table loaded.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

#include "NSLanguageText.h"

namespace {

class BridgeEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "bridge_tests";
        static char* argv[] = {name, nullptr};
        App = std::make_unique<QCoreApplication>(argc, argv);
        ASSERT_TRUE(NSLanguageText::shareInstance()->LoadLanguageTextData(0));
    }
    void TearDown() override { App.reset(); }

private:
    std::unique_ptr<QCoreApplication> App;
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new BridgeEnvironment);

}  // namespace
