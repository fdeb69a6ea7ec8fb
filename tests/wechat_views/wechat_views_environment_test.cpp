// The WeChat page tests run offscreen under the shared widget-test application, in English. The
// application's network picture fetcher is ended after the last test: the test application outlives
// main, and requests still in flight must not outlive it.

#include "NetImageFetcher.h"
#include "WidgetTestApp.h"

namespace {

class FetcherEnvironment : public ::testing::Environment {
public:
    void TearDown() override { NetImageFetcher::Shutdown(); }
};

const auto* const kFetcher = ::testing::AddGlobalTestEnvironment(new FetcherEnvironment);

}  // namespace
