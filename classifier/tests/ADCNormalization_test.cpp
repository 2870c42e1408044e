// Normalisation bounds and the mapping of inputs into 0.1..0.9.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "AdcTestSupport.h"
#include "cindrel/ADC.h"

namespace {

// Feeds small sample sets of known order to NormalizeTrainData and checks the bounds it stores and
// the values it writes. The bounds come from the sorted values of an input, near one tenth and
// nine tenths of the sample count. A value v then becomes 0.1 + 0.8 * (v - min) / (max - min),
// held within 0.1 and 0.9. NormalizeValidData only applies bounds already in the object, so they
// must be learned or set first.
TEST(ADCNormalization, TenSamplesTakePositionsOneAndNine) {
    ADC adc;
    adc.numInput = 1;
    const std::vector<float> source{5, 1, 4, 2, 3, 10, 9, 8, 7, 6};
    std::vector<float> copy = source, mapped(10);
    adc.NormalizeTrainData(copy.data(), 10, mapped.data());
    // Finding the bounds needs sorted values, but the caller's samples must keep their order,
    // since their labels are matched by position.
    EXPECT_EQ(copy, source);
    EXPECT_EQ(adc.normalizeMin[0], 2.0f);
    EXPECT_EQ(adc.normalizeMax[0], 10.0f);
    EXPECT_EQ(mapped[9], 0.5f);   // 6
    EXPECT_EQ(mapped[1], 0.1f);   // 1
    EXPECT_EQ(mapped[3], 0.1f);   // 2, the lower bound itself
    EXPECT_EQ(mapped[5], 0.9f);   // 10
    // The bounds are 2 and 10, so 3 lies one eighth of the way up and maps to 0.2. The sum is done
    // in double and narrowed once, which the exact comparison depends on.
    EXPECT_EQ(mapped[4], static_cast<float>(0.1 + 0.8 * 1.0 / 8.0));  // 3
}

TEST(ADCNormalization, BoundsArePerInputInSampleMajorLayout) {
    ADC adc;
    adc.numInput = 2;
    std::vector<float> source, mapped(40);
    for (int s = 0; s < 20; ++s) {
        source.push_back(static_cast<float>(s));        // input 0: 0..19
        source.push_back(static_cast<float>(100 - s));  // input 1: 81..100
    }
    adc.NormalizeTrainData(source.data(), 20, mapped.data());
    EXPECT_EQ(adc.normalizeMin[0], 2.0f);  // positions 2 and 18
    EXPECT_EQ(adc.normalizeMax[0], 18.0f);
    EXPECT_EQ(adc.normalizeMin[1], 83.0f);
    EXPECT_EQ(adc.normalizeMax[1], 99.0f);
    // Sample 10 of input 1 is 100 - 10 = 90, which maps to 0.1 + 0.8 * 7 / 16 = 0.45.
    EXPECT_EQ(mapped[2 * 10 + 1], static_cast<float>(0.1 + 0.8 * (90.0 - 83.0) / 16.0));
}

TEST(ADCNormalization, FewerThanTenSamplesTakeTheLargestAsUpperBound) {
    ADC adc;
    adc.numInput = 1;
    std::vector<float> source{3, 1, 2}, mapped(3);
    adc.NormalizeTrainData(source.data(), 3, mapped.data());
    EXPECT_EQ(adc.normalizeMin[0], 1.0f);
    EXPECT_EQ(adc.normalizeMax[0], 3.0f);
    EXPECT_EQ(mapped, (std::vector<float>{0.9f, 0.1f, 0.5f}));
}

TEST(ADCNormalization, NoSamplesLeaveTheBoundsAndWriteNothing) {
    ADC adc;
    adc.numInput = 1;
    adc.normalizeMin[0] = 4.0f;
    adc.normalizeMax[0] = 6.0f;
    float untouched = 9.0f;
    // Source and destination are the same single float, so a write of even one value would show.
    adc.NormalizeTrainData(&untouched, 0, &untouched);
    EXPECT_EQ(adc.normalizeMin[0], 4.0f);
    EXPECT_EQ(adc.normalizeMax[0], 6.0f);
    EXPECT_EQ(untouched, 9.0f);
}

TEST(ADCNormalization, EqualTrainingValuesMapToTheLowValue) {
    ADC adc;
    adc.numInput = 1;
    std::vector<float> source(12, 3.5f), mapped(12);
    adc.NormalizeTrainData(source.data(), 12, mapped.data());
    // Minimum and maximum are both 3.5, so the formula would divide zero by zero; the low value is
    // given instead.
    EXPECT_EQ(mapped, std::vector<float>(12, 0.1f));
}

TEST(ADCNormalization, StoredBoundsMapOtherData) {
    ADC adc;
    adc.numInput = 2;
    adc.normalizeMin[0] = 0.0f;
    adc.normalizeMax[0] = 1.0f;
    adc.normalizeMin[1] = 5.0f;  // lo == hi
    adc.normalizeMax[1] = 5.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Four samples of two inputs: (-3, 5), (0.5, 5.5), (7, NaN), (NaN, 4). Input 1 has no width,
    // so 5.5 above its bound gives 0.9, while 5 and 4 give 0.1. NaN gives 0.1 for both inputs.
    const std::vector<float> source{-3.0f, 5.0f, 0.5f, 5.5f, 7.0f, nan, nan, 4.0f};
    std::vector<float> mapped(8);
    adc.NormalizeValidData(source.data(), 4, mapped.data());
    EXPECT_EQ(mapped, (std::vector<float>{0.1f, 0.1f, 0.5f, 0.9f, 0.9f, 0.1f, 0.1f, 0.1f}));
    EXPECT_EQ(adc.normalizeMin[0], 0.0f);
}

TEST(ADCNormalization, NotANumberInTrainingDataSortsSafely) {
    ADC adc;
    adc.numInput = 1;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> source{nan, 2, 1, nan, 3, 4, 5, 6, 7, 8, 9, 10}, mapped(12);
    adc.NormalizeTrainData(source.data(), 12, mapped.data());
    // NaN values sort behind the numbers, so position 1 of the twelve still holds 2.
    EXPECT_EQ(adc.normalizeMin[0], 2.0f);
    EXPECT_EQ(mapped[0], 0.1f);
}

}  // namespace
