// The ADC object: construction, data arrays, random start and best-weight buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "AdcTestSupport.h"
#include "cindrel/ADC.h"

namespace {

// Checks the state an ADC object owns and how its methods change it: eleven heap arrays sized
// together, weight blocks filled from rand(), and a second set of weights used as a buffer. The
// table of member pointers lets the allocation tests visit the arrays in one loop, so a new array
// belongs here too. Weight arrays have fixed rows of 50, and the layer counts mark the used block.
// Tests put marker values just outside that block to show that filling and copying stay within it.
float* ADC::*const kArrays[] = {&ADC::trainInput, &ADC::hiddenOut,  &ADC::trainOutput, &ADC::validOutput,
                                &ADC::validInput, &ADC::validTarget, &ADC::simuInput,  &ADC::simuTarget,
                                &ADC::trainTarget, &ADC::trainInputNorm, &ADC::validInputNorm};

TEST(ADCObject, NewObjectHasNoArraysZeroRateAndZeroCounts) {
    ADC adc;
    for (auto array : kArrays) EXPECT_EQ(adc.*array, nullptr);
    EXPECT_EQ(adc.capacity, 0);
    EXPECT_EQ(adc.GetRecogRate(), 0.0f);
    EXPECT_FALSE(adc.bestWeightsBuffered);
    EXPECT_FALSE(adc.generateMatlabMFile);
    EXPECT_EQ(adc.numInput, 0);
    EXPECT_EQ(adc.numTrainSamples, 0);
    EXPECT_EQ(adc.weightIH[49][49], 0.0f);
}

TEST(ADCObject, AllocateMemoryReplacesEveryArray) {
    ADC adc;
    ASSERT_TRUE(adc.AllocateMemory(6));
    EXPECT_EQ(adc.capacity, 6);
    for (auto array : kArrays) {
        ASSERT_NE(adc.*array, nullptr);
        (adc.*array)[5] = 1.0f;  // every array really holds six values (ASan checks)
    }
    // Zero is a valid size and not a failure: the call returns true and the capacity becomes 0.
    ASSERT_TRUE(adc.AllocateMemory(0));
    EXPECT_EQ(adc.capacity, 0);
}

TEST(ADCObject, AllocateMemoryBeyondTheCapacityFieldFailsWithNoArrays) {
    ADC adc;
    ASSERT_TRUE(adc.AllocateMemory(4));
    // 2147483648 does not fit the int capacity. The cast to unsigned comes before the addition
    // because INT32_MAX + 1 would overflow as int. Arrays for four values exist beforehand, so the
    // null checks show that a failed call does not keep the old ones.
    EXPECT_FALSE(adc.AllocateMemory(static_cast<unsigned>(INT32_MAX) + 1u));
    EXPECT_EQ(adc.capacity, 0);
    for (auto array : kArrays) EXPECT_EQ(adc.*array, nullptr);
}

/* The draw as the object must make it: the high 15 bits of rand(), scaled by 1/32767 as float. */
float ExpectedDraw() {
    // Counts the bits of RAND_MAX: 31 for 2147483647, so the shift is 16 and leaves 0..32767. The
    // C standard guarantees RAND_MAX of at least 32767, so the shift is never negative.
    int bits = 0;
    for (unsigned long m = RAND_MAX; m != 0; m >>= 1) ++bits;
    return static_cast<float>(std::rand() >> (bits - 15)) * static_cast<float>(1.0 / 32767.0);
}

TEST(ADCObject, InitNNWeightPlacesSeventeenDrawsInOrder) {
    ADC adc;
    adc_test::Shape(adc, 2, 3, 2, 0);
    adc.weightIH[2][0] = 7.0f;  // outside the used block
    adc.weightHO[0][2] = 7.0f;
    std::srand(4242);
    adc.InitNNWeight();
    // The same seed replays the same sequence, so the order of draws is checked as well as their
    // values. Each ExpectedDraw call must consume exactly one rand().
    std::srand(4242);
    // 2 * 3 + 3 * 2 + 3 + 2 = 17 draws. Input weights go input by input, but output weights go
    // output by output, so the first index of weightHO, the hidden unit, changes fastest.
    float* const order[17] = {
        &adc.weightIH[0][0], &adc.weightIH[0][1], &adc.weightIH[0][2], &adc.weightIH[1][0],
        &adc.weightIH[1][1], &adc.weightIH[1][2], &adc.weightHO[0][0], &adc.weightHO[1][0],
        &adc.weightHO[2][0], &adc.weightHO[0][1], &adc.weightHO[1][1], &adc.weightHO[2][1],
        &adc.biasH[0],       &adc.biasH[1],       &adc.biasH[2],       &adc.biasO[0],
        &adc.biasO[1]};
    for (int d = 0; d < 17; ++d) {
        const float expected = ExpectedDraw();
        EXPECT_EQ(*order[d], expected) << "draw " << d + 1;
        EXPECT_GE(*order[d], 0.0f);
        EXPECT_LE(*order[d], 1.0f);
    }
    EXPECT_EQ(adc.weightIH[2][0], 7.0f);
    EXPECT_EQ(adc.weightHO[0][2], 7.0f);
}

TEST(ADCObject, DrawsSpanTheWholeRangeWithoutBias) {
    // With the low bits of a 31-bit rand() the draws would wrap around 0..32767 many times;
    // taking the high bits keeps their mean near one half and their extremes near 0 and 1.
    ADC adc;
    adc_test::Shape(adc, 50, 50, 50, 0);
    std::srand(1);
    adc.InitNNWeight();
    double sum = 0.0;
    float lowest = 1.0f, highest = 0.0f;
    for (int i = 0; i < 50; ++i)
        for (int j = 0; j < 50; ++j) {
            sum += adc.weightIH[i][j];
            lowest = std::min(lowest, adc.weightIH[i][j]);
            highest = std::max(highest, adc.weightIH[i][j]);
        }
    // The mean of 2500 uniform draws has a standard error of about 0.006, so 0.03 leaves about
    // five of those. Some 25 draws are expected below 0.01 and as many above 0.99.
    EXPECT_NEAR(sum / 2500.0, 0.5, 0.03);
    EXPECT_LT(lowest, 0.01f);
    EXPECT_GT(highest, 0.99f);
}

TEST(ADCObject, BufferCopiesRestoreTheUsedBlocksBitForBit) {
    ADC adc;
    adc_test::Shape(adc, 3, 4, 2, 0);
    adc_test::RandomNetwork(adc, 9);
    // Negative zero equals zero under ==, so only a byte comparison shows that its sign survived.
    adc.weightIH[0][0] = -0.0f;
    adc.biasO[1] = 1e-40f;  // subnormal
    adc.bestWeightIH[3][0] = 5.0f;  // outside the used block: never touched
    adc.bestWeightHO[0][2] = 5.0f;
    ADC original;
    std::memcpy(original.weightIH, adc.weightIH, sizeof adc.weightIH);
    std::memcpy(original.weightHO, adc.weightHO, sizeof adc.weightHO);
    std::memcpy(original.biasH, adc.biasH, sizeof adc.biasH);
    std::memcpy(original.biasO, adc.biasO, sizeof adc.biasO);

    adc.CopyWeightToBuffer();
    adc_test::RandomNetwork(adc, 10);
    // Set after the copy to the buffer and outside the three used rows: the restore must leave
    // this 8 and not bring in the 5 from the buffer.
    adc.weightIH[3][0] = 8.0f;
    adc.CopyWeightFromBuffer();

    // A row is 50 floats wide whatever the layer size, so this covers the three used input rows
    // with their unused columns.
    EXPECT_EQ(std::memcmp(adc.weightIH, original.weightIH, sizeof(float) * 50 * 3), 0);
    EXPECT_EQ(std::memcmp(adc.weightHO, original.weightHO, sizeof(float) * 50 * 4), 0);
    EXPECT_EQ(std::memcmp(adc.biasH, original.biasH, sizeof(float) * 4), 0);
    EXPECT_EQ(std::memcmp(adc.biasO, original.biasO, sizeof(float) * 2), 0);
    EXPECT_EQ(adc.weightIH[3][0], 8.0f);
    EXPECT_EQ(adc.bestWeightIH[3][0], 5.0f);
    EXPECT_EQ(adc.bestWeightHO[0][2], 5.0f);
    // Copying does not raise the flag; code that relies on it must set it separately.
    EXPECT_FALSE(adc.bestWeightsBuffered);
}

}  // namespace
