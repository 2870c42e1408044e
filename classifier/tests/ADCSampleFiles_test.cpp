// Feature and label files: what the readers accept, refuse and store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../src/SampleParsing.h"
#include "AdcTestSupport.h"
#include "ScratchDir.h"
#include "cindrel/ADC.h"

namespace {

// Copies count values starting at index from into a vector, so that a stretch of a raw array
// compares and prints as one value. The caller must keep from + count inside the array.
std::vector<float> Row(const float* data, int from, int count) { return std::vector<float>(data + from, data + from + count); }

TEST(ADCSampleFiles, FeatureValuesUpToTheCapacityAreAcceptedOneMoreSampleIsNot) {
    ScratchDir dir;
    ADC adc;
    // Six values of capacity hold three samples of two inputs. With one output per sample the
    // target rows need less room, so in this test the feature values decide what fits.
    adc_test::Shape(adc, 2, 1, 1, 6);
    const std::string fits = dir.write("fits.txt", "1 2\n3 4\n5 6\n");
    const std::string over = dir.write("over.txt", "1 2\n3 4\n5 6\n7 8\n");
    const std::string labels = dir.write("labels.txt", "0 0 0 0\n");
    ASSERT_TRUE(adc.ReadTrainingData(fits.c_str(), labels.c_str()));
    EXPECT_EQ(adc.numTrainSamples, 3);
    EXPECT_EQ(Row(adc.trainInput, 0, 6), (std::vector<float>{1, 2, 3, 4, 5, 6}));

    // The marker differs from the 1 that over.txt would store first, so a refused read that had
    // already begun storing would show.
    adc.trainInput[0] = -1.0f;
    EXPECT_FALSE(adc.ReadTrainingData(over.c_str(), labels.c_str()));
    EXPECT_EQ(adc.numTrainSamples, 3);
    EXPECT_EQ(adc.trainInput[0], -1.0f);  // a refused file stores nothing
    EXPECT_EQ(adc.ReadSimuData(over.c_str()), 0);
    EXPECT_EQ(adc.ReadSimuData(over.c_str(), labels.c_str()), 0);
}

TEST(ADCSampleFiles, TargetRowsBeyondTheCapacityAreRefused) {
    ScratchDir dir;
    ADC adc;
    // Six values would hold six samples of one input but only two target rows of three outputs. A
    // third labelled sample needs 3 x 3 = 9 target values and is refused because of its targets
    // alone.
    adc_test::Shape(adc, 1, 1, 3, 6);
    const std::string labels = dir.write("labels.txt", "0 1 2\n");
    EXPECT_TRUE(adc.ReadValidationData(dir.write("two.txt", "1 2").c_str(), labels.c_str()));
    EXPECT_EQ(adc.numValidSamples, 2);
    EXPECT_FALSE(adc.ReadValidationData(dir.write("three.txt", "1 2 3").c_str(), labels.c_str()));
    // Without a label file no target row is written, so the values alone must fit.
    EXPECT_EQ(adc.ReadSimuData(dir.write("three.txt", "1 2 3").c_str()), 3);
}

TEST(ADCSampleFiles, LineLayoutCarriesNoMeaning) {
    ScratchDir dir;
    ADC adc;
    adc_test::Shape(adc, 3, 1, 1, 12);
    // Six numbers at three inputs per sample make two samples, although the file has six lines.
    ASSERT_EQ(adc.ReadSimuData(dir.write("a.txt", "1\n2.5\n-3e1\n4\n5\n6\n").c_str()), 2);
    const std::vector<float> perValue = Row(adc.simuInput, 0, 6);
    // The same numbers with a tab, a carriage return and no final line break must give the same
    // samples.
    ASSERT_EQ(adc.ReadSimuData(dir.write("b.txt", "1\t2.5 -3e1\r\n4 5 6").c_str()), 2);
    EXPECT_EQ(Row(adc.simuInput, 0, 6), perValue);
    EXPECT_EQ(perValue, (std::vector<float>{1, 2.5f, -30, 4, 5, 6}));
}

TEST(ADCSampleFiles, LabelsBecomeOneHotRowsAndOutOfRangeLabelsZeroRows) {
    ScratchDir dir;
    ADC adc;
    adc_test::Shape(adc, 1, 1, 3, 30);
    for (int v = 0; v < 30; ++v) adc.trainTarget[v] = 7.0f;  // stale contents must not survive
    // With three outputs the valid labels are 0 to 2. Label 0 gives 1 0 0 and label 2 gives 0 0 1,
    // while 3, -1 and 4 give zero rows without failing the read.
    ASSERT_TRUE(adc.ReadTrainingData(dir.write("f.txt", "1 2 3 4 5").c_str(),
                                     dir.write("l.txt", "0 2 3 -1 4").c_str()));
    EXPECT_EQ(Row(adc.trainTarget, 0, 15),
              (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Five rows of three fill indices 0 to 14, so index 15 is the first value the read must leave
    // alone.
    EXPECT_EQ(adc.trainTarget[15], 7.0f);
}

TEST(ADCSampleFiles, ShortLabelFileRepeatsItsLastLabel) {
    ScratchDir dir;
    ADC adc;
    adc_test::Shape(adc, 1, 1, 3, 30);
    // Labels 2 and 1 serve the first two samples, and the last one, 1, is used again for samples
    // three and four.
    ASSERT_EQ(adc.ReadSimuData(dir.write("f.txt", "1 2 3 4").c_str(), dir.write("l.txt", "2 1").c_str()), 4);
    EXPECT_EQ(Row(adc.simuTarget, 0, 12), (std::vector<float>{0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0}));
}

TEST(ADCSampleFiles, UnreadableFilesAreRefused) {
    ScratchDir dir;
    ADC adc;
    // The capacity is far above four values, so no case below can fail for lack of room.
    adc_test::Shape(adc, 2, 1, 2, 30);
    const std::string good = dir.write("good.txt", "1 2 3 4");
    const std::string labels = dir.write("labels.txt", "0 1");
    struct Case { std::string features, labels; };
    // Each case spoils one file and leaves the other good. In odd.txt every number is valid, but
    // three values do not divide into samples of two inputs.
    const Case cases[] = {
        {"missing.txt", labels},
        {good, "missing.txt"},
        {dir.write("word.txt", "1 2 x 4"), labels},
        {dir.write("glued.txt", "1 2 3 4abc"), labels},
        {dir.write("odd.txt", "1 2 3"), labels},
        {good, dir.write("nolabel.txt", "zero")},
        {good, dir.write("emptylabels.txt", "")},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(adc.ReadTrainingData(c.features.c_str(), c.labels.c_str())) << c.features << " " << c.labels;
        EXPECT_EQ(adc.ReadSimuData(c.features.c_str(), c.labels.c_str()), 0) << c.features << " " << c.labels;
    }
    // A file of nothing but white space holds no sample, which the simulation reader reports with
    // the same 0 as a failure.
    EXPECT_EQ(adc.ReadSimuData(dir.write("empty.txt", " \n").c_str()), 0);
}

TEST(ADCSampleFiles, FailingLabelFileKeepsTheFeatures) {
    ScratchDir dir;
    ADC adc;
    adc_test::Shape(adc, 2, 1, 2, 30);
    // The features are stored before the label file is tried, and a failure there does not undo
    // them. A caller has to go by the return value, since the sample count already shows the new
    // data.
    EXPECT_FALSE(adc.ReadTrainingData(dir.write("f.txt", "1 2 3 4").c_str(), "missing.txt"));
    EXPECT_EQ(adc.numTrainSamples, 2);
    EXPECT_EQ(adc.trainInput[3], 4.0f);
}

TEST(ADCSampleFiles, LabelParsingStopsAtTheFirstNonInteger) {
    std::vector<int> labels;
    // Parsing takes 3 and 1 and stops at the x, so the 5 is never reached. The two labels still
    // owed are filled with the last one read, 1.
    ASSERT_TRUE(cindrel::ParseLabels("3 1x 5", 4, labels));
    EXPECT_EQ(labels, (std::vector<int>{3, 1, 1, 1}));
    // With no integer at all there is nothing to repeat, so a request for one label fails, whereas
    // a request for none succeeds even on empty text.
    EXPECT_FALSE(cindrel::ParseLabels("-", 1, labels));
    EXPECT_TRUE(cindrel::ParseLabels("", 0, labels));
}

}  // namespace
