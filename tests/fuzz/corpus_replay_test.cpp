// Replays the fuzzer's seed corpus through the fuzzer's entry point in the ordinary test run, so
// every build (the sanitizer build included) decodes the seeds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PageDecoderTarget.h"

TEST(PageDecoderCorpus, EverySeedDecodes)
{
    std::vector<std::filesystem::path> seeds;
    for (const auto& e : std::filesystem::directory_iterator(IOSR_FUZZ_CORPUS_DIR))
        if (e.is_regular_file()) seeds.push_back(e.path());
    std::sort(seeds.begin(), seeds.end());
    std::printf("replayed %zu seeds of corpus\n", seeds.size());
    testing::Test::RecordProperty("seeds", static_cast<int>(seeds.size()));
    ASSERT_GE(seeds.size(), 10u);
    for (const auto& path : seeds) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(path.filename().string());
        EXPECT_EQ(fuzzpage::RunPageDecoders(bytes.data(), bytes.size()), 0);
        // The same bytes under every combination of the six settings bits of byte 2 (values 0 to
        // 63; bits 6 and 7 mean nothing).
        if (bytes.size() < 3) continue;
        for (int bits = 0; bits < 64; ++bits) {
            bytes[2] = static_cast<uint8_t>(bits);
            SCOPED_TRACE("settings " + std::to_string(bits));
            EXPECT_EQ(fuzzpage::RunPageDecoders(bytes.data(), bytes.size()), 0);
        }
    }
}
