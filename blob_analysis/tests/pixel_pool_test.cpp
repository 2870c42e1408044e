// The pixel pool: a thread keeps what its images needed at once, reuses it for
// images of the same size, and gives it back when the images change size.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "PixelPool.h"

namespace pool = ImagingLibrary::detail;

namespace {

constexpr int kSide = 1024; // 1 MiB images: the smallest the pool keeps
constexpr std::size_t kBytes = std::size_t{kSide} * kSide;

/* Takes count images at once and frees them. */
void UseAtOnce(int count, int side) {
    std::vector<cv::Mat> images;
    for (int i = 0; i < count; ++i) images.push_back(pool::PooledImage(side, side));
}

TEST(PixelPool, KeepsWhatWasInUseAtOnceAndNoMore) {
    if (!pool::kPoolEnabled) GTEST_SKIP() << "the pool keeps nothing in this build";
    pool::ReleasePooledBuffers();
    UseAtOnce(3, kSide);
    EXPECT_EQ(pool::PooledBytes(), 3 * kBytes);
    // Reused, not added to: the same three buffers serve again.
    UseAtOnce(3, kSide);
    UseAtOnce(1, kSide);
    EXPECT_EQ(pool::PooledBytes(), 3 * kBytes);
    pool::ReleasePooledBuffers();
    EXPECT_EQ(pool::PooledBytes(), 0u);
}

TEST(PixelPool, GivesBuffersBackWhenTheImagesGetSmaller) {
    if (!pool::kPoolEnabled) GTEST_SKIP() << "the pool keeps nothing in this build";
    pool::ReleasePooledBuffers();
    UseAtOnce(3, 2 * kSide);
    EXPECT_EQ(pool::PooledBytes(), 12 * kBytes);
    for (int run = 0; run < 40; ++run) UseAtOnce(1, kSide);
    EXPECT_EQ(pool::PooledBytes(), kBytes) << "only the small image's buffer stays";
    pool::ReleasePooledBuffers();
}

} // namespace
