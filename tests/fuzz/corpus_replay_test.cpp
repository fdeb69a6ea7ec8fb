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
        // The same bytes under every combination of the eight settings bits of byte 2, then under
        // byte 1's settings bits (a later write's options, the rows under the cell pointers) with
        // the options of a later write on.
        if (bytes.size() < 3) continue;
        for (int bits = 0; bits < 256; ++bits) {
            bytes[2] = static_cast<uint8_t>(bits);
            SCOPED_TRACE("settings " + std::to_string(bits));
            EXPECT_EQ(fuzzpage::RunPageDecoders(bytes.data(), bytes.size()), 0);
        }
        const uint8_t size = bytes[1] & 7;
        bytes[2] = 16 | 64 | 128;
        for (uint8_t bits : {8, 16, 24, 32, 56}) {
            bytes[1] = static_cast<uint8_t>(size | bits);
            SCOPED_TRACE("page size settings " + std::to_string(bits));
            EXPECT_EQ(fuzzpage::RunPageDecoders(bytes.data(), bytes.size()), 0);
        }
    }
}
