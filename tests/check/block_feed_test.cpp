// The feed hands its consumer every sample once, in order, whatever the caller's block sizes.

#include "check/block_feed.h"

#include <gtest/gtest.h>

#include <numeric>

namespace telvane {
namespace {

TEST(BlockFeed, EverySampleOnceInOrder) {
    std::vector<int16_t> sound(100000);
    std::iota(sound.begin(), sound.end(), int16_t{0});
    std::vector<int16_t> heard;
    size_t largest = 0;
    {
        BlockFeed feed([&](const int16_t* s, size_t n) {
            heard.insert(heard.end(), s, s + n);
            largest = std::max(largest, n);
        });
        // Sizes below, at and above the feed's own blocks, and nothing at all.
        size_t at = 0;
        for (size_t n : {1, 0, 8191, 8192, 8193, 20000, 3}) {
            feed.add(sound.data() + at, n);
            at += n;
        }
        feed.add(sound.data() + at, sound.size() - at);
        feed.finish();
        EXPECT_EQ(heard, sound);
        feed.finish();  // a second end changes nothing
    }
    EXPECT_EQ(heard.size(), sound.size());
    EXPECT_LE(largest, 8192u);
}

TEST(BlockFeed, EndingWithoutFinishStillHearsEverything) {
    size_t heard = 0;
    {
        BlockFeed feed([&](const int16_t*, size_t n) { heard += n; });
        const std::vector<int16_t> block(30000, 7);
        feed.add(block.data(), block.size());
    }
    EXPECT_EQ(heard, 30000u);
}

}  // namespace
}  // namespace telvane
