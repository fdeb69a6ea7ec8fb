// The results tests run offscreen under the shared widget-test application, in English, with the
// page table as the application makes it (the media and WeChat pages entered).

#include "NSSalvaneMediaPage.h"
#include "WeChatPages.h"
#include "WidgetTestApp.h"

namespace {

class MediaPagesEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        RegisterMediaPages();
        RegisterWeChatPages();
    }
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new MediaPagesEnvironment);

}  // namespace
