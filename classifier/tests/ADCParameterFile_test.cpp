// The network parameter file: writing, reading, locale independence and safe replacement.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <clocale>
#include <csignal>
#include <filesystem>
#include <string>

#include "AdcTestSupport.h"
#include "FileSizeLimit.h"
#include "ScratchDir.h"
#include "cindrel/ADC.h"
#include "cindrel/ParameterCheck.h"

namespace {

// Writes parameter files into a scratch folder, loads them into ADC objects and checks fields,
// return values and the bytes saved back. A file is a run of key=value entries taken in order: a
// later entry replaces an earlier one, and a list is read with the counts known at that point.
// Load and CheckParameterFile must reach the same verdict, and a refused file must leave the
// object unchanged. This 2-2-2 example has 4 + 4 + 2 + 2 = 12 weights and no final line break, so
// tests that append an entry add one first.
const char kExample[] =
    "NumInput=2\n"
    "NumHidden=2\n"
    "NumOutput=2\n"
    "LearnRate=0.300000\n"
    "MSE=0.010000\n"
    "epoch=500\n"
    "EarlyStopFlag=1\n"
    "RetrainFlag=0\n"
    "MaxTrainInputNo=2000\n"
    "GenerateMatlabMFile=0\n"
    "Normalize_Min=0.150000,3.000000,\n"
    "Normalize_Max=0.870000,9.500000,\n"
    "NNWeight=0.512,-1.204,0.033,2.250,1.117,-0.480,0.902,-0.377,0.250,0.100,-0.600,0.700,";

TEST(ADCParameterFile, ExampleFileLoadsAndSavesBackByteForByte) {
    ScratchDir dir;
    const std::string in = dir.write("in.txt", kExample);
    ADC adc;
    ASSERT_TRUE(adc.LoadNNWeight(in.c_str()));
    EXPECT_EQ(adc.numInput, 2);
    EXPECT_EQ(adc.maxTrainInputNo, 2000);
    EXPECT_TRUE(adc.earlyStopFlag);
    EXPECT_FLOAT_EQ(adc.weightIH[1][0], 0.033f);
    // Output weights are listed output by output although the array is indexed by hidden unit
    // first: 1.117, -0.480 feed output 0 and 0.902, -0.377 feed output 1.
    EXPECT_FLOAT_EQ(adc.weightHO[1][0], -0.480f);  // hidden 1 into output 0 comes second
    EXPECT_FLOAT_EQ(adc.weightHO[0][1], 0.902f);
    EXPECT_FLOAT_EQ(adc.biasO[1], 0.700f);
    ASSERT_TRUE(adc.SaveNNWeight("out.txt"));
    EXPECT_EQ(ScratchDir::read("out.txt"), kExample);
}

TEST(ADCParameterFile, ListBeforeItsCountIsParsedWithTheOldCount) {
    ScratchDir dir;
    const std::string file = dir.write("p.txt", "NumInput=2\nNumOutput=1\nNNWeight=1,2,3,4,5,\nNumHidden=3\n");
    ADC adc;
    // The list is read as a 2-1-1 network, which needs 2 + 1 + 1 + 1 = 5 values, exactly those
    // given. With three hidden units it would need 6 + 3 + 3 + 1 = 13. The later NumHidden changes
    // only the count and does not move weights already placed.
    adc.numHidden = 1;
    ASSERT_TRUE(adc.LoadNNWeight(file.c_str()));
    EXPECT_EQ(adc.numHidden, 3);
    EXPECT_EQ(adc.weightIH[0][0], 1.0f);
    EXPECT_EQ(adc.weightIH[1][0], 2.0f);
    EXPECT_EQ(adc.weightHO[0][0], 3.0f);
    EXPECT_EQ(adc.biasH[0], 4.0f);
    EXPECT_EQ(adc.biasO[0], 5.0f);
    EXPECT_EQ(adc.weightIH[0][1], 0.0f);
}

TEST(ADCParameterFile, ValuesConvertLikeAtofThenTruncate) {
    struct Case { const char* text; int numInput; bool flag; };
    // A flag is judged before truncation, so 0.5 gives count 0 but flag true. 1e40 is beyond int,
    // where a plain conversion would be undefined, so the largest int is stored. Text without a
    // leading number gives 0.
    const Case cases[] = {{"5.9", 5, true}, {"-1", -1, true}, {"abc", 0, false}, {"0.5", 0, true},
                          {"-7.9xyz", -7, true}, {"1e40", INT32_MAX, true}, {"", 0, false}};
    for (const Case& c : cases) {
        ScratchDir dir;
        const std::string value = c.text;
        const std::string file = dir.write("p.txt", "NumInput=" + value + "\nRetrainFlag=" + value + "\n");
        ADC adc;
        // Starting at 99 shows that "abc" and an empty value really store 0 and do not leave the
        // field alone.
        adc.numInput = 99;
        ASSERT_TRUE(adc.LoadNNWeight(file.c_str()));
        EXPECT_EQ(adc.numInput, c.numInput) << c.text;
        EXPECT_EQ(adc.retrainFlag, c.flag) << c.text;
    }
}

TEST(ADCParameterFile, TinyMseGoalIsWrittenAsZeroAndReadsBackAsZero) {
    ScratchDir dir;
    ADC adc;
    // Six decimals are written, so a goal below 0.0000005 is lost in the file.
    adc.mseGoal = 0.0000001;
    ASSERT_TRUE(adc.SaveNNWeight("p.txt"));
    EXPECT_NE(ScratchDir::read("p.txt").find("\nMSE=0.000000\n"), std::string::npos);
    ADC back;
    back.mseGoal = 5.0;
    ASSERT_TRUE(back.LoadNNWeight("p.txt"));
    EXPECT_EQ(back.mseGoal, 0.0);
}

TEST(ADCParameterFile, MisspeltKeyLeavesItsFieldAndTheRestLoads) {
    ScratchDir dir;
    std::string text = kExample;
    // An unknown key is skipped without failing the load, so learnRate keeps the value it had
    // before.
    text.replace(text.find("LearnRate"), 9, "LearnRat");
    const std::string file = dir.write("p.txt", text);
    ADC adc;
    adc.learnRate = 0.7;
    ASSERT_TRUE(adc.LoadNNWeight(file.c_str()));
    EXPECT_EQ(adc.learnRate, 0.7);
    EXPECT_EQ(adc.mseGoal, 0.01);
    EXPECT_EQ(adc.epochLimit, 500);
    EXPECT_FLOAT_EQ(adc.normalizeMax[1], 9.5f);
    EXPECT_FLOAT_EQ(adc.biasO[1], 0.7f);
}

TEST(ADCParameterFile, MissingFileFailsAndChangesNothing) {
    ScratchDir dir;
    ADC adc;
    adc.numInput = 4;
    EXPECT_FALSE(adc.LoadNNWeight("absent.txt"));
    EXPECT_EQ(adc.numInput, 4);
}

TEST(ADCParameterFile, OversizedCountsAndEntriesStayInsideTheArrays) {
    ScratchDir dir;
    std::string many;
    for (int v = 0; v < 6000; ++v) many += "2,";
    std::string weights; // the counts reach 50 inputs and 50 hidden units, no output
    // The list length must match the limited counts, 50 * 50 + 50 * 0 + 50 + 0 = 2550, or the
    // whole file would be refused. The surplus bounds are tolerated, unlike surplus weights.
    for (int v = 0; v < 50 * 50 + 50; ++v) weights += "2,";
    const std::string text = "NumInput=1000000\nNumHidden=99999\nNumOutput=-5\nNormalize_Min=" + many +
                             "\nNormalize_Max=" + many + "\nNNWeight=" + weights + "\n" +
                             std::string(20000, 'K') + "=" + std::string(30000, '1') + "\n";
    const std::string file = dir.write("p.txt", text);
    ADC adc;
    ASSERT_TRUE(adc.LoadNNWeight(file.c_str()));
    EXPECT_EQ(adc.normalizeMin[29], 2.0f);
    EXPECT_EQ(adc.weightIH[49][49], 2.0f);
    // The fields right after the arrays keep their values.
    EXPECT_FALSE(adc.bestWeightsBuffered);
    EXPECT_EQ(adc.capacity, 0);
    EXPECT_EQ(adc.recogRate, 0.0f);
    EXPECT_EQ(adc.trainedValueCount, 0);
    EXPECT_TRUE(adc.SaveNNWeight("back.txt"));  // writing reads nothing outside the arrays either
}

TEST(ADCParameterFile, ShortListKeepsTheDestinationsItDoesNotReach) {
    ADC adc;
    adc.numInput = 3;
    adc.normalizeMin[2] = 4.0f;
    // The text splits at the comma into "1.5" and an empty piece, which converts to 0. No third
    // piece exists, so the third bound is not written.
    EXPECT_EQ(adc.NNParameterLUT("Normalize_Min", "1.5,"), -9999.0f);
    EXPECT_EQ(adc.normalizeMin[0], 1.5f);
    EXPECT_EQ(adc.normalizeMin[1], 0.0f);  // the empty remainder after the comma
    EXPECT_EQ(adc.normalizeMin[2], 4.0f);
}

/* Sets the process locale for the lifetime of the object and puts "C" back afterwards. */
class ProcessLocale {
public:
    // setlocale returns null and changes nothing when the locale is not installed; ok() reports
    // that so the test can be skipped.
    explicit ProcessLocale(const char* name) : ok_(std::setlocale(LC_ALL, name) != nullptr) {}
    // Runs even when a failed ASSERT leaves the test early, so later tests do not inherit the
    // German locale.
    ~ProcessLocale() { std::setlocale(LC_ALL, "C"); }
    bool ok() const { return ok_; }

private:
    bool ok_;
};

TEST(ADCParameterFile, GermanHostLocaleStillWritesAndReadsFullStops) {
    // German uses a comma as decimal sign, and the comma also separates list values: 0,250000,
    // would read back as two numbers. Reading with the host's rules would also stop 0.3 at the
    // full stop and give 0.
    ProcessLocale german("de_DE.UTF-8");
    if (!german.ok()) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    ScratchDir dir;
    ADC adc;
    adc.numInput = 1;
    adc.learnRate = 0.3;
    adc.normalizeMin[0] = 0.25f;
    ASSERT_TRUE(adc.SaveNNWeight("p.txt"));
    const std::string text = ScratchDir::read("p.txt");
    EXPECT_NE(text.find("LearnRate=0.300000\n"), std::string::npos);
    EXPECT_NE(text.find("Normalize_Min=0.250000,\n"), std::string::npos);
    ADC back;
    ASSERT_TRUE(back.LoadNNWeight("p.txt"));
    EXPECT_EQ(back.learnRate, 0.3);
    EXPECT_EQ(back.normalizeMin[0], 0.25f);
}

TEST(ADCParameterFile, SaveIntoMissingDirectoryFails) {
    ScratchDir dir;
    ADC adc;
    EXPECT_FALSE(adc.SaveNNWeight("no-such-dir/p.txt"));
    EXPECT_FALSE(std::filesystem::exists("no-such-dir"));
}

TEST(ADCParameterFile, FailedWriteLeavesTheOldFileWholeAndNoTemporary) {
    ScratchDir dir;
    dir.write("p.txt", kExample);
    ADC adc;
    // This network has 30 * 50 + 50 * 50 + 50 + 50 = 4100 weights, so its text is far longer than
    // 100 bytes and the write breaks off partway.
    adc_test::Shape(adc, 30, 50, 50, 0);
    {
        // The inner block ends the limit before the old file is read back and the folder is
        // listed.
        FileSizeLimit limit(100);
        EXPECT_FALSE(adc.SaveNNWeight("p.txt"));
    }
    EXPECT_EQ(ScratchDir::read("p.txt"), kExample);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    // Only p.txt may remain; a second entry would be a temporary file left behind by the failed
    // save.
    EXPECT_EQ(files, 1);
}

}  // namespace

