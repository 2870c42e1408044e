// Identifiers of the imaging layer: allocation failures, freed and foreign
// identifiers, non-reuse, the counter's wrap-around and concurrent use.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include "ImageObject.h"
#include "ImagingLibrary.h"
#include "ImagingTestFixture.h"
#include "Registry.h"

using namespace ImagingLibrary;

namespace {

// Images made here are not registered with the fixture: the tests free them
// themselves, that is what they check.
class ImagingRegistry : public imaging_test::ImagingFixture {
protected:
    // The identifier starts at 0, so a failed allocation comes back as 0. The caller must free
    // what it gets.
    ImagingId newImage(int width = 2, int height = 2) {
        ImagingId id = 0;
        AllocImage(system_, width, height, kImageType8Bit, kImageAttributesProcessing, &id);
        return id;
    }
};

TEST_F(ImagingRegistry, FailedAllocationsWriteZero) {
    struct Case {
        const char* what;
        void (*alloc)(ImagingId system, ImagingId* out);
    };
    // The lambdas capture nothing, so they convert to plain function pointers, and the fixture's
    // system is passed in as an argument.
    const Case cases[] = {
        {"width 0", [](ImagingId s, ImagingId* o) { AllocImage(s, 0, 4, 8, 52, o); }},
        {"negative height", [](ImagingId s, ImagingId* o) { AllocImage(s, 4, -1, 8, 52, o); }},
        {"type 16", [](ImagingId s, ImagingId* o) { AllocImage(s, 4, 4, 16, 52, o); }},
        {"no system", [](ImagingId, ImagingId* o) { AllocImage(0, 4, 4, 8, 52, o); }},
        {"three bands", [](ImagingId s, ImagingId* o) { AllocColorImage(s, 3, 4, 4, 8, 52, o); }},
        {"child outside", [](ImagingId, ImagingId* o) { AllocChildImage(0, 0, 0, 1, 1, o); }},
        {"system type 2", [](ImagingId, ImagingId* o) { AllocSystem(2, 0, 0, o); }},
        {"display without system", [](ImagingId, ImagingId* o) { AllocDisplay(0, 0, "M_DEFAULT", kDisplayWindowless, o); }},
        {"histogram of 128", [](ImagingId s, ImagingId* o) { AllocHistogramResult(s, 128, kResultHistogram, o); }},
        {"histogram of other kind", [](ImagingId s, ImagingId* o) { AllocHistogramResult(s, 256, 1, o); }},
    };
    // Counts are compared before and after, which also catches a failed call that writes 0 but
    // leaves an image registered.
    const std::size_t imagesBefore = LiveObjectCount(ObjectKind::Image);
    for (const Case& c : cases) {
        // The nonzero preset proves that the failing call itself writes the 0.
        ImagingId out = 12345;
        c.alloc(system_, &out);
        EXPECT_EQ(out, 0) << c.what;
    }
    EXPECT_EQ(LiveObjectCount(ObjectKind::Image), imagesBefore);
}

// With no place to return the identifier, an object registered here could never be freed by the
// caller, so the live counts must not move.
TEST_F(ImagingRegistry, AllocationWithoutOutputRegistersNothing) {
    const std::size_t images = LiveObjectCount(ObjectKind::Image);
    const std::size_t systems = LiveObjectCount(ObjectKind::System);
    AllocImage(system_, 2, 2, kImageType8Bit, kImageAttributesProcessing, nullptr);
    AllocSystem(kSystemVga, 0, 0, nullptr);
    EXPECT_EQ(LiveObjectCount(ObjectKind::Image), images);
    EXPECT_EQ(LiveObjectCount(ObjectKind::System), systems);
}

// The counts are checked as differences because the fixture already holds objects of its own, such
// as system_.
TEST_F(ImagingRegistry, ContextObjectsAreCountedPerKind) {
    const std::size_t applications = LiveObjectCount(ObjectKind::Application);
    const std::size_t displays = LiveObjectCount(ObjectKind::Display);
    ImagingId application = 0, display = 0;
    AllocApplication(0, &application);
    AllocDisplay(system_, 0, "M_DEFAULT", kDisplayWindowless, &display);
    ASSERT_NE(application, 0);
    ASSERT_NE(display, 0);
    EXPECT_EQ(LiveObjectCount(ObjectKind::Application), applications + 1);
    EXPECT_EQ(LiveObjectCount(ObjectKind::Display), displays + 1);
    FreeDisplay(display);
    FreeApplication(application);
    EXPECT_EQ(LiveObjectCount(ObjectKind::Application), applications);
    EXPECT_EQ(LiveObjectCount(ObjectKind::Display), displays);
}

// Each free function must check the kind as well as the identifier. The image survives three frees
// meant for other kinds, the system survives FreeImage, and only the matching call removes the
// image.
TEST_F(ImagingRegistry, FreeOfAnotherKindLeavesTheObject) {
    ImagingId image = newImage();
    ASSERT_NE(image, 0);
    FreeSystem(image);
    FreeResult(image);
    FreeDisplay(image);
    EXPECT_NE(detail::FindImage(image), nullptr);
    FreeImage(system_);
    EXPECT_NE(detail::Find(system_, ObjectKind::System), nullptr);
    FreeImage(image);
    EXPECT_EQ(detail::FindImage(image), nullptr);
}

TEST_F(ImagingRegistry, FreedIdentifierIsNotReused) {
    ImagingId first = newImage();
    ASSERT_NE(first, 0);
    FreeImage(first);
    FreeImage(first); // a second free does nothing
    std::set<ImagingId> later;
    // A failed allocation would insert 0 and a repeated identifier would shrink the set, so a size
    // of 100 without 0 means 100 separate live images.
    for (int i = 0; i < 100; ++i) later.insert(newImage());
    EXPECT_EQ(later.count(first), 0u);
    EXPECT_EQ(later.count(0), 0u);
    EXPECT_EQ(later.size(), 100u);
    for (ImagingId id : later) FreeImage(id);
}

TEST_F(ImagingRegistry, CounterSkipsLiveIdentifiers) {
    ImagingId alive = newImage();
    ASSERT_NE(alive, 0);
    // Setting the counter to a live identifier forces the collision that a wrapped counter would
    // meet. The next allocation has to step past it, or two images would answer to one identifier.
    detail::SetNextIdentifierForTest(alive);
    ImagingId next = newImage();
    EXPECT_NE(next, 0);
    EXPECT_NE(next, alive);
    EXPECT_NE(detail::FindImage(alive), nullptr);
    FreeImage(next);
    FreeImage(alive);
}

// The largest identifier is itself handed out, and the one after it must start again among small
// positive values instead of overflowing to a negative one. The test asks for less than 1000 and
// not for exactly 1, because low identifiers may still be in use and are skipped.
TEST_F(ImagingRegistry, CounterWrapsToSmallPositiveIdentifiers) {
    const ImagingId last = std::numeric_limits<ImagingId>::max();
    detail::SetNextIdentifierForTest(last);
    ImagingId top = newImage();
    ImagingId wrapped = newImage();
    EXPECT_EQ(top, last);
    EXPECT_GT(wrapped, 0);
    EXPECT_LT(wrapped, 1000);
    EXPECT_NE(detail::FindImage(top), nullptr);
    EXPECT_NE(detail::FindImage(wrapped), nullptr);
    FreeImage(top);
    FreeImage(wrapped);
}

// Eight threads allocate, clear and free images on one shared system. Each thread marks its images
// with its own level and checks them at the end, so a buffer or identifier given to two threads
// shows up as a wrong level or a missing image.
TEST(ImagingRegistryThreads, ConcurrentAllocationAndFreeKeepObjectsApart) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 500;
    ImagingId system = 0;
    AllocSystem(kSystemVga, 0, 0, &system);
    ASSERT_NE(system, 0);
    const std::size_t before = LiveObjectCount(ObjectKind::Image);
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes t while earlier threads
        // are running. The rest is captured by reference and outlives the threads, which are
        // joined below.
        threads.emplace_back([&, t] {
            std::vector<ImagingId> mine;
            for (int round = 0; round < kRounds; ++round) {
                ImagingId id = 0;
                AllocImage(system, 3, 3, kImageType8Bit, kImageAttributesProcessing, &id);
                if (id == 0) { ++faults; continue; }
                // The levels 1 to 8 differ from the 0 of a new image, so a clear that got lost is
                // noticed too.
                ClearImage(id, t + 1);
                mine.push_back(id);
                // Freeing the oldest image in every third round mixes frees with allocations.
                // Without faults, 167 of the 500 images go this way and 333 are left for the check
                // below.
                if (round % 3 == 0) {
                    FreeImage(mine.front());
                    mine.erase(mine.begin());
                }
            }
            for (ImagingId id : mine) {
                auto image = detail::FindImage(id);
                // The comparison yields a nonzero element wherever a pixel differs from the
                // thread's level, so a count of 0 means the whole image is intact.
                if (!image || cv::countNonZero(image->pixels != t + 1) != 0) ++faults;
                FreeImage(id);
            }
        });
    }
    // Every thread must have finished before the fault count and the live count are read, or
    // images still in use would be counted.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(LiveObjectCount(ObjectKind::Image), before);
    FreeSystem(system);
}

