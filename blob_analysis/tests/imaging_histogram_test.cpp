// Histogram results: 256 counts per grey level of an image or a child region.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "ImagingLibrary.h"
#include "ImagingTestFixture.h"

using namespace ImagingLibrary;

namespace {

using Counts = std::array<std::int32_t, 256>;
using imaging_test::Bytes;

class ImagingHistogram : public imaging_test::ImagingFixture {
protected:
    // The base SetUp runs first because the histogram result is allocated on system_, which this
    // class does not set itself.
    void SetUp() override {
        ImagingFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the allocation would go ahead on a fixture that failed to start.
        if (HasFatalFailure()) return;
        AllocHistogramResult(system_, 256, kResultHistogram, &result_);
        ASSERT_NE(result_, 0);
    }
    void TearDown() override {
        FreeResult(result_);
        ImagingFixture::TearDown();
    }

    // Presetting every count to -1, which no histogram can hold, tells a read that wrote nothing
    // apart from one that wrote zeros. The test of unknown identifiers depends on this.
    Counts counts() {
        Counts values;
        values.fill(-1);
        GetResultValues(result_, 0, values.data());
        return values;
    }

    ImagingId result_ = 0;
};

TEST_F(ImagingHistogram, CountsEveryLevel) {
    ComputeHistogram(image(3, 2, {0, 255, 7, 7, 255, 7}), result_);
    Counts expected{};
    expected[0] = 1;
    expected[7] = 3;
    expected[255] = 2;
    EXPECT_EQ(counts(), expected);
}

// If the second call added to the first, levels 1 and 2 would still show one pixel each.
TEST_F(ImagingHistogram, SecondComputeReplacesTheCounts) {
    ComputeHistogram(image(2, 1, {1, 2}), result_);
    ComputeHistogram(image(2, 1, {3, 3}), result_);
    Counts expected{};
    expected[3] = 2;
    EXPECT_EQ(counts(), expected);
}

// The child starts at column 1, row 1 and covers 1, 2, 3, 4. The five 9s of the parent lie outside
// it and must not be counted.
TEST_F(ImagingHistogram, ChildCountsOnlyItsRegion) {
    ImagingId parent = image(3, 3, {9, 9, 9, 9, 1, 2, 9, 3, 4});
    ImagingId child = 0;
    AllocChildImage(parent, 1, 1, 2, 2, &child);
    ASSERT_NE(child, 0);
    ComputeHistogram(child, result_);
    Counts expected{};
    expected[1] = expected[2] = expected[3] = expected[4] = 1;
    EXPECT_EQ(counts(), expected);
    FreeImage(child);
}

// Images whose levels crowd into a few (as a difference image's do) are counted many pixels at a
// time; levels outside that window, long images whose byte counters must be emptied on the way, row
// ends and the rows of a child must still count exactly.
TEST_F(ImagingHistogram, CrowdedLevelsCountExactlyInEveryPartOfTheImage) {
    const struct { int width, height, stray; } cases[] = {
        {300, 200, 97}, {4096, 70, 1031}, {33, 900, 13}, {17, 17, 5},
    };
    for (const auto& c : cases) {
        Bytes bytes(static_cast<std::size_t>(c.width) * c.height);
        Counts expected{};
        // Every stray-th pixel takes a level spread over 0 to 255, and the others fall in 3 to 9.
        // With stray 97, pixel 1 gets 3 + 5 % 7 = 8 and pixel 97 gets 679 % 256 = 167.
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const int level = i % static_cast<std::size_t>(c.stray) == 0 ? static_cast<int>(i * 7 % 256)
                                                                          : 3 + static_cast<int>(i * 5 % 7);
            bytes[i] = static_cast<std::uint8_t>(level);
            ++expected[level];
        }
        ImagingId id = image(c.width, c.height, bytes);
        ComputeHistogram(id, result_);
        EXPECT_EQ(counts(), expected) << c.width << " x " << c.height;

        ImagingId child = 0;
        // The child leaves out a border one pixel wide, so its rows start off the parent's row
        // start and do not follow each other in memory.
        AllocChildImage(id, 1, 1, c.width - 2, c.height - 2, &child);
        ASSERT_NE(child, 0);
        Counts inner{};
        for (int y = 1; y < c.height - 1; ++y) {
            // The expected counts step through the source bytes by the parent's width, not the
            // child's.
            for (int x = 1; x < c.width - 1; ++x) ++inner[bytes[static_cast<std::size_t>(y) * c.width + x]];
        }
        ComputeHistogram(child, result_);
        EXPECT_EQ(counts(), inner) << "child of " << c.width << " x " << c.height;
        FreeImage(child);
    }
}

TEST_F(ImagingHistogram, UnknownIdentifiersWriteNothing) {
    ImagingId id = image(2, 1, {5, 5});
    ComputeHistogram(id, result_);
    ComputeHistogram(0, result_);
    ComputeHistogram(id, id);  // an image is no histogram result
    ComputeHistogram(result_, result_);
    Counts expected{};
    expected[5] = 2;
    EXPECT_EQ(counts(), expected);

    // The second free gets an identifier that is already gone and must do nothing. Reading through
    // it must then leave the -1 presets in place.
    FreeResult(result_);
    FreeResult(result_);
    Counts untouched;
    untouched.fill(-1);
    EXPECT_EQ(counts(), untouched);
    // TearDown frees result_ again, so it is set to 0 rather than left at the freed identifier.
    result_ = 0;
}

} // namespace
