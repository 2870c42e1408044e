// The pixel pool: a thread keeps what its images needed at once, reuses it for
// images of the same size, and gives it back when the images change size.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "ImagingLibrary.h"
#include "PixelPool.h"
#include "vellumor/PixelBuffer.h"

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

// The buffers the library hands out (a binding's copies) come from the pool and go back to it.
TEST(PixelPool, HandedOutBuffersAreTheImagesBuffers) {
    if (!pool::kPoolEnabled) GTEST_SKIP() << "the pool keeps nothing in this build";
    pool::ReleasePooledBuffers();
    UseAtOnce(1, kSide);
    vellumor::PixelBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(kSide, kSide));
    EXPECT_EQ(buffer.Size(), kBytes);
    EXPECT_EQ(pool::PooledBytes(), 0u) << "the image's buffer serves";
    const unsigned char* data = buffer.Data();
    buffer = vellumor::PixelBuffer();
    EXPECT_EQ(pool::PooledBytes(), kBytes);
    EXPECT_EQ(pool::PooledImage(kSide, kSide).data, data);
    for (const auto& sides : {std::pair{0, 1}, std::pair{1, 0}, std::pair{-1, 5}}) {
        EXPECT_FALSE(buffer.Allocate(sides.first, sides.second));
        EXPECT_EQ(buffer.Data(), nullptr);
        EXPECT_EQ(buffer.Size(), 0u);
    }
    pool::ReleasePooledBuffers();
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

/* The buffers of count images of side x side taken at once on a new thread, which then ends. */
std::vector<const void*> UseOnNewThread(int count, int side) {
    std::vector<const void*> buffers;
    std::thread thread([&] {
        std::vector<cv::Mat> images;
        for (int i = 0; i < count; ++i) {
            images.push_back(pool::PooledImage(side, side));
            buffers.push_back(images.back().data);
        }
    });
    thread.join();
    std::sort(buffers.begin(), buffers.end());
    return buffers;
}

TEST(PixelPool, ThreadsThatStartLaterGetTheBuffersOfThreadsThatEnded) {
    if (!pool::kPoolEnabled) GTEST_SKIP() << "the pool keeps nothing in this build";
    pool::ReleasePooledBuffers();
    const std::vector<const void*> first = UseOnNewThread(2, 2 * kSide);
    EXPECT_EQ(pool::SharedPooledBytes(), 8 * kBytes);
    EXPECT_EQ(UseOnNewThread(2, 2 * kSide), first) << "the second thread finds the first one's pages";
    // The store keeps what the process had in use at once (two images), not what passed through.
    UseOnNewThread(1, 2 * kSide);
    UseOnNewThread(2, 2 * kSide);
    EXPECT_EQ(pool::SharedPooledBytes(), 8 * kBytes);
    pool::ReleasePooledBuffers();
    EXPECT_EQ(pool::SharedPooledBytes(), 0u);
}

// Two threads alive at once, whose images are in use one after the other: each keeps its own
// buffers for its next images, and when they end, the store takes what both kept.
TEST(PixelPool, TheStoreTakesWhatLiveThreadsHeldAtOnceNotOnlyWhatWasInUse) {
    if (!pool::kPoolEnabled) GTEST_SKIP() << "the pool keeps nothing in this build";
    pool::ReleasePooledBuffers();
    std::promise<void> end;
    const std::shared_future<void> ending = end.get_future().share();
    const auto worker = [&](std::promise<void>& used) {
        return std::thread([&used, ending] {
            UseAtOnce(2, 2 * kSide);
            used.set_value();
            ending.wait();
        });
    };
    std::promise<void> firstUsed, secondUsed;
    std::thread first = worker(firstUsed);
    firstUsed.get_future().wait();
    std::thread second = worker(secondUsed);
    secondUsed.get_future().wait();
    end.set_value();
    first.join();
    second.join();
    EXPECT_EQ(pool::SharedPooledBytes(), 16 * kBytes);
    pool::ReleasePooledBuffers();
}

TEST(PixelPool, TheSharedStoreGivesBackBuffersNoThreadWants) {
    if (!pool::kPoolEnabled) GTEST_SKIP() << "the pool keeps nothing in this build";
    pool::ReleasePooledBuffers();
    UseOnNewThread(2, 2 * kSide);
    ASSERT_EQ(pool::SharedPooledBytes(), 8 * kBytes);
    // New threads of another image size miss the store again and again.
    for (int thread = 0; thread < 80; ++thread) UseOnNewThread(1, kSide);
    EXPECT_EQ(pool::SharedPooledBytes(), kBytes) << "only the buffer of the size in use stays";
    pool::ReleasePooledBuffers();
}

/* Frees a system of its own; with no other system alive it is the last one. */
void EndTheLastSystem() {
    ImagingId system = 0;
    ImagingLibrary::AllocSystem(ImagingLibrary::kSystemVga, 0, 0, &system);
    ASSERT_NE(system, 0);
    ImagingLibrary::FreeSystem(system);
}

// Short-lived threads that each make and free their own object, one group after the other: the
// end of each group's last system must not take from the next group the buffers just handed over.
TEST(PixelPool, TheLastSystemsEndKeepsOnlyWhatThreadsHandedOverAMomentAgo) {
    if (!pool::kPoolEnabled) GTEST_SKIP() << "the pool keeps nothing in this build";
    pool::ReleasePooledBuffers();
    const std::vector<const void*> first = UseOnNewThread(2, 2 * kSide);
    EndTheLastSystem();
    EXPECT_EQ(pool::SharedPooledBytes(), 8 * kBytes);
    EXPECT_EQ(UseOnNewThread(2, 2 * kSide), first) << "the next group finds the pages of the last";
    // Once they have waited a second, the end of the last system gives them back.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EndTheLastSystem();
    EXPECT_EQ(pool::SharedPooledBytes(), 0u);
    pool::ReleasePooledBuffers();
}

} // namespace