TEST(ImagingRegistryThreads, ObjectsMadeOnOneThreadAreUsedAndFreedOnAnother) {
    ImagingId system = 0;
    AllocSystem(kSystemVga, 0, 0, &system);
    ASSERT_NE(system, 0);
    const std::size_t before = LiveObjectCount(ObjectKind::Image);
    std::vector<ImagingId> made(300, 0); // more than one thread's block of identifiers
    // The vector already has its full size, so the thread only fills in elements and nothing is
    // reallocated.
    std::thread maker([&] {
        for (ImagingId& id : made) AllocImage(system, 2, 2, kImageType8Bit, kImageAttributesProcessing, &id);
    });
    // The maker ends before the user thread starts, so the images must outlast the thread that
    // allocated them.
    maker.join();
    EXPECT_EQ(std::set<ImagingId>(made.begin(), made.end()).size(), made.size());
    EXPECT_EQ(LiveObjectCount(ObjectKind::Image), before + made.size());
    std::thread user([&] {
        for (ImagingId id : made) {
            ClearImage(id, 7);
            auto image = detail::FindImage(id);
            EXPECT_TRUE(image && cv::countNonZero(image->pixels != 7) == 0) << id;
            FreeImage(id);
            // The lookup must fail straight after the free, even though the object found earlier
            // is still held in a local variable here.
            EXPECT_EQ(detail::FindImage(id), nullptr) << id;
        }
    });
    user.join();
    EXPECT_EQ(LiveObjectCount(ObjectKind::Image), before);
    FreeSystem(system);
}

} // namespace
