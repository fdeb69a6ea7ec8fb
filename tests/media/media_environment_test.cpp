// The media tests run offscreen under one QApplication, with the English text table loaded and the
// voice codec taken from the build's resources.

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

#include "NSLanguageText.h"
#include "VoiceCodec.h"

namespace {

class MediaEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "media_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        ASSERT_TRUE(NSLanguageText::shareInstance()->LoadLanguageTextData(0));
        VoiceCodec::SetFolder(QStringLiteral(IOSR_VOICE_CODEC_DIR));
    }
    void TearDown() override
    {
        VoiceCodec::StopHelper();
        app_.reset();
    }

private:
    std::unique_ptr<QApplication> app_;
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new MediaEnvironment);

}  // namespace
