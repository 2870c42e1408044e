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

class ImagingHistogram : public imaging_test::ImagingFixture {
protected:
    void SetUp() override {
        ImagingFixture::SetUp();
        if (HasFatalFailure()) return;
        AllocHistogramResult(system_, 256, kResultHistogram, &result_);
        ASSERT_NE(result_, 0);
    }
    void TearDown() override {
        FreeResult(result_);
        ImagingFixture::TearDown();
    }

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

TEST_F(ImagingHistogram, SecondComputeReplacesTheCounts) {
    ComputeHistogram(image(2, 1, {1, 2}), result_);
    ComputeHistogram(image(2, 1, {3, 3}), result_);
    Counts expected{};
    expected[3] = 2;
    EXPECT_EQ(counts(), expected);
}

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

TEST_F(ImagingHistogram, UnknownIdentifiersWriteNothing) {
    ImagingId id = image(2, 1, {5, 5});
    ComputeHistogram(id, result_);
    ComputeHistogram(0, result_);
    ComputeHistogram(id, id);  // an image is no histogram result
    ComputeHistogram(result_, result_);
    Counts expected{};
    expected[5] = 2;
    EXPECT_EQ(counts(), expected);

    FreeResult(result_);
    FreeResult(result_);
    Counts untouched;
    untouched.fill(-1);
    EXPECT_EQ(counts(), untouched);
    result_ = 0;
}

} // namespace
