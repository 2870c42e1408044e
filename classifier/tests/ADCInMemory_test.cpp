// The parameter file as text in memory and the public forward pass: the same
// bytes and the same numbers as the file and the library's own passes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../src/Network.h"
#include "AdcTestSupport.h"
#include "ScratchDir.h"
#include "cindrel/ADC.h"
#include "cindrel/InMemory.h"
#include "cindrel/ParameterCheck.h"

namespace {

// Sends a network through the text functions and through the file methods and compares the results
// exactly, then compares NetworkOutputs with a forward pass worked out in the test. The formatted
// string must equal the saved file, and two fresh objects, one loaded from each, must agree.
// Refused text must leave the object as it was, and an unshaped network or null features must make
// the pass return false.
TEST(ADCInMemory, TextIsWhatSaveWritesAndLoadsAsTheFileDoes) {
    ScratchDir dir;
    ADC trained;
    adc_test::Shape(trained, 7, 11, 3);
    adc_test::RandomNetwork(trained, 9);
    trained.learnRate = 0.35;
    for (int i = 0; i < 7; ++i) {
        trained.normalizeMin[i] = -static_cast<float>(i);
        trained.normalizeMax[i] = 2.0f * i + 1.0f;
    }
    ASSERT_TRUE(trained.SaveNNWeight("network.txt"));
    std::string text;
    ASSERT_TRUE(cindrel::FormatParameterText(trained, text));
    EXPECT_EQ(text, ScratchDir::read("network.txt"));

    ADC fromText;
    ADC fromFile;
    ASSERT_TRUE(cindrel::LoadParameterText(fromText, text));
    ASSERT_TRUE(fromFile.LoadNNWeight("network.txt"));
    std::string again;
    ASSERT_TRUE(cindrel::FormatParameterText(fromText, again));
    EXPECT_EQ(again, text);
    // The two loaded objects are compared with each other, not with trained, because the text
    // keeps only a few decimals of each weight. The whole array is compared, so entries outside
    // the 7-11-3 network must match too.
    EXPECT_EQ(std::memcmp(fromText.weightHO, fromFile.weightHO, sizeof fromText.weightHO), 0);
    EXPECT_EQ(fromText.learnRate, fromFile.learnRate);
}

TEST(ADCInMemory, TextThatLoadRefusesChangesNothing) {
    ADC adc;
    adc.numInput = 2;
    // A 1-1-1 network needs 1 + 1 + 1 + 1 = 4 weights: the second case has three, the third has
    // four with one infinite. Each case names a NumInput other than 2, so a load applied halfway
    // would show.
    const std::string cases[] = {"NumInput=3 LearnRate=nan", "NumInput=1 NumHidden=1 NumOutput=1 NNWeight=1,2,3,",
                                 "NumInput=1 NumHidden=1 NumOutput=1 NNWeight=1,2,inf,4,"};
    for (const std::string& text : cases) {
        EXPECT_FALSE(cindrel::LoadParameterText(adc, text)) << text;
        EXPECT_NE(cindrel::CheckParameterText(adc, text), cindrel::ParameterFileStatus::Sound) << text;
        EXPECT_EQ(adc.numInput, 2) << text;
    }
}

TEST(ADCInMemory, OutputsAreTheLiteralPassBitForBitAndGiveSimusClass) {
    ADC adc;
    adc_test::Shape(adc, 5, 9, 4, 100);
    adc_test::RandomNetwork(adc, 21, -3.0f, 3.0f);
    for (int i = 0; i < 5; ++i) {
        adc.normalizeMin[i] = 0.0f;
        adc.normalizeMax[i] = 10.0f;
    }
    // With bounds 0 and 10, -2 maps to 0.1 and 12 to 0.9, while 7.25 becomes 0.1 + 0.8 * 0.725 =
    // 0.68.
    const float features[5] = {1.5f, -2.0f, 7.25f, 12.0f, 3.0f};
    float outputs[4];
    ASSERT_TRUE(cindrel::NetworkOutputs(adc, features, outputs));

    float mapped[5], hidden[9], expected[4];
    for (int i = 0; i < 5; ++i) mapped[i] = cindrel::MapBound(features[i], 0.0f, 10.0f);
    adc_test::LiteralForward(adc, mapped, hidden, expected);
    EXPECT_EQ(std::memcmp(outputs, expected, sizeof outputs), 0);
    EXPECT_EQ(adc.Simu(features), adc.FindMaxNode(outputs));

    ADC empty;
    EXPECT_FALSE(cindrel::NetworkOutputs(empty, features, outputs));
    EXPECT_FALSE(cindrel::NetworkOutputs(adc, nullptr, outputs));
}

} // namespace
