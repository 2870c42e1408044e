// Classification: forward pass, class choice, batch runs and "result.txt".
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "../src/Network.h"
#include "AdcTestSupport.h"
#include "FileSizeLimit.h"
#include "ScratchDir.h"
#include "cindrel/ADC.h"
#include "cindrel/Confidence.h"

namespace {

// Runs the same random network through ForwardPass and through the plain reference LiteralForward,
// then compares the raw bytes. Layers of 50 units are six groups of 8 plus 2 left over, so a pass
// working 8 units at a time must also get its partial last group right.
TEST(ADCClassification, ForwardPassMatchesTheLiteralSumsBitForBit) {
    ADC adc;
    adc_test::Shape(adc, 30, 50, 50, 100);
    adc_test::RandomNetwork(adc, 3, -3.0f, 3.0f);
    adc_test::Lcg lcg(5);
    float input[30], hidden[50], out[50], expectedHidden[50], expectedOut[50];
    for (float& v : input) v = lcg.Next(0.1f, 0.9f);
    cindrel::ForwardPass(adc, input, hidden, out);
    adc_test::LiteralForward(adc, input, expectedHidden, expectedOut);
    // memcmp allows no rounding tolerance and, unlike ==, tells 0.0 from -0.0; a change in the
    // order of the additions can already fail it.
    EXPECT_EQ(std::memcmp(hidden, expectedHidden, sizeof hidden), 0);
    EXPECT_EQ(std::memcmp(out, expectedOut, sizeof out), 0);
}

TEST(ADCClassification, FindMaxNodeTakesTheLowestIndexOfTheLargestAndZeroWhenNoneIsPositive) {
    ADC adc;
    adc.numOutput = 4;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { std::vector<float> values; int node; float max; };
    // The expected values fit a search that starts at node 0 with maximum 0 and moves only on a
    // strictly greater value. The second 0.7 does not displace the first, four negatives leave
    // node 0 with 0.0, and NaN loses each comparison.
    const Case cases[] = {{{0.2f, 0.7f, 0.7f, 0.1f}, 1, 0.7f},
                          {{0.0f, 0.0f, 0.0f, 0.0f}, 0, 0.0f},
                          {{-1.0f, -0.5f, -2.0f, -0.1f}, 0, 0.0f},
                          {{nan, 0.3f, nan, 0.2f}, 1, 0.3f},
                          {{0.0f, 0.0f, 0.0f, 1.0f}, 3, 1.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(adc.FindMaxNode(c.values.data()), c.node);
        EXPECT_EQ(adc.FindMax(c.values.data()), c.max);
    }
}

/* A 13-class network whose class is the input that is high: input i drives hidden unit i drives output i. */
void DiagonalNetwork(ADC& adc, unsigned capacity = 200) {
    // Each threshold of 5 is half the weight of 10, so a unit switches at 0.5: an input of 1 gives
    // 10 - 5 = 5 and a sigmoid near 0.993, an input of 0 gives -5 and about 0.007. This relies on
    // the weights off the diagonal being zero.
    adc_test::Shape(adc, 13, 13, 13, capacity);
    for (int i = 0; i < 13; ++i) {
        adc.weightIH[i][i] = 10.0f;
        adc.weightHO[i][i] = 10.0f;
        adc.biasH[i] = 5.0f;
        adc.biasO[i] = 5.0f;
        adc.normalizeMin[i] = 0.0f;
        adc.normalizeMax[i] = 1.0f;
    }
}

// One sample of 13 values, matching numInput of DiagonalNetwork. The strings can be joined into a
// batch because the parser splits on white space and derives the sample count from the number of
// values.
std::string HotVector(int hot) {
    std::string line;
    for (int i = 0; i < 13; ++i) line += i == hot ? "1 " : "0 ";
    return line + "\n";
}

TEST(ADCClassification, SimuReturnsTheClassOfTheLargestOutput) {
    ADC adc;
    DiagonalNetwork(adc);
    float features[13] = {};
    features[7] = 1.0f;
    EXPECT_EQ(adc.Simu(features), 7);
}

TEST(ADCClassification, BatchWritesTwoDigitClassesAndMeasuresTheRate) {
    ScratchDir dir;
    ADC adc;
    DiagonalNetwork(adc);
    // The classes come out as 0, 7, 12 and 3 against the labels 0, 7, 12 and 5, so three of four
    // agree; 0.75 is exact in binary and can be compared with EXPECT_EQ.
    const std::string features = dir.write("f.txt", HotVector(0) + HotVector(7) + HotVector(12) + HotVector(3));
    ASSERT_TRUE(adc.BatchSimu(features.c_str(), dir.write("l.txt", "0 7 12 5").c_str()));
    EXPECT_EQ(ScratchDir::read("result.txt"), "00\n07\n12\n03\n");
    EXPECT_EQ(adc.GetRecogRate(), 0.75f);

    ASSERT_TRUE(adc.BatchSimu(dir.write("g.txt", HotVector(11)).c_str()));
    EXPECT_EQ(ScratchDir::read("result.txt"), "11\n");
    EXPECT_EQ(adc.GetRecogRate(), 0.75f);  // an unlabelled run keeps the rate
}

TEST(ADCClassification, RefusedFeatureFileLeavesResultFileAndClearsRate) {
    ScratchDir dir;
    ADC adc;
    // Room for 26 values, exactly two samples; the three samples written below need 39 and are
    // refused.
    DiagonalNetwork(adc, 13 * 2);
    const std::string labels = dir.write("l.txt", "0 7 12");
    ASSERT_TRUE(adc.BatchSimu(dir.write("f.txt", HotVector(0) + HotVector(7)).c_str(), labels.c_str()));
    EXPECT_EQ(adc.GetRecogRate(), 1.0f);
    const std::string tooMany = dir.write("big.txt", HotVector(0) + HotVector(7) + HotVector(12));
    EXPECT_FALSE(adc.BatchSimu(tooMany.c_str(), labels.c_str()));
    EXPECT_EQ(adc.GetRecogRate(), 0.0f);
    EXPECT_FALSE(adc.BatchSimu(tooMany.c_str()));
    EXPECT_EQ(ScratchDir::read("result.txt"), "00\n07\n");
}

TEST(ADCClassification, UncreatableResultFileFailsTheBatch) {
    ScratchDir dir;
    // A folder occupying the name keeps the result file from being created, even though the sample
    // itself would be classified correctly.
    std::filesystem::create_directory("result.txt");
    ADC adc;
    DiagonalNetwork(adc);
    const std::string features = dir.write("f.txt", HotVector(2));
    EXPECT_FALSE(adc.BatchSimu(features.c_str(), dir.write("l.txt", "2").c_str()));
    EXPECT_EQ(adc.GetRecogRate(), 0.0f);
    EXPECT_FALSE(adc.BatchSimu(features.c_str()));
}

// On a full disk the batch left a partial "result.txt" (1365 of 2000 lines): now the old file stays.
TEST(ADCClassification, FullDiskLeavesTheOldResultFileWhole) {
    ScratchDir dir;
    ADC adc;
    DiagonalNetwork(adc, 13 * 2000);
    std::string many;
    // The input is 2000 lines of 27 bytes, itself far above the size limit, so it has to be
    // written before the limit is set. The results would take 2000 lines of 3 bytes, 6000 in all.
    for (int i = 0; i < 2000; ++i) many += HotVector(i % 13);
    const std::string features = dir.write("f.txt", many);
    ASSERT_TRUE(adc.BatchSimu(dir.write("one.txt", HotVector(4)).c_str()));
    const std::string before = ScratchDir::read("result.txt");
    {
        const FileSizeLimit full(1024);
        EXPECT_FALSE(adc.BatchSimu(features.c_str()));
    }
    EXPECT_EQ(ScratchDir::read("result.txt"), before);
    // The three entries are f.txt, one.txt and result.txt, so the failed run may not leave a
    // temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 3);
}

TEST(ADCClassification, CountsOutsideTheArraysAreRefused) {
    ScratchDir dir;
    float features[31] = {};
    const std::string file = dir.write("f.txt", "1");
    struct Case { int numInput, numHidden, numOutput; unsigned capacity; };
    // Each case breaks one bound: 1 to 30 inputs, 1 to 50 outputs, at most 50 hidden units, and a
    // capacity no smaller than the hidden layer (7 against 8).
    const Case cases[] = {{31, 2, 2, 100}, {0, 2, 2, 100}, {1, 51, 2, 100}, {1, 2, 0, 100}, {1, 2, 51, 100}, {1, 8, 2, 7}};
    for (const Case& c : cases) {
        ADC adc;
        adc_test::Shape(adc, c.numInput, c.numHidden, c.numOutput, c.capacity);
        EXPECT_EQ(adc.Simu(features), -1);
        EXPECT_FALSE(adc.BatchSimu(file.c_str()));
    }
}

}  // namespace

// ---- Reject level and scaled outputs (cindrel/Confidence.h) -----------------

TEST(Confidence, ClassOrRejectChoosesAsFindMaxNodeAndRejectsBelowTheLevel) {
    struct Case {
        std::vector<float> outputs;
        float level;
        int expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{0.2f, 0.7f, 0.7f}, 0.5f, 1},   // ties: the lowest index
        {{0.2f, 0.7f, 0.1f}, 0.7f, 1},   // at the level: kept
        {{0.2f, 0.69f, 0.1f}, 0.7f, -1}, // below it: unknown
        {{0.0f, 0.0f}, 0.0f, 0},         // nothing above 0, level 0: FindMaxNode's 0
        {{0.0f, 0.0f}, 0.1f, -1},
        {{nan, 0.4f}, 0.3f, 1},          // not a number is never chosen
    };
    ADC adc;
    for (const Case& c : cases) {
        // FindMaxNode gets no length argument, so numOutput has to follow the size of each case.
        adc.numOutput = static_cast<int>(c.outputs.size());
        EXPECT_EQ(cindrel::ClassOrReject(c.outputs.data(), adc.numOutput, c.level), c.expected);
        // Rejected cases are left out because FindMaxNode has no reject result: for two zeros it
        // gives 0 where ClassOrReject gives -1.
        if (c.expected >= 0) {
            EXPECT_EQ(adc.FindMaxNode(c.outputs.data()), c.expected);
        }
    }
}

TEST(Confidence, ScaledOutputsSumToOne) {
    std::vector<float> outputs = {0.1f, 0.3f, 0.6f, 0.0f};
    // Source and destination are the same array, so scaling in place is covered too. The values
    // already add up to 1, which is why 0.6 is expected to stay.
    cindrel::ScaleToSumOne(outputs.data(), 4, outputs.data());
    EXPECT_FLOAT_EQ(outputs[0] + outputs[1] + outputs[2] + outputs[3], 1.0f);
    EXPECT_FLOAT_EQ(outputs[2], 0.6f);
    std::vector<float> zeros = {0.0f, 0.0f};
    // With a sum of zero there is nothing to divide by; the expected result is equal shares, 1/2
    // for each of two outputs.
    cindrel::ScaleToSumOne(zeros.data(), 2, zeros.data());
    EXPECT_EQ(zeros, (std::vector<float>{0.5f, 0.5f}));
}
