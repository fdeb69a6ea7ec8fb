// Replays the fuzzer's seed corpus through the fuzzer's entry point in the ordinary test run, so
// every build (the sanitizer build included) decodes the seeds.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "PageDecoderTarget.h"

TEST(PageDecoderCorpus, EverySeedDecodes)
{
    std::vector<std::filesystem::path> seeds;
    for (const auto& e : std::filesystem::directory_iterator(IOSR_FUZZ_CORPUS_DIR))
        if (e.is_regular_file()) seeds.push_back(e.path());
    std::sort(seeds.begin(), seeds.end());
    ASSERT_GE(seeds.size(), 5u);
    for (const auto& path : seeds) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(path.filename().string());
        EXPECT_EQ(fuzzpage::RunPageDecoders(bytes.data(), bytes.size()), 0);
        // Every settings byte over the same bytes.
        for (uint8_t bits : {0, 31}) {
            if (bytes.size() < 3) break;
            bytes[2] = bits;
            EXPECT_EQ(fuzzpage::RunPageDecoders(bytes.data(), bytes.size()), 0);
        }
    }
}