namespace {

struct NetworkListCase {
    const char* entry; // appended to kExample: the later entry wins
    // The verdict expected from the check; Sound also means that the load must succeed.
    cindrel::ParameterFileStatus status;
};

// A weight list with surplus values (another network's) or one cut short loaded as if it were
// this network's, and NaN weights or bounds made every vector class 0; each such file is
// refused whole, and the check tells hosts why.
class NetworkLists : public ::testing::TestWithParam<NetworkListCase> {};

// Runs the check before the load on the same object, because a list may depend on counts the
// object already holds. The 7 in numInput is not in the file, so still finding it after a refusal
// shows that neither call changed it, while an accepted file sets 2.
TEST_P(NetworkLists, AreJudgedByLoadAndByTheCheckAlike) {
    ScratchDir dir;
    const std::string file = dir.write("p.txt", std::string(kExample) + "\n" + GetParam().entry);
    ADC adc;
    adc.numInput = 7;
    const bool sound = GetParam().status == cindrel::ParameterFileStatus::Sound;
    EXPECT_EQ(cindrel::CheckParameterFile(adc, file.c_str()), GetParam().status);
    EXPECT_EQ(adc.LoadNNWeight(file.c_str()), sound);
    EXPECT_EQ(adc.numInput, sound ? 2 : 7); // a refused file changes nothing
}

// The example's shape needs 12 weights, so lists of 13 and 11 are mismatches. The lists with nan
// and 1e39 have the right length, so only their values can refuse them: 1e39 is finite as double
// but exceeds the largest float, about 3.4e38.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkLists,
    ::testing::Values(
        NetworkListCase{"NNWeight=1,2,3,4,5,6,7,8,9,10,11,12,", cindrel::ParameterFileStatus::Sound},
        NetworkListCase{"NNWeight=1,2,3,4,5,6,7,8,9,10,11,12", cindrel::ParameterFileStatus::Sound}, // no final comma
        NetworkListCase{"NNWeight=", cindrel::ParameterFileStatus::Sound}, // a configuration without network
        NetworkListCase{"NNWeight=1,2,3,4,5,6,7,8,9,10,11,12,13,", cindrel::ParameterFileStatus::WeightCountMismatch},
        NetworkListCase{"NNWeight=1,2,3,4,5,6,7,8,9,10,11,", cindrel::ParameterFileStatus::WeightCountMismatch},
        NetworkListCase{"NumHidden=3", cindrel::ParameterFileStatus::Sound}, // the list stood before the new count
        NetworkListCase{"NNWeight=1,2,3,nan,5,6,7,8,9,10,11,12,", cindrel::ParameterFileStatus::NetworkNotFinite},
        NetworkListCase{"NNWeight=1,2,3,4,5,6,7,8,9,10,11,1e39,", cindrel::ParameterFileStatus::NetworkNotFinite},
        NetworkListCase{"Normalize_Max=inf,1,", cindrel::ParameterFileStatus::NetworkNotFinite},
        NetworkListCase{"MSE=nan", cindrel::ParameterFileStatus::SettingsNotFinite}));

} // namespace

// A file that cannot be opened has its own status, so a host can tell a wrong path from bad
// contents.
TEST(ADCParameterFile, CheckOfAFileThatCannotBeOpenedSaysSo) {
    ScratchDir dir;
    EXPECT_EQ(cindrel::CheckParameterFile(ADC(), "absent.txt"), cindrel::ParameterFileStatus::Unreadable);
}
