// The example hosts seen from the command line: usage errors exit with 2 and
// say what was wrong, unusable files exit with 1 and name the file, and the
// results the hosts derive themselves (no-blob rows, splits, confusion
// matrices) come out right.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ScratchDir.h"

namespace {

// What a finished run leaves behind, copied into memory. The strings are read out of the capture
// files before RunHost returns, so results of several runs can be held side by side and compared
// even though the next run overwrites those files.
struct HostRun {
    // The host's exit status, or -1 when the shell did not end normally. The tests tell apart 0
    // for success, 1 for a file or data that cannot be used and 2 for a wrong command line.
    int exitCode;
    std::string out;
    std::string err;
};

/* Runs a host in the current (scratch) directory with a shell-quoted argument string. */
HostRun RunHost(const std::string& binary, const std::string& arguments) {
    // The binary is put in quotes here, but the arguments go to the shell as they stand. Callers
    // rely on that: one passes '< web.raw' to feed standard input, another puts single quotes
    // around a name with a backslash. An argument with blanks or shell characters has to bring its
    // own quotes. Both capture files have fixed names in the current directory, so a ScratchDir
    // must exist first and two runs cannot overlap.
    const std::string command = "'" + binary + "' " + arguments + " >host_stdout.txt 2>host_stderr.txt";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code, hence the two macros. A status of -1,
    // when no shell could be started, does not count as a normal exit and also ends up as -1,
    // which matches none of the codes the tests expect.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ScratchDir::read("host_stdout.txt"),
            ScratchDir::read("host_stderr.txt")};
}

// The order of the names is the order of the value columns the tests expect: M_AREA first, then
// M_MEAN_PIXEL. Changing it changes the literal rows in nearly all result tests.
const char kFeatures[] = "M_AREA\nM_MEAN_PIXEL\n";
// Keeps blobs with an area above 8. A 3 x 3 spot has 9 pixels and stays, a 2 x 2 spot has 4 and
// goes; the spot sizes in the tests are picked around this limit. CondHigh is M_NULL because the
// condition needs a single bound.
const char kRule[] = "Operation=M_INCLUDE\nFeature=M_AREA\nCondition=M_GREATER\nCondLow=8\nCondHigh=M_NULL\n";
// The two names must match the files that WriteInspectConfiguration writes. They are relative,
// which also makes them appear as features.txt and rule.txt in the settings record and in the
// command line the calibration prints.
const char kConfiguration[] = "--features features.txt --rule rule.txt";

/* The settings record that opens vellumor-inspect's CSV. */
std::string Record(const std::string& settings) {
    // The version comes from the build, so the expected record follows a version change without an
    // edit here. The newline belongs to the record, and tests append the CSV header straight after
    // it.
    return std::string("# vellumor ") + VELLUMOR_VERSION + " " + settings + "\n";
}

/* A CSV without its settings record, which must be its first line. */
std::string WithoutRecord(const std::string& csv) {
    // rfind with position 0 tests for a prefix without searching the rest of the text. When the
    // record is missing, the returned text cannot equal an expected CSV, so the comparison in the
    // caller fails and its message says why.
    if (csv.rfind("# vellumor ", 0) != 0) return "no settings record: " + csv;
    return csv.substr(csv.find('\n') + 1);
}

/* A grey grid with pitch 16 along X and a bright spot of grey 250 in each of the boxes. */
void WritePanel(const std::string& file, const std::vector<cv::Rect>& spots) {
    // Cells start at 3, 19, 35, 51, 67 and 83 on both axes and are 10 wide, which leaves gaps at
    // 13 to 18, 29 to 34, 45 to 50, 61 to 66 and 77 to 82. A spot in a gap stands 200 above the
    // background of 50; one inside a cell stands 100 above its 150. The expected M_MEAN_PIXEL
    // values follow from these two differences.
    cv::Mat image(96, 96, CV_8UC1, cv::Scalar(50));
    for (int y = 3; y < 96; y += 16) {
        for (int x = 3; x < 96; x += 16) image(cv::Rect(x, y, 10, std::min(10, 96 - y))).setTo(150);
    }
    // Spots are painted after the cells, so they win where they overlap one. A box must lie inside
    // the 96 x 96 image, since OpenCV throws for a region that reaches outside it.
    for (const cv::Rect& spot : spots) image(spot).setTo(250);
    cv::imwrite(file, image);
}

/* The same grid with, unless clean, one 4 x 4 spot. */
void WritePanel(const std::string& file, bool withSpot) {
    // The spot at 45 to 48 on both axes lies in a gap both ways, so its 16 pixels differ by 200
    // from the place one pitch away. That is where the row '16,200' in the tests comes from. The
    // vectors are spelled out because both branches need one type, and it selects the overload
    // above.
    WritePanel(file, withSpot ? std::vector<cv::Rect>{cv::Rect(45, 45, 4, 4)} : std::vector<cv::Rect>{});
}

// Has to run before a host is started with kConfiguration. Tests that need other features or
// another rule write the two files themselves instead.
void WriteInspectConfiguration(const ScratchDir& dir) {
    dir.write("features.txt", kFeatures);
    dir.write("rule.txt", kRule);
}

// ---- Usage errors: exit code 2 and the reason, for every host ----------------

struct UsageCase {
    // Becomes the last part of the test's name, so it has to be unique within the suite and made
    // of letters, digits and underscores, as GoogleTest requires.
    const char* name;
    const char* binary;
    const char* arguments;
    const char* expected;  // part of the message on standard error
};

// The fixture has no members: the scratch directory and the run are local to the test body, so the
// cases share no state and can run in any order.
class HostUsageErrors : public ::testing::TestWithParam<UsageCase> {};

TEST_P(HostUsageErrors, ExitWithTwoAndSayWhy) {
    // The directory holds none of the files the cases name, such as f, r or a.png. The command
    // line must therefore be judged before a file is opened; a host that opened its files first
    // would end with 1 for a missing file instead of 2.
    ScratchDir dir;
    const HostRun run = RunHost(GetParam().binary, GetParam().arguments);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(GetParam().expected), std::string::npos) << run.err;
    // The usage text goes to standard error together with the reason, while standard output stays
    // empty, so a script that reads the results does not take a usage text for data.
    EXPECT_NE(run.err.find("Usage:"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
}

// Some command lines have more than one thing wrong, and the expected text fixes what must be
// said. InspectBadDirection gives no threshold choice either, yet the direction has to be named;
// InspectRejectAboveOne names a network file that does not exist, yet the level is the complaint.
// When an option is added or a check is moved, these cases show whether the reason given has
// changed.
INSTANTIATE_TEST_SUITE_P(
    Hosts, HostUsageErrors,
    ::testing::Values(
        UsageCase{"InspectUnknownOption", INSPECT_BIN, "--bogus", "unknown option --bogus"},
        UsageCase{"InspectWithoutFeatures", INSPECT_BIN, "--rule r.txt a.png", "missing --features FILE"},
        UsageCase{"InspectWithoutImage", INSPECT_BIN, "--features f --rule r", "give IMAGE... or --list LIST (one of them)"},
        UsageCase{"InspectWithoutPitch", INSPECT_BIN, "--features f --rule r a.png", "--pitch P is needed"},
        UsageCase{"InspectPitchWithoutValue", INSPECT_BIN, "--features f --rule r --pitch", "option --pitch needs a value"},
        UsageCase{"InspectPitchBelowOne", INSPECT_BIN, "--features f --rule r --pitch 0.5 a.png", "--pitch expects"},
        UsageCase{"InspectBadDirection", INSPECT_BIN, "--features f --rule r --pitch 16 --direction z a.png", "--direction expects x or y"},
        UsageCase{"InspectThresholdAbove255", INSPECT_BIN, "--features f --rule r --pitch 16 --threshold 256 a.png", "--threshold expects"},
        UsageCase{"InspectPitchWithNoCompare", INSPECT_BIN, "--features f --rule r --no-compare --pitch 16 a.png", "no effect with --no-compare"},
        UsageCase{"InspectWithoutThresholdChoice", INSPECT_BIN, "--features f --rule r --pitch 16 a.png",
                  "choose the threshold: --threshold N, --config FILE or --auto-threshold"},
        UsageCase{"InspectTwoThresholdChoices", INSPECT_BIN, "--features f --rule r --pitch 16 --threshold 9 --auto-threshold a.png",
                  "--threshold and --auto-threshold exclude each other"},
        UsageCase{"InspectBadRegion", INSPECT_BIN, "--features f --rule r --pitch 16 --threshold 9 --region 1,2,3 a.png",
                  "--region expects X,Y,WIDTH,HEIGHT"},
        UsageCase{"CalibrateBadRegion", CALIBRATE_BIN, "--features f --rule r --region 0,0,-4,5 a.png", "--region expects"},
        UsageCase{"InspectNoJobs", INSPECT_BIN, "--features f --rule r --pitch 16 --threshold 20 --jobs 0 a.png", "--jobs expects a whole number 1..1024"},
        UsageCase{"InspectFlagWithValue", INSPECT_BIN, "--features f --rule r --csv=yes --pitch 16 a.png", "option --csv takes no value"},
        UsageCase{"TrainWithoutFiles", TRAIN_BIN, "", "expected PARAMETER_FILE"},
        UsageCase{"TrainWithFourFiles", TRAIN_BIN, "p f l v", "expected PARAMETER_FILE"},
        UsageCase{"TrainNegativeSeed", TRAIN_BIN, "--seed -3 p f l", "--seed expects"},
        UsageCase{"TrainUnknownOption", TRAIN_BIN, "--verbose p f l", "unknown option --verbose"},
        UsageCase{"ClassifyWithoutFeatures", CLASSIFY_BIN, "p", "expected PARAMETER_FILE FEATURES"},
        UsageCase{"ClassifyExtraArgument", CLASSIFY_BIN, "p f l extra", "unexpected argument \"extra\""},
        UsageCase{"ClassifyClassesWithoutValue", CLASSIFY_BIN, "--classes", "option --classes needs a value"},
        UsageCase{"MakeSamplesWithoutOut", MAKE_SAMPLES_BIN, "", "missing --out DIR"},
        UsageCase{"MakeSamplesBadFormat", MAKE_SAMPLES_BIN, "--out d --format gif", "--format expects png or bmp"},
        UsageCase{"ToSamplesWithoutTruth", TO_SAMPLES_BIN, "--out d x.csv", "missing --truth TRUTH"},
        UsageCase{"InspectConfigWithNoCompare", INSPECT_BIN, "--features f --rule r --no-compare --config c a.png",
                  "--config has no effect with --no-compare"},
        UsageCase{"CalibrateWithoutRule", CALIBRATE_BIN, "--features f a.png", "missing --rule FILE"},
        UsageCase{"CalibrateWithoutImages", CALIBRATE_BIN, "--features f --rule r", "give IMAGE... or --list LIST"},
        UsageCase{"CalibrateImagesAndList", CALIBRATE_BIN, "--features f --rule r --list l a.png",
                  "give IMAGE... or --list LIST"},
        UsageCase{"CalibrateBadDirection", CALIBRATE_BIN, "--features f --rule r --direction z a.png",
                  "--direction expects x or y"},
        UsageCase{"CalibrateBadMargin", CALIBRATE_BIN, "--features f --rule r --margin -1 a.png", "--margin expects"},
        UsageCase{"CalibratePitchBelowOne", CALIBRATE_BIN, "--features f --rule r --pitch 0.5 a.png", "--pitch expects"},
        UsageCase{"InspectStreamWithoutThreshold", INSPECT_BIN, "--features f --rule r --pitch 16 --stream a.tif",
                  "--stream needs a fixed threshold"},
        UsageCase{"InspectStreamOfAList", INSPECT_BIN, "--features f --rule r --pitch 16 --threshold 9 --stream --list l",
                  "--stream analyses one IMAGE"},
        UsageCase{"InspectStreamWithOverlay", INSPECT_BIN,
                  "--features f --rule r --pitch 16 --threshold 9 --stream --overlay d a.tif", "--overlay does not go with --stream"},
        UsageCase{"InspectRawWidthAndImage", INSPECT_BIN, "--features f --rule r --pitch 16 --threshold 9 --raw-width 8 a.tif",
                  "--raw-width reads the lines from standard input"},
        UsageCase{"InspectRawWidthZero", INSPECT_BIN, "--features f --rule r --pitch 16 --threshold 9 --raw-width 0",
                  "--raw-width expects"},
        UsageCase{"MakeSamplesWidthWithoutWeb", MAKE_SAMPLES_BIN, "--out d --width 100", "--width expects"},
        UsageCase{"InspectNegativeGroup", INSPECT_BIN, "--features f --rule r --pitch 16 --threshold 9 --group -1 a.png",
                  "--group expects a distance in pixels of at least 0"},
        UsageCase{"InspectGroupWithFirstBlob", INSPECT_BIN,
                  "--features f --rule r --pitch 16 --threshold 9 --group 2 --first-blob a.png",
                  "--first-blob cannot be combined with --group, --network or --verdict"},
        UsageCase{"InspectSummaryWithoutVerdict", INSPECT_BIN, "--features f --rule r --pitch 16 --threshold 9 --summary s a.png",
                  "--summary FILE needs --verdict FILE"},
        UsageCase{"InspectRejectWithoutNetwork", INSPECT_BIN, "--features f --rule r --pitch 16 --threshold 9 --reject 0.5 a.png",
                  "--classes and --reject need --network FILE"},
        UsageCase{"InspectRejectAboveOne", INSPECT_BIN,
                  "--features f --rule r --pitch 16 --threshold 9 --network n --reject 2 a.png",
                  "--reject needs a level from 0 to 1, not \"2\""}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

struct HelpCase {
    const char* name;
    const char* binary;
};

// Help that was asked for is a success, the opposite of the usage errors above: exit code 0, the
// text on standard output and nothing on standard error.
class HostHelp : public ::testing::TestWithParam<HelpCase> {};

TEST_P(HostHelp, PrintsUsageAndSucceeds) {
    ScratchDir dir;
    for (const char* option : {"--help", "-h"}) {
        const HostRun run = RunHost(GetParam().binary, option);
        EXPECT_EQ(run.exitCode, 0);
        // Comparing with 0u means that the output has to begin with 'Usage: ', not merely contain
        // it somewhere, so a banner or a warning printed in front would fail the test.
        EXPECT_EQ(run.out.rfind("Usage: ", 0), 0u) << run.out;
        EXPECT_TRUE(run.err.empty()) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostHelp,
                         ::testing::Values(HelpCase{"Inspect", INSPECT_BIN}, HelpCase{"Train", TRAIN_BIN},
                                           HelpCase{"Classify", CLASSIFY_BIN},
                                           HelpCase{"MakeSamples", MAKE_SAMPLES_BIN},
                                           HelpCase{"ToSamples", TO_SAMPLES_BIN},
                                           HelpCase{"Calibrate", CALIBRATE_BIN}),
                         [](const ::testing::TestParamInfo<HelpCase>& info) { return std::string(info.param.name); });

// ---- vellumor-inspect: unusable files ---------------------------------------

struct FileCase {
    // Used as the end of the test's name, with the same limits on its characters as in UsageCase.
    const char* name;
    const char* features;   // content of features.txt
    const char* rule;       // content of rule.txt
    // Placed after kConfiguration and a blank, so a case gives the pitch, the threshold and the
    // image or list, and leaves the two configuration files to the fixture.
    const char* arguments;  // after the configuration options
    const char* expected;   // part of the message on standard error
};

// Here the command line is well formed and the fault lies in a file's content or existence, which
// is why the expected exit code is 1 and not 2.
class InspectHostFileErrors : public ::testing::TestWithParam<FileCase> {};

TEST_P(InspectHostFileErrors, ExitWithOneAndNameTheFile) {
    ScratchDir dir;
    dir.write("features.txt", GetParam().features);
    dir.write("rule.txt", GetParam().rule);
    // A text under an image's name: the host has to judge the content, since the ending .png would
    // let it through. panel.png is a good image, so cases about the features or the rule can fail
    // for no other reason.
    dir.write("notes.png", "this is text, not an image\n");
    dir.write("empty.txt", "");
    WritePanel("panel.png", true);
    const HostRun run = RunHost(INSPECT_BIN, std::string(kConfiguration) + " " + GetParam().arguments);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(GetParam().expected), std::string::npos) << run.err;
}

// DirectoryAsImage passes '.', the scratch directory itself. RuleKeyTwice still has five lines,
// but Feature stands in the place of Condition, so counting lines would not reveal it and the
// missing key must be named. RuleUnknownCondition leaves out the M_ prefix. PitchTooLarge asks for
// 33 on a panel of 96 pixels, three of which would take 99.
INSTANTIATE_TEST_SUITE_P(
    Files, InspectHostFileErrors,
    ::testing::Values(
        FileCase{"MissingImage", kFeatures, kRule, "--pitch 16 --threshold 20 gone.png", "image \"gone.png\" does not exist"},
        FileCase{"TextAsImage", kFeatures, kRule, "--pitch 16 --threshold 20 notes.png", "image \"notes.png\" is not an image file"},
        FileCase{"DirectoryAsImage", kFeatures, kRule, "--pitch 16 --threshold 20 .", "image \".\" is a directory"},
        FileCase{"MissingList", kFeatures, kRule, "--pitch 16 --threshold 20 --list gone.txt", "image list file \"gone.txt\" does not exist"},
        FileCase{"EmptyList", kFeatures, kRule, "--pitch 16 --threshold 20 --list empty.txt", "\"empty.txt\" names no image"},
        FileCase{"LowerCaseFeature", "M_AREA\nm_perimeter\n", kRule, "--pitch 16 --threshold 20 panel.png",
                 "\"m_perimeter\" is not a known feature name"},
        FileCase{"EmptyFeatureList", "", kRule, "--pitch 16 --threshold 20 panel.png", "names no feature"},
        FileCase{"RuleWithBlanks", kFeatures, "Operation = M_INCLUDE\nFeature=M_AREA\n", "--pitch 16 --threshold 20 panel.png",
                 "must hold the five entries"},
        FileCase{"RuleUnknownCondition", kFeatures,
                 "Operation=M_INCLUDE\nFeature=M_AREA\nCondition=GREATER\nCondLow=8\nCondHigh=M_NULL\n",
                 "--pitch 16 --threshold 20 panel.png", "\"GREATER\" is not a known value for Condition"},
        FileCase{"RuleKeyTwice", kFeatures,
                 "Operation=M_INCLUDE\nFeature=M_AREA\nFeature=M_AREA\nCondLow=8\nCondHigh=M_NULL\n",
                 "--pitch 16 --threshold 20 panel.png", "has no Condition= entry"},
        FileCase{"PitchTooLarge", kFeatures, kRule, "--pitch 33 --threshold 20 panel.png", "pitch 33 does not fit image"}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// The parameterized test writes features.txt for each of its cases, so a missing feature file
// needs a test of its own. The shared suite name does no harm: GoogleTest registers the
// instantiated cases as Files/InspectHostFileErrors. The image a.png is missing too, and the
// message still has to be about the feature list.
TEST(InspectHostFileErrors, MissingFeatureFileIsNamed) {
    ScratchDir dir;
    dir.write("rule.txt", kRule);
    const HostRun run = RunHost(INSPECT_BIN, "--features nowhere.txt --rule rule.txt --pitch 16 --threshold 20 a.png");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("feature list file \"nowhere.txt\" does not exist"), std::string::npos) << run.err;
}

// ---- vellumor-inspect: results ----------------------------------------------

TEST(InspectHostResults, ImageWithoutBlobDoesNotRepeatThePreviousValues) {
    // The library keeps the last values when a run finds no blob; the host must not print them again.
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    // The order matters: the image with the spot comes first in the list, so there are values left
    // over from it when the clean one is analysed. With the images swapped the test could not
    // notice a repeated row.
    WritePanel("spot.png", true);
    WritePanel("clean.png", false);
    dir.write("list.txt", "spot.png clean.png\n");
    const std::string options = std::string(kConfiguration) + " --pitch 16 --threshold 20 --list list.txt --csv";
    const HostRun perBlob = RunHost(INSPECT_BIN, options);
    ASSERT_EQ(perBlob.exitCode, 0) << perBlob.err;
    // The whole output is compared, settings record included. An image without a blob gets blob
    // number 0 and empty feature fields but still shows its threshold; the comma at the end of a
    // row opens the empty warning column.
    EXPECT_EQ(perBlob.out, Record("direction=x pitch=16 threshold=20 region=none mask=none features=features.txt "
                                  "rule=rule.txt") +
                               "image,blob,M_AREA,M_MEAN_PIXEL,threshold,warning\nspot.png,1,16,200,20,\n"
                               "clean.png,0,,,20,\n");
    // With --first-blob the second column is called blobs and holds a count instead of a running
    // number. For one blob both read 1, so the header is what tells the two layouts apart here;
    // the next test has an image where the figures differ.
    const HostRun firstBlob = RunHost(INSPECT_BIN, options + " --first-blob");
    ASSERT_EQ(firstBlob.exitCode, 0) << firstBlob.err;
    EXPECT_EQ(WithoutRecord(firstBlob.out),
              "image,blobs,M_AREA,M_MEAN_PIXEL,threshold,warning\nspot.png,1,16,200,20,\nclean.png,0,,,20,\n");
}

TEST(InspectHostResults, EveryKeptBlobGetsItsOwnRowInRasterOrder) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    // Three spots between the cells: the lowest one starts furthest left, the top one is blob 1.
    // The 2 x 2 spot is too small for the rule.
    WritePanel("three.png", {cv::Rect(62, 13, 3, 3), cv::Rect(45, 29, 4, 4), cv::Rect(13, 77, 5, 4),
                             cv::Rect(78, 45, 2, 2)});
    WritePanel("clean.png", false);
    dir.write("list.txt", "three.png clean.png\n");
    const std::string options = std::string(kConfiguration) + " --pitch 16 --threshold 20 --list list.txt";
    const HostRun csv = RunHost(INSPECT_BIN, options + " --csv");
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    // The numbers follow the top rows 13, 29 and 77, giving the areas 3 x 3 = 9, 4 x 4 = 16 and 5
    // x 4 = 20. The spot at 78,45 has 4 pixels and is dropped without using up a number, although
    // it lies above the third one.
    EXPECT_EQ(WithoutRecord(csv.out), "image,blob,M_AREA,M_MEAN_PIXEL,threshold,warning\nthree.png,1,9,200,20,\n"
                                      "three.png,2,16,200,20,\nthree.png,3,20,200,20,\nclean.png,0,,,20,\n");
    const HostRun table = RunHost(INSPECT_BIN, options);
    ASSERT_EQ(table.exitCode, 0) << table.err;
    // Without --csv the output is an aligned table. It has no settings record in front, and a dash
    // stands where the CSV leaves a field empty. The comparison is exact, so a change in a
    // column's width shows up here.
    EXPECT_EQ(table.out, "image      blob  M_AREA  M_MEAN_PIXEL  threshold  warning\n"
                         "three.png     1       9           200         20        -\n"
                         "three.png     2      16           200         20        -\n"
                         "three.png     3      20           200         20        -\n"
                         "clean.png     0       -             -         20        -\n");
    const HostRun first = RunHost(INSPECT_BIN, options + " --first-blob --csv");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // The count is 3, while the values are those of blob 1, the topmost with 9 pixels. The clean
    // image has count 0 and no values.
    EXPECT_EQ(WithoutRecord(first.out),
              "image,blobs,M_AREA,M_MEAN_PIXEL,threshold,warning\nthree.png,3,9,200,20,\nclean.png,0,,,20,\n");
}

TEST(InspectHostResults, ResultsNeverOverwriteTheInputImage) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    WritePanel("spot.bmp", true);
    WritePanel("spot.png", true);
    // The bytes are taken before the runs and compared afterwards, so the inputs must be untouched
    // and not merely still readable as images.
    const std::string bmpBefore = ScratchDir::read("spot.bmp");
    const std::string pngBefore = ScratchDir::read("spot.png");
    // The two options collide with different inputs: --save writes the image's name with .bmp and
    // --overlay writes it with .png. With '.' as the folder, each result would land on the input
    // of the same ending. The refusal has exit code 1, since the command line itself is in order.
    for (const char* arguments : {" --pitch 16 --threshold 20 --save . spot.bmp", " --pitch 16 --threshold 20 --overlay . spot.png"}) {
        const HostRun run = RunHost(INSPECT_BIN, std::string(kConfiguration) + arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("would be overwritten by its own result"), std::string::npos) << run.err;
    }
    EXPECT_EQ(ScratchDir::read("spot.bmp"), bmpBefore);
    EXPECT_EQ(ScratchDir::read("spot.png"), pngBefore);
}

TEST(InspectHostResults, ListNamesAreTakenFromTheListsFolder) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    std::filesystem::create_directories("panels/sub");
    WritePanel("panels/sub/spot.png", true);
    // The list lies in panels while the host runs one folder above, so 'sub/spot.png' resolves
    // only when taken from the list's own folder. The error message is expected to show the joined
    // path.
    dir.write("panels/list.txt", "sub/spot.png sub/gone.png\n");
    const HostRun run = RunHost(INSPECT_BIN, std::string(kConfiguration) + " --pitch 16 --threshold 20 --list panels/list.txt");
    EXPECT_EQ(run.exitCode, 1);
    // The image that exists still gets its row although another entry of the list fails. The
    // failure then shows in the exit code and in the closing count '1 of 2'.
    EXPECT_NE(run.out.find("sub/spot.png"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("\"panels/sub/gone.png\" does not exist"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("1 of 2 images could not be analysed"), std::string::npos) << run.err;
}

TEST(InspectHostResults, SeveralImagesGiveTheRowsOfTheListOfThem) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    WritePanel("clean.png", false);
    WritePanel("spot.png", true);
    // spot.png stands in the list twice on purpose: duplicates must give a row per entry, in the
    // order given, with the clean image between them.
    dir.write("list.txt", "spot.png clean.png spot.png\n");
    const std::string options = std::string(kConfiguration) + " --pitch 16 --threshold 20 --csv";
    const HostRun listed = RunHost(INSPECT_BIN, options + " --list list.txt");
    const HostRun named = RunHost(INSPECT_BIN, options + " spot.png clean.png spot.png");
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(named.exitCode, 0) << named.err;
    // The complete outputs are compared, so the settings record has to be the same however the
    // images were named on the command line.
    EXPECT_EQ(named.out, listed.out);
    EXPECT_NE(named.out.find("clean.png,0,"), std::string::npos) << named.out;
    // Both ways of naming images at once is a usage error, although the files exist and could be
    // analysed.
    const HostRun both = RunHost(INSPECT_BIN, options + " --list list.txt spot.png");
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_NE(both.err.find("give IMAGE... or --list LIST (one of them)"), std::string::npos) << both.err;
}

TEST(InspectHostResults, SaveAndOverlayWriteOneFileEachPerImage) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    WritePanel("spot.png", true);
    const HostRun run = RunHost(INSPECT_BIN, std::string(kConfiguration) +
                                             " --pitch 16 --threshold 20 --save saved --overlay shown spot.png");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const cv::Mat analysed = cv::imread("saved/spot.bmp", cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(analysed.empty());
    // The saved image is black except for the kept blob, so the count of non-zero pixels equals
    // the blob's area of 4 x 4. The cells of the grid are gone, since the comparison along the
    // pitch cancels them.
    EXPECT_EQ(cv::countNonZero(analysed), 16);
    const cv::Mat overlay = cv::imread("shown/spot.png", cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(overlay.empty());
    // The input is a grey image with one channel. The overlay needs three for its coloured
    // outlines, and IMREAD_UNCHANGED keeps imread from converting the channels itself.
    EXPECT_EQ(overlay.channels(), 3);
}

/* Width and height from the header of a PNG file. */
cv::Size PngSize(const std::string& file) {
    const std::string png = ScratchDir::read(file);
    // The size fields end at byte 24. A missing or shorter file gives the size 0 x 0, which fails
    // the callers' checks without reading past the end of the string.
    if (png.size() < 24) return {};
    auto field = [&](std::size_t at) {
        // PNG stores the size with the highest byte first. The casts matter for bytes of 128 and
        // above: a width of 384 is stored as 0, 0, 1, 128, which gives 256 + 128, whereas a signed
        // char would turn 128 into -128 and make the result negative.
        return static_cast<int>((static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
                                (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]));
    };
    // An 8-byte signature is followed by the header chunk's length and type of 4 bytes each, so
    // the width begins at 16 and the height at 20. Reading them here avoids decoding the picture,
    // which may be very large.
    return {field(16), field(20)};
}

// The outlines once came from the outer contours of the saved image, so a blob in another blob's
// hole had none, their count differed from the rows and the host exited 1 with the rows printed.
TEST(InspectHostResults, BlobInsideAnotherBlobsHoleGetsItsOwnOutline) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    // A bright 24 x 24 square with a dark 16 x 16 hole gives a ring of 576 - 256 = 320 pixels, and
    // the 4 x 4 dot inside the hole adds a blob of 16. The ring's top row is 5 and the dot's is
    // 15, so the ring is blob 1.
    cv::Mat image(40, 40, CV_8UC1, cv::Scalar(50));
    image(cv::Rect(5, 5, 24, 24)).setTo(250);
    image(cv::Rect(9, 9, 16, 16)).setTo(50);
    image(cv::Rect(15, 15, 4, 4)).setTo(250);
    cv::imwrite("ring.png", image);
    // With --no-compare the grey values themselves are measured against the threshold, so no pitch
    // is given and the mean is the painted 250, not a difference.
    const HostRun run = RunHost(INSPECT_BIN, std::string(kConfiguration) +
                                             " --no-compare --threshold 200 --csv --overlay shown ring.png");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(WithoutRecord(run.out),
              "image,blob,M_AREA,M_MEAN_PIXEL,threshold,warning\nring.png,1,320,250,200,\nring.png,2,16,250,200,\n");
    const cv::Mat overlay = cv::imread("shown/ring.png", cv::IMREAD_COLOR);
    ASSERT_EQ(overlay.size(), cv::Size(400, 400));  // enlarged 10 times
    // The dot's outline, in the colour of the blobs after the first, runs through its pixel centres.
    EXPECT_EQ(overlay.at<cv::Vec3b>(155, 155), cv::Vec3b(0, 200, 255));
    EXPECT_EQ(overlay.at<cv::Vec3b>(185, 185), cv::Vec3b(0, 200, 255));
    EXPECT_EQ(overlay.at<cv::Vec3b>(55, 55), cv::Vec3b(0, 0, 255));  // the ring's, in red
}

TEST(InspectHostResults, OverlayOfANarrowImageStaysWithinItsPixelBudget) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    // One pixel wide and 20000 high: a factor chosen from the width alone would make an enormous
    // picture. The blob is 20 pixels long, and its row must come out as usual.
    cv::Mat image(20000, 1, CV_8UC1, cv::Scalar(50));
    image(cv::Rect(0, 100, 1, 20)).setTo(250);
    cv::imwrite("narrow.png", image);
    const HostRun run = RunHost(INSPECT_BIN, std::string(kConfiguration) +
                                             " --no-compare --threshold 200 --csv --overlay shown narrow.png");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(WithoutRecord(run.out), "image,blob,M_AREA,M_MEAN_PIXEL,threshold,warning\nnarrow.png,1,20,250,200,\n");
    const cv::Size size = PngSize("shown/narrow.png");
    EXPECT_GT(size.width, 1);
    // The limit of 2 to the power of 24 is 16777216 pixels. Enlarged by s the image has 20000 s s
    // pixels, so s can be 28 at the most. The product is formed as a double, since an overlay that
    // broke the limit badly, say 400 x 8000000, would not fit an int.
    EXPECT_LE(static_cast<double>(size.width) * size.height, double(1 << 24));
    // Equal enlargement along both axes. Together with the check for a width above 1 it demands
    // that the image was really enlarged and its shape kept.
    EXPECT_EQ(size.height, 20000 * size.width);
}

TEST(InspectHostResults, OverlayReplacesALinkPlantedInItsFolderInsteadOfWritingThrough) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    WritePanel("spot.png", true);
    dir.write("elsewhere.txt", "not to be touched\n");
    std::filesystem::create_directory("shown");
    // The target of a relative link is resolved from the folder the link lies in, hence the '../'
    // to reach elsewhere.txt in the scratch directory.
    std::filesystem::create_symlink("../elsewhere.txt", "shown/spot.png");
    const HostRun run = RunHost(INSPECT_BIN, std::string(kConfiguration) + " --pitch 16 --threshold 20 --overlay shown spot.png");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ScratchDir::read("elsewhere.txt"), "not to be touched\n");
    // Three checks belong together: the link's target is unchanged, the name is no longer a link,
    // and what stands there has the overlay's size, 96 x 4 = 384 on both sides. The first alone
    // would also hold if no overlay had been written.
    EXPECT_FALSE(std::filesystem::is_symlink("shown/spot.png"));
    EXPECT_EQ(PngSize("shown/spot.png"), cv::Size(384, 384));
}

TEST(InspectHostJobs, EveryJobCountGivesTheRowsErrorsAndFilesOfOneJob) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    // Images with 0 to 3 kept blobs (each spot in a row of cells of its own, so that the comparison
    // along X keeps it whole) that give different rows, and two that fail: one missing, one not an image.
    std::string list;
    for (int i = 0; i < 24; ++i) {
        std::vector<cv::Rect> spots;
        // Image i gets i % 4 spots in the gaps between the cells. For i = 23 there are three, with
        // the column numbers 23 % 5 = 3, 25 % 5 = 0 and 27 % 5 = 2, so they start at x = 61, 13
        // and 45. Their areas are 9, 12 and 15, above the rule's limit of 8.
        for (int s = 0; s < i % 4; ++s) spots.emplace_back(13 + 16 * ((i + 2 * s) % 5), 13 + 16 * s, 3 + s, 3);
        const std::string name = "panel" + std::to_string(i) + ".png";
        WritePanel(name, spots);
        // The two failing names are placed in the middle of the list, after panel7 and panel15, so
        // that with several workers errors and rows arise interleaved and have to be put back into
        // list order. They raise the 24 panels to 26 entries.
        list += name + (i == 7 ? " gone.png" : "") + (i == 15 ? " text.png" : "") + "\n";
    }
    dir.write("text.png", "not an image\n");
    dir.write("list.txt", list);
    const std::string options = std::string(kConfiguration) + " --pitch 16 --threshold 20 --list list.txt --csv";
    // A sample with no blob, with two and with three, taken from the start, the early part and the
    // end of the list.
    const std::vector<std::string> outputs = {"panel0.png", "panel6.png", "panel23.png"};

    std::filesystem::create_directory("jobs1");
    // The run with one job is the reference for the others. Its own results are checked first,
    // because otherwise equal but wrong outputs would pass: the last panel must have a row for its
    // third blob although two images before it failed.
    const HostRun one = RunHost(INSPECT_BIN, options + " --jobs 1 --overlay jobs1");
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_NE(one.err.find("2 of 26 images could not be analysed"), std::string::npos) << one.err;
    EXPECT_NE(one.out.find("panel23.png,3,"), std::string::npos) << one.out;
    for (const char* jobs : {"3", "8"}) {
        const std::string folder = std::string("jobs") + jobs;
        // Here the overlay folder does not exist beforehand; only jobs1 was made by the test. Exit
        // code, rows and messages must match the single job to the byte, whatever order the
        // workers finish in.
        const HostRun many = RunHost(INSPECT_BIN, options + " --jobs " + jobs + " --overlay " + folder);
        EXPECT_EQ(many.exitCode, one.exitCode) << jobs;
        EXPECT_EQ(many.out, one.out) << jobs;
        EXPECT_EQ(many.err, one.err) << jobs;
        // Each overlay is drawn from its own image's analysis, not from another worker's.
        for (const std::string& overlay : outputs) {
            const std::string drawn = ScratchDir::read(folder + "/" + overlay);
            // The check for content keeps two empty strings from counting as equal overlays.
            EXPECT_TRUE(!drawn.empty() && drawn == ScratchDir::read("jobs1/" + overlay)) << jobs << " " << overlay;
        }
    }
    // Without --jobs the host picks the number itself, and the rows must not depend on that
    // choice.
    const HostRun cores = RunHost(INSPECT_BIN, options);
    EXPECT_EQ(cores.out, one.out);
}

// ---- cindrel-train and cindrel-classify ---------------------------------------

const char kParameters[] =
    "NumInput=1\nNumHidden=3\nNumOutput=2\nLearnRate=0.500000\nMSE=0.050000\nepoch=2000\n"
    "EarlyStopFlag={}\nRetrainFlag=0\nMaxTrainInputNo=200\nGenerateMatlabMFile=1\n"
    "Normalize_Min=\nNormalize_Max=\nNNWeight=";

std::string Parameters(bool earlyStop) {
    std::string text = kParameters;
    // The placeholder is the one '{}' in the template, and its two characters give way to a single
    // digit. The template ends with 'NNWeight=' and no newline, so a test that appends an entry
    // has to start with a newline of its own.
    text.replace(text.find("{}"), 2, earlyStop ? "1" : "0");
    return text;
}

/* Twenty one-input samples: values below 5 are class 0, the others class 1. */
void WriteSeparableSamples(const ScratchDir& dir, const std::string& prefix) {
    std::string features;
    std::string labels;
    for (int i = 0; i < 20; ++i) {
        // i % 10 runs through 0 to 9 twice, so each class has ten samples. The totals of 10 in the
        // confusion matrix and '20 of 20' come from this.
        features += std::to_string(i % 10) + "\n";
        labels += (i % 10 < 5 ? "0\n" : "1\n");
    }
    dir.write(prefix + "_features.txt", features);
    dir.write(prefix + "_labels.txt", labels);
}

TEST(TrainHostErrors, EarlyStoppingWithoutValidationFilesIsRefused) {
    ScratchDir dir;
    dir.write("net.txt", Parameters(true));
    WriteSeparableSamples(dir, "train");
    // EarlyStopFlag is set in the parameter file, so the host can find out that two arguments are
    // lacking only after reading it. That makes it an exit with 1, not a usage error, since three
    // files are otherwise a valid call.
    const HostRun run = RunHost(TRAIN_BIN, "net.txt train_features.txt train_labels.txt");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("sets EarlyStopFlag=1: validation feature and label files are needed"), std::string::npos)
        << run.err;
}

TEST(TrainHostErrors, LabelOutsideTheOutputsIsRefused) {
    ScratchDir dir;
    dir.write("net.txt", Parameters(false));
    WriteSeparableSamples(dir, "train");
    // There are 20 labels for 20 samples, so the count is right and the last value is the single
    // fault: with NumOutput=2 the valid labels are 0 and 1.
    dir.write("bad_labels.txt", "0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 2\n");
    const HostRun run = RunHost(TRAIN_BIN, "net.txt train_features.txt bad_labels.txt");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("training label file \"bad_labels.txt\" holds the label 2"), std::string::npos) << run.err;
}

TEST(TrainHostErrors, MissingParameterFileIsNamed) {
    ScratchDir dir;
    const HostRun run = RunHost(TRAIN_BIN, "none.txt f.txt l.txt");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("parameter file \"none.txt\" does not exist"), std::string::npos) << run.err;
}

TEST(ClassifyHostErrors, UntrainedParameterFileIsRefused) {
    ScratchDir dir;
    dir.write("net.txt", Parameters(false));
    WriteSeparableSamples(dir, "test");
    // The template has no weights. A network of 1 input, 3 hidden cells and 2 outputs needs 1 x 3
    // + 3 x 2 weights and one threshold for each of its 5 cells, together the 14 values in the
    // message.
    const HostRun run = RunHost(CLASSIFY_BIN, "net.txt test_features.txt");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("holds no trained network (NNWeight has 0 of 14 values)"), std::string::npos) << run.err;
}

TEST(TrainAndClassifyHosts, SeparableClassesAreLearntAndCountedInTheMatrix) {
    ScratchDir dir;
    dir.write("net.txt", Parameters(true));
    WriteSeparableSamples(dir, "train");
    WriteSeparableSamples(dir, "valid");
    const HostRun trained =
        RunHost(TRAIN_BIN, "--plot curves.png net.txt train_features.txt train_labels.txt valid_features.txt valid_labels.txt");
    ASSERT_EQ(trained.exitCode, 0) << trained.err;
    EXPECT_NE(trained.out.find("Train returned 1"), std::string::npos) << trained.out;
    EXPECT_FALSE(cv::imread("curves.png").empty());

    const HostRun classified = RunHost(CLASSIFY_BIN, "--classes low,high net.txt train_features.txt train_labels.txt");
    ASSERT_EQ(classified.exitCode, 0) << classified.err;
    EXPECT_NE(classified.out.find("recognition rate: 1.0000 (20 of 20 correct)"), std::string::npos) << classified.out;
    // A row of the matrix is a true class: its counts per answer, then its total. The names given
    // with --classes label the rows in the order of the outputs, so low is class 0.
    EXPECT_NE(classified.out.find("low                 10     0     10\n"), std::string::npos) << classified.out;
    EXPECT_NE(classified.out.find("high                 0    10     10\n"), std::string::npos) << classified.out;
}

TEST(ClassifyHostErrors, ClassNamesMustMatchTheOutputs) {
    ScratchDir dir;
    dir.write("net.txt", Parameters(false));
    WriteSeparableSamples(dir, "train");
    // Training comes first because an untrained file would be refused for its missing weights, and
    // the mismatch between three names and two outputs would not be reached.
    ASSERT_EQ(RunHost(TRAIN_BIN, "net.txt train_features.txt train_labels.txt").exitCode, 0);
    const HostRun run = RunHost(CLASSIFY_BIN, "--classes a,b,c net.txt train_features.txt");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("--classes names 3 classes, but the network has 2 outputs"), std::string::npos) << run.err;
}

TEST(ClassifyHostReject, LevelTurnsUnsureAnswersIntoUnknownAndZeroChangesNothing) {
    ScratchDir dir;
    dir.write("net.txt", Parameters(false));
    WriteSeparableSamples(dir, "train");
    ASSERT_EQ(RunHost(TRAIN_BIN, "net.txt train_features.txt train_labels.txt").exitCode, 0);
    ASSERT_EQ(RunHost(CLASSIFY_BIN, "net.txt train_features.txt").exitCode, 0);
    // Read at once, since the following runs write their answers to the same result.txt. This copy
    // is what a level of 0 has to reproduce.
    const std::string plain = ScratchDir::read("result.txt");

    const HostRun none = RunHost(CLASSIFY_BIN, "--reject 0 net.txt train_features.txt train_labels.txt");
    ASSERT_EQ(none.exitCode, 0) << none.err;
    EXPECT_EQ(ScratchDir::read("result.txt"), plain);
    EXPECT_NE(none.out.find("rejected: 0 of 20 vectors (top output below 0.00)"), std::string::npos) << none.out;
    EXPECT_EQ(none.out.find("  unknown"), std::string::npos) << none.out; // no such column or count

    // A sigmoid output never reaches 1: every answer is refused.
    const HostRun all = RunHost(CLASSIFY_BIN, "--reject 1 --classes low,high net.txt train_features.txt train_labels.txt");
    ASSERT_EQ(all.exitCode, 0) << all.err;
    std::string rejected;
    // A refused vector is written as -1, one line for each sample, so the result keeps its 20
    // lines and still matches the feature file line by line.
    for (int i = 0; i < 20; ++i) rejected += "-1\n";
    EXPECT_EQ(ScratchDir::read("result.txt"), rejected);
    EXPECT_NE(all.out.find("rejected: 20 of 20 vectors"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("recognition rate: 0.0000 (0 of 20 correct)"), std::string::npos) << all.out;
    // Refusals turn up in a column of their own between the answers and the total: no low, no
    // high, 10 unknown, 10 in all. They count as not correct, which brings the recognition rate
    // down to 0.
    EXPECT_NE(all.out.find("low                  0     0       10     10\n"), std::string::npos) << all.out;
}

TEST(ClassifyHostReject, LevelOutsideZeroToOneIsAUsageError) {
    ScratchDir dir;
    // The list covers a level above the range, one below it, plain text, nan and a number followed
    // by text. nan needs its own attention, since comparing it with 0 or 1 is false either way,
    // and '0.5x' passes a parser that stops at the first odd character. The files named do not
    // exist, so the level must be judged first.
    for (const char* level : {"1.5", "-0.1", "abc", "nan", "0.5x"}) {
        const HostRun run = RunHost(CLASSIFY_BIN, std::string("--reject ") + level + " net.txt f.txt");
        EXPECT_EQ(run.exitCode, 2) << level;
        EXPECT_NE(run.err.find(std::string("--reject needs a level from 0 to 1, not \"") + level + "\""), std::string::npos)
            << run.err;
    }
}

// ---- vellumor-inspect --group and --verdict ------------------------------------

/* A grid panel with a defect broken into three 3 x 3 pieces 2 pixels apart (one above the other,
   across the scan axis) and a lone spot; its truth gives the two defects' boxes. */
void WriteBrokenDefectPanel(const ScratchDir& dir) {
    // The pieces cover the rows 36 to 38, 41 to 43 and 46 to 48, so two empty rows lie between
    // neighbours. Their common box begins at row 36 and is 13 high, as the first truth line says.
    // The first two pieces and the lone spot lie inside cells and the third in a gap below one,
    // which gives them different contrast.
    WritePanel("broken.png", {cv::Rect(40, 36, 3, 3), cv::Rect(40, 41, 3, 3), cv::Rect(40, 46, 3, 3),
                              cv::Rect(70, 70, 4, 4)});
    WritePanel("clean.png", false);
    dir.write("images.txt", "broken.png clean.png\n");
    // The four box features are needed when the CSV is passed on to vellumor-to-samples, which
    // matches rows to the truth by their boxes. They also show whether grouping joins the boxes of
    // the pieces.
    dir.write("features.txt", "M_AREA\nM_MEAN_PIXEL\nM_BOX_X_MIN\nM_BOX_Y_MIN\nM_BOX_X_MAX\nM_BOX_Y_MAX\n");
    dir.write("rule.txt", kRule);
    dir.write("truth.txt", "broken.png 1 40 36 3 13\nbroken.png 0 70 70 4 4\n");
}

// A complete argument string, not an addition to kConfiguration. The threshold of 60 lies below
// both contrasts of the pieces, 100 inside a cell and 200 in a gap.
const char kPanelOptions[] = "--features features.txt --rule rule.txt --pitch 16 --threshold 60 --csv --list images.txt";

TEST(InspectHostDefects, GroupGivesOneRowPerTrueDefectThatToSamplesMatches) {
    ScratchDir dir;
    WriteBrokenDefectPanel(dir);
    const HostRun blobs = RunHost(INSPECT_BIN, kPanelOptions);
    ASSERT_EQ(blobs.exitCode, 0) << blobs.err;
    EXPECT_EQ(std::count(blobs.out.begin(), blobs.out.end(), '\n'), 1 + 1 + 4 + 1) << blobs.out;  // record, header

    const HostRun defects = RunHost(INSPECT_BIN, std::string(kPanelOptions) + " --group 2");
    ASSERT_EQ(defects.exitCode, 0) << defects.err;
    // Saved as printed, settings record included, so the matching below also shows that
    // vellumor-to-samples accepts a CSV that opens with this record.
    dir.write("defects.csv", defects.out);
    // The grouped defect has the area 3 x 9 = 27 and the mean over its pixels, (100 + 100 + 200) /
    // 3 = 133. Its box runs from row 36 of the first piece to row 48 of the last. For the clean
    // image the defect number and the piece count are both 0.
    EXPECT_EQ(WithoutRecord(defects.out),
              "image,defect,pieces,M_AREA,M_MEAN_PIXEL,M_BOX_X_MIN,M_BOX_Y_MIN,M_BOX_X_MAX,M_BOX_Y_MAX,threshold,warning\n"
              "broken.png,1,3,27,133,40,36,42,48,60,\n"
              "broken.png,2,1,16,100,70,70,73,73,60,\n"
              "clean.png,0,0,,,,,,,60,\n");
    // A gap of 2 is beyond a distance of 1.9.
    const HostRun apart = RunHost(INSPECT_BIN, std::string(kPanelOptions) + " --group 1.9");
    EXPECT_NE(apart.out.find("broken.png,4,1,"), std::string::npos) << apart.out;

    const HostRun matched = RunHost(TO_SAMPLES_BIN, "--truth truth.txt --out sets defects.csv");
    ASSERT_EQ(matched.exitCode, 0) << matched.err;
    // With the pieces joined, rows and truth agree one to one. Ungrouped pieces would show up here
    // as further pieces of a defect already found.
    EXPECT_NE(matched.out.find("2 found, 0 missed"), std::string::npos) << matched.out;
    EXPECT_NE(matched.out.find("defect rows: 2 (grouped blobs), 0 false detections, 0 further pieces"), std::string::npos)
        << matched.out;
}

TEST(InspectHostDefects, OverlayNumbersTheDefectsAsTheCsvDoes) {
    ScratchDir dir;
    WriteBrokenDefectPanel(dir);
    const HostRun run = RunHost(INSPECT_BIN, std::string(kPanelOptions) + " --group 2 --overlay shown");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const cv::Mat overlay = cv::imread("shown/broken.png", cv::IMREAD_COLOR);
    ASSERT_EQ(overlay.size(), cv::Size(384, 384));  // enlarged 4 times; a pixel's centre is at 4 p + 2
    // OpenCV's at takes the row before the column, so the lambda swaps the two and moves to the
    // pixel's centre. Pixel 40,36 is read at column 162 and row 146.
    const auto at = [&](int x, int y) { return overlay.at<cv::Vec3b>(4 * y + 2, 4 * x + 2); };
    // Every piece of defect 1 in the first row's colour, the lone spot (defect 2) in the others'.
    for (const int top : {36, 41, 46}) EXPECT_EQ(at(40, top), cv::Vec3b(0, 0, 255)) << top;
    EXPECT_EQ(at(70, 70), cv::Vec3b(0, 200, 255));
    // One number per defect: none between the pieces, where the later pieces' numbers stood.
    for (int y = 4 * 39; y < 4 * 41; ++y) {
        for (int x = 4 * 40; x < 4 * 43; ++x) {
            const cv::Vec3b pixel = overlay.at<cv::Vec3b>(y, x);
            EXPECT_TRUE(pixel[0] == pixel[1] && pixel[1] == pixel[2]) << x << "," << y;
        }
    }
}

TEST(InspectHostDefects, VerdictFileDecidesEachImageAndSummarises) {
    ScratchDir dir;
    WriteBrokenDefectPanel(dir);
    dir.write("verdict.txt", "# large defects only\nNG if M_AREA>20\nOK if any defect\n");
    const HostRun run = RunHost(INSPECT_BIN, std::string(kPanelOptions) + " --group 2 --verdict verdict.txt");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(",M_BOX_Y_MAX,threshold,warning,verdict,decided_by\n"), std::string::npos) << run.out;
    // The verdict belongs to the image and not to the row: defect 2 has 16 pixels and does not
    // meet the limit of 20 itself, but it carries the NG that defect 1 with 27 pixels brought
    // about. A clean image matches no line and shows a dash.
    EXPECT_NE(run.out.find("broken.png,2,1,16,100,70,70,73,73,60,,NG,line 2\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("clean.png,0,0,,,,,,,60,,OK,-\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("summary: 2 images, 1 OK, 1 NG; 2 defects"), std::string::npos) << run.err;
    // The summary is written to summary.json in the current directory when no --summary is given,
    // with the count of images for the line that decided.
    const std::string json = ScratchDir::read("summary.json");
    EXPECT_NE(json.find("\"images\": 2,\n  \"ok\": 1,\n  \"ng\": 1,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"line 2\": 1"), std::string::npos) << json;

    // The second line differs from the first in one blank before '>', which the rule syntax does
    // not take. Standard output has to stay empty: the verdict file is read before a row or a
    // header is printed.
    dir.write("bad.txt", "NG if M_AREA>20\nNG if M_AREA >20\n");
    const HostRun bad = RunHost(INSPECT_BIN, std::string(kPanelOptions) + " --verdict bad.txt");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("verdict file \"bad.txt\", line 2: \"M_AREA\": expected a term"), std::string::npos) << bad.err;
    EXPECT_EQ(bad.out, "");
}

// ---- vellumor-to-samples ----------------------------------------------------

TEST(ToSamplesHost, SplitsEachClassByNameAndSkipsImagesWithoutBlob) {
    ScratchDir dir;
    std::string csv = "image,blobs,M_AREA\n";
    std::string truth = "# image class\n";
    for (int i = 0; i < 10; ++i) {
        const std::string name = "p" + std::to_string(i) + ".png";
        // A CSV with a blobs column has one row per image, so samples are matched by the image's
        // name and no box columns are needed. The areas 101 to 109 also serve as tags that tell
        // which image a feature line came from.
        csv += name + (i == 0 ? ",0,\n" : ",1," + std::to_string(100 + i) + "\n");
        truth += name + " " + std::to_string(i % 2) + " 0 0 1 1\n";
    }
    dir.write("found.csv", csv);
    dir.write("truth.txt", truth);
    const HostRun run = RunHost(TO_SAMPLES_BIN, "--truth truth.txt --out sets found.csv");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("1 of 10 images had no kept blob and were skipped"), std::string::npos) << run.out;
    // Class 0 is p0 p2 p4 p6 p8 (p0 without blob), class 1 p1 p3 p5 p7 p9: the 4th of each validates, the 5th tests.
    EXPECT_EQ(ScratchDir::read("sets/train_images.txt"), "p2.png\np4.png\np1.png\np3.png\np5.png\n");
    EXPECT_EQ(ScratchDir::read("sets/valid_images.txt"), "p6.png\np7.png\n");
    EXPECT_EQ(ScratchDir::read("sets/test_features.txt"), "108\n109\n");
    EXPECT_EQ(ScratchDir::read("sets/test_labels.txt"), "0\n1\n");
}

TEST(ToSamplesHost, MatchesBlobsToDefectsByBoxAndCountsFoundMissedAndFalse) {
    ScratchDir dir;
    // a.png: defect 1 (class 2) is hit by blobs 1 and 3 (3 overlaps more: the sample, 1 a piece);
    // defect 2 (class 0) is missed; blob 2 overlaps nothing. b.png: one defect, found by blob 1.
    // c.png keeps no blob: its defect is missed.
    dir.write("found.csv",
              "image,blob,M_AREA,M_BOX_X_MIN,M_BOX_Y_MIN,M_BOX_X_MAX,M_BOX_Y_MAX\n"
              "a.png,1,5,10,10,12,11\na.png,2,7,50,50,52,52\na.png,3,30,12,10,20,14\n"
              "b.png,1,9,0,0,2,2\nc.png,0,,,,,\n");
    dir.write("truth.txt", "a.png 2 10 10 10 5\na.png 0 30 30 4 4\nb.png 1 1 1 3 3\nc.png 3 5 5 2 2\n");
    const HostRun run = RunHost(TO_SAMPLES_BIN, "--truth truth.txt --out sets found.csv");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("defects: 4 in the truth of the 3 analysed images, 2 found, 2 missed"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("blobs: 4 kept, 1 false detections, 1 further pieces of found defects"), std::string::npos)
        << run.out;
    // Each class has one image, the first of its class: all train. Box columns are no features.
    EXPECT_EQ(ScratchDir::read("sets/train_features.txt"), "9\n30\n");
    EXPECT_EQ(ScratchDir::read("sets/train_labels.txt"), "1\n2\n");
    EXPECT_EQ(ScratchDir::read("sets/train_images.txt"), "b.png 1\na.png 3\n");
    // The boxes appear as corner and size: blob 3 with x 12 to 20 and y 10 to 14 becomes '12 10 9
    // 5'. Rows go image by image, first the defects, found or missed, then the further pieces,
    // then the false detections. A dash fills the blob number of a missed defect and the defect
    // fields of a false one.
    EXPECT_EQ(ScratchDir::read("sets/detections.txt"),
              "# result image defect class blob box_x box_y box_width box_height\n"
              "found a.png 1 2 3 12 10 9 5\nmissed a.png 2 0 - 30 30 4 4\n"
              "piece a.png 1 2 1 10 10 3 2\nfalse a.png - - 2 50 50 3 3\n"
              "found b.png 1 1 1 0 0 3 3\nmissed c.png 1 3 - 5 5 2 2\n");
}

TEST(ToSamplesHost, PerBlobCsvWithoutBoxColumnsIsRefused) {
    ScratchDir dir;
    // The column is called blob here, not blobs, so rows stand for single blobs and the image's
    // name no longer says which defect a row belongs to. Without boxes the host has to refuse
    // instead of guessing.
    dir.write("found.csv", "image,blob,M_AREA\na.png,1,5\n");
    dir.write("truth.txt", "a.png 2 10 10 10 5\n");
    const HostRun run = RunHost(TO_SAMPLES_BIN, "--truth truth.txt --out sets found.csv");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("needs the columns M_BOX_X_MIN, M_BOX_Y_MIN, M_BOX_X_MAX and M_BOX_Y_MAX"), std::string::npos)
        << run.err;
}

TEST(MakeSamplesHost, SeveralDefectsPerImageAreOfDifferentClassesAndApart) {
    ScratchDir dir;
    ASSERT_EQ(RunHost(MAKE_SAMPLES_BIN, "--out m --count 12 --defects 3").exitCode, 0);
    // Collects the truth by image, so that the defects of one image can be compared in pairs. The
    // map counts images that have a truth line, not the lines themselves.
    std::map<std::string, std::vector<std::pair<int, cv::Rect>>> defects;
    std::istringstream truth(ScratchDir::read("m/truth.txt"));
    for (std::string line; std::getline(truth, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        int label = 0;
        cv::Rect box;
        // The extraction fails for a line with fewer than six readable fields, and the assertion
        // then shows the line. Without it a half-read box would go on into the overlap checks.
        ASSERT_TRUE(fields >> name >> label >> box.x >> box.y >> box.width >> box.height) << line;
        defects[name].push_back({label, box});
    }
    // Twice the count of 12: the option counts the images of one set, and the run makes more than
    // one set, as the folders x16 and y12.5 in the next test show.
    ASSERT_EQ(defects.size(), 24u);
    std::size_t several = 0;
    for (const auto& [name, list] : defects) {
        ASSERT_LE(list.size(), 3u) << name;
        several += list.size() > 1 ? 1 : 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            for (std::size_t j = i + 1; j < list.size(); ++j) {
                EXPECT_NE(list[i].first, list[j].first) << name;
                // Intersecting two boxes that do not touch gives an empty rectangle with area 0.
                // Different classes and separate boxes keep a blob from fitting two defects of one
                // image.
                EXPECT_EQ((list[i].second & list[j].second).area(), 0) << name;
            }
        }
    }
    // Three is an upper limit for an image, not a promise, so the number of images with several
    // defects is checked as a whole. More than 6 of the 24 must have them, otherwise the pair
    // checks above would have had little to look at.
    EXPECT_GT(several, 6u);
}

TEST(MakeSamplesHost, SeedFixesTheImages) {
    ScratchDir dir;
    ASSERT_EQ(RunHost(MAKE_SAMPLES_BIN, "--out a --count 4 --seed 7").exitCode, 0);
    ASSERT_EQ(RunHost(MAKE_SAMPLES_BIN, "--out b --count 4 --seed 7").exitCode, 0);
    // Both the truth and the bytes of an image are compared, since the defects could repeat while
    // the noise in the pictures does not. The image checked is the last of the four, so a random
    // state that drifted along the way would show.
    EXPECT_EQ(ScratchDir::read("a/truth.txt"), ScratchDir::read("b/truth.txt"));
    EXPECT_EQ(ScratchDir::read("a/x16/x16-003.png"), ScratchDir::read("b/x16/x16-003.png"));
    EXPECT_EQ(ScratchDir::read("a/images-y12.5.txt"),
              "y12.5/y12.5-000.png\ny12.5/y12.5-001.png\ny12.5/y12.5-002.png\ny12.5/y12.5-003.png\n");
}

// ---- vellumor-calibrate and vellumor-inspect --config -------------------------

/* A 96 x 96 grid of 10 x 10 cells with the given pitches, camera noise of 2 grey levels drawn
   from the seed and, unless clean, a 4 x 4 spot. */
void WriteGrid(const std::string& file, int pitchX, int pitchY, unsigned seed, bool withSpot = false) {
    // The picture is built in floating point and rounded once at the end. Noise added to 8-bit
    // values would already be cut to whole numbers, and values beyond 0 or 255 are limited in the
    // conversion instead of wrapping round.
    cv::Mat image(96, 96, CV_32F, cv::Scalar(50));
    for (int y = 3; y < 96; y += pitchY) {
        for (int x = 3; x < 96; x += pitchX) {
            // Cells at the right or lower edge are clipped to the image. With a pitch of 12 the
            // last one begins at 87 and has 9 pixels left, not 10; without the clipping OpenCV
            // would throw.
            image(cv::Rect(x, y, std::min(10, 96 - x), std::min(10, 96 - y))).setTo(150);
        }
    }
    if (withSpot) image(cv::Rect(45, 45, 4, 4)).setTo(250);
    cv::Mat grain(image.size(), CV_32F);
    // A generator made from the seed for this call alone, so the same arguments give the same file
    // whatever ran before. Different seeds give reference images that share the grid but not the
    // noise.
    cv::RNG(seed).fill(grain, cv::RNG::NORMAL, 0.0, 2.0);
    image += grain;
    cv::Mat pixels;
    image.convertTo(pixels, CV_8U);
    cv::imwrite(file, pixels);
}

/* The lines of a text. */
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Cuts at each newline and drops the newline itself. Text after the last newline is left out,
    // so the number of lines equals the number of newlines, and an empty line counts as an empty
    // string.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

TEST(CalibrateHost, PrintsVerifiedSettingsThatInspectReadsFromTheFile) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    for (unsigned seed = 1; seed <= 4; ++seed) WriteGrid("ref" + std::to_string(seed) + ".png", 16, 16, seed);
    dir.write("refs.txt", "ref1.png ref2.png ref3.png ref4.png\n");
    const HostRun run = RunHost(CALIBRATE_BIN, std::string(kConfiguration) + " --list refs.txt --config cal.txt");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    // Three settings, the heading of the table, one line for each of the four references and the
    // command to run next make nine. The fixed indexes used below depend on this layout.
    ASSERT_EQ(lines.size(), 9u) << run.out;
    EXPECT_EQ(lines[0], "direction=x");
    EXPECT_EQ(lines[1], "pitch=16");
    ASSERT_EQ(lines[2].rfind("threshold=", 0), 0u);
    // The word 'threshold=' has 10 characters, so the number begins at index 10. Its value depends
    // on the noise and is checked by bounds: above 2, the noise's own spread, and far below the
    // contrast of 200 of a spot.
    const int threshold = std::stoi(lines[2].substr(10));
    EXPECT_GT(threshold, 2);
    EXPECT_LT(threshold, 40);
    // Each reference's own lowest clean threshold, at most the calibrated one, and no blob at it.
    EXPECT_EQ(lines[3], "# image, lowest clean threshold, blobs kept at threshold " + std::to_string(threshold));
    for (unsigned seed = 1; seed <= 4; ++seed) {
        const std::string prefix = "# ref" + std::to_string(seed) + ".png ";
        ASSERT_EQ(lines[3 + seed].rfind(prefix, 0), 0u) << lines[3 + seed];
        const std::string rest = lines[3 + seed].substr(prefix.size());
        // stoi reads the number up to the blank, which is the reference's own lowest clean
        // threshold. What follows the blank is the count of blobs at the common threshold and has
        // to be 0.
        EXPECT_LE(std::stoi(rest), threshold);
        EXPECT_EQ(rest.substr(rest.find(' ')), " 0");
    }
    EXPECT_EQ(lines[8], "vellumor-inspect --features features.txt --rule rule.txt --config cal.txt");
    // The file holds the three settings and not the table or the command, so it can be handed to
    // --config as it is.
    EXPECT_EQ(ScratchDir::read("cal.txt"), lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n");

    // The references keep no blob with the file's settings; a defect is found; options given
    // on the command line take precedence over the file.
    WriteGrid("spot.png", 16, 16, 9, true);
    dir.write("all.txt", "ref1.png ref2.png ref3.png ref4.png spot.png\n");
    const std::string inspect = std::string(kConfiguration) + " --config cal.txt --csv --list all.txt";
    const HostRun found = RunHost(INSPECT_BIN, inspect);
    ASSERT_EQ(found.exitCode, 0) << found.err;
    // Settings record, header, four references without a blob and the single row of spot.png make
    // seven lines. One false blob in a reference would give a further row only if it came in
    // addition to another, hence the separate check per reference below.
    EXPECT_EQ(Lines(found.out).size(), 7u) << found.out;
    EXPECT_EQ(Lines(found.out)[0], Lines(Record("direction=x pitch=16 threshold=" + std::to_string(threshold) +
                                                " region=none mask=none features=features.txt rule=rule.txt"))[0]);
    for (unsigned seed = 1; seed <= 4; ++seed) {
        EXPECT_NE(found.out.find("ref" + std::to_string(seed) + ".png,0,,," + std::to_string(threshold) + ",\n"),
                  std::string::npos) << found.out;
    }
    EXPECT_NE(found.out.find("spot.png,1,"), std::string::npos) << found.out;
    // The spot stands out by about 200 grey levels, so at 255 it is no longer found. The row shows
    // that the value given on the command line was used and not the one from cal.txt.
    const HostRun overridden = RunHost(INSPECT_BIN, inspect + " --threshold 255");
    ASSERT_EQ(overridden.exitCode, 0) << overridden.err;
    EXPECT_NE(overridden.out.find("spot.png,0,"), std::string::npos) << overridden.out;
    EXPECT_NE(overridden.out.find(",255,\n"), std::string::npos) << overridden.out;
}

TEST(CalibrateHost, CompareAutoWritesTheChosenComparisonThatInspectTakesFromTheFile) {
    // A grid repeating along both axes: both axes verify a lower threshold than X alone, so auto
    // keeps them; the file has the comparison's keys, each comparison tried is printed.
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    for (unsigned seed = 1; seed <= 4; ++seed) WriteGrid("ref" + std::to_string(seed) + ".png", 16, 16, seed);
    dir.write("refs.txt", "ref1.png ref2.png ref3.png ref4.png\n");
    const std::string calibrate = std::string(kConfiguration) + " --list refs.txt --config cal.txt";
    const HostRun plain = RunHost(CALIBRATE_BIN, calibrate);
    // Both runs write cal.txt, so this one has to come second: the file read below must hold the
    // automatic choice. The threshold of the plain run is taken from its standard output instead.
    const HostRun automatic = RunHost(CALIBRATE_BIN, calibrate + " --compare auto");
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(automatic.exitCode, 0) << automatic.err;
    const std::string file = ScratchDir::read("cal.txt");
    const std::vector<std::string> lines = Lines(file);
    ASSERT_GE(lines.size(), 3u);
    const int chosen = std::stoi(lines[2].substr(10));
    const int today = std::stoi(Lines(plain.out)[2].substr(10));
    // The point of trying other comparisons is a lower threshold that still leaves the references
    // clean. Equal thresholds would mean that the default had been kept.
    EXPECT_LT(chosen, today);
    // The default comparison is among those tried, and its threshold has to agree with what the
    // plain run found on the same references.
    EXPECT_NE(automatic.out.find("# comparison pitch 16 (the default comparison) : threshold " + std::to_string(today)),
              std::string::npos) << automatic.out;
    EXPECT_NE(file.find("combine=both\npitch2=16\n"), std::string::npos) << file;

    WriteGrid("spot.png", 16, 16, 9, true);
    dir.write("all.txt", "ref1.png ref2.png ref3.png ref4.png spot.png\n");
    const HostRun found = RunHost(INSPECT_BIN, std::string(kConfiguration) + " --config cal.txt --csv --list all.txt");
    ASSERT_EQ(found.exitCode, 0) << found.err;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        EXPECT_NE(found.out.find("ref" + std::to_string(seed) + ".png,0,,"), std::string::npos) << found.out;
    }
    EXPECT_NE(found.out.find("spot.png,1,"), std::string::npos) << found.out;
    // A word other than those the option knows is a usage error, even though the images and the
    // files are in order.
    EXPECT_EQ(RunHost(CALIBRATE_BIN, calibrate + " --compare best").exitCode, 2);
}

TEST(CalibrateHost, TakesTheAxisOfTheShorterPitchAndTheGivenOnes) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    // The pitch is 16 along X and 12 along Y, so the choice of axis is visible in both of the
    // first two lines. The two images differ in their noise alone.
    WriteGrid("a.png", 16, 12, 1);
    WriteGrid("b.png", 16, 12, 2);
    const HostRun found = RunHost(CALIBRATE_BIN, std::string(kConfiguration) + " a.png b.png");
    ASSERT_EQ(found.exitCode, 0) << found.err;
    EXPECT_EQ(found.out.substr(0, found.out.find("threshold=")), "direction=y\npitch=12\n");
    // Without --config no file is written, so the command line printed for the inspection carries
    // the settings themselves instead of a file name.
    EXPECT_NE(found.out.find("--direction y --pitch 12 --threshold "), std::string::npos) << found.out;
    // 32 is twice the grid's own pitch along X, at which the pattern also repeats. Given values
    // are used as they are and are not replaced by the shorter pitch the host would find.
    const HostRun given = RunHost(CALIBRATE_BIN, std::string(kConfiguration) + " --direction x --pitch 32 a.png b.png");
    ASSERT_EQ(given.exitCode, 0) << given.err;
    EXPECT_EQ(given.out.substr(0, given.out.find("threshold=")), "direction=x\npitch=32\n");
}

// One reference with a defect among good ones: refused, named, with the table of the references;
// accepted with --keep-outliers.
TEST(CalibrateHost, RefusesAnOutlierAndNamesIt) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    std::string names;
    for (unsigned seed = 1; seed <= 7; ++seed) {
        WriteGrid("ref" + std::to_string(seed) + ".png", 16, 16, seed);
        names += " ref" + std::to_string(seed) + ".png";
    }
    WriteGrid("spot.png", 16, 16, 8, true);
    // The spot keeps its blob up to a far higher threshold than the noise does. Taken as a
    // reference it would raise the common threshold until such defects pass, which is why the
    // seven good images are set against it.
    const HostRun refused = RunHost(CALIBRATE_BIN, std::string(kConfiguration) + names + " spot.png --config cal.txt");
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_TRUE(refused.out.empty()) << refused.out;
    EXPECT_NE(refused.err.find("the lowest clean threshold of \"spot.png\" lies far above"), std::string::npos) << refused.err;
    // On a refusal the table of the references goes to standard error, and standard output stays
    // empty. No file is left either, so a later inspection cannot pick up settings from a failed
    // calibration.
    EXPECT_NE(refused.err.find("# spot.png "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(" (outlier)"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists("cal.txt"));
    const HostRun kept = RunHost(CALIBRATE_BIN, std::string(kConfiguration) + names + " spot.png --keep-outliers");
    EXPECT_EQ(kept.exitCode, 0) << kept.err;
}

// A grid beside a dark strip that is not the pattern: calibrated with the strip masked, the file
// carries the mask and the region, and the inspection reads them and finds the defect.
TEST(CalibrateHost, RegionAndMaskGoThroughTheCalibrationFile) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    const auto framed = [](const std::string& file, unsigned seed, bool withSpot) {
        WriteGrid(file, 16, 16, seed, withSpot);
        cv::Mat grid = cv::imread(file, cv::IMREAD_GRAYSCALE);
        // The frame is 120 x 96: a strip of grey 20, 24 pixels wide, and the grid to its right.
        // The grid passes through its PNG file, which loses nothing, so the noise is that of
        // WriteGrid.
        cv::Mat frame(grid.rows, grid.cols + 24, CV_8UC1, cv::Scalar(20));
        grid.copyTo(frame(cv::Rect(24, 0, grid.cols, grid.rows)));
        cv::imwrite(file, frame);
    };
    for (unsigned seed = 1; seed <= 3; ++seed) framed("ref" + std::to_string(seed) + ".png", seed, false);
    framed("spot.png", 9, true);
    // 255 marks what is inspected and 0 what is left out, here the strip. The region given below
    // covers the whole frame, so the mask alone keeps the strip out.
    cv::Mat mask(96, 120, CV_8UC1, cv::Scalar(255));
    mask(cv::Rect(0, 0, 24, 96)).setTo(0);
    std::filesystem::create_directory("setup");
    cv::imwrite("setup/mask.png", mask);
    const HostRun taught = RunHost(CALIBRATE_BIN, std::string(kConfiguration) +
                                                      " --mask setup/mask.png --region 0,0,120,96 --direction x "
                                                      "--config setup/cal.txt ref1.png ref2.png ref3.png");
    ASSERT_EQ(taught.exitCode, 0) << taught.err;
    const std::string file = ScratchDir::read("setup/cal.txt");
    EXPECT_NE(file.find("pitch=16\n"), std::string::npos) << file;
    // The mask is written relative to the calibration file's folder: setup/mask.png on the command
    // line becomes mask.png in setup/cal.txt. The inspection joins the folder on again, as its
    // settings record shows, so the two files can be moved together.
    EXPECT_NE(file.find("region=0,0,120,96\nmask=mask.png\n"), std::string::npos) << file;
    const HostRun found = RunHost(INSPECT_BIN, std::string(kConfiguration) + " --config setup/cal.txt --csv spot.png");
    ASSERT_EQ(found.exitCode, 0) << found.err;
    EXPECT_NE(found.out.find(" region=0,0,120,96 mask=setup/mask.png "), std::string::npos) << found.out;
    EXPECT_NE(found.out.find("\nspot.png,1,"), std::string::npos) << found.out;
    // One pixel wider than the frame of 120. The option is well formed and replaces the file's
    // region; whether it fits can be told only with the image at hand, so the exit code is 1.
    const HostRun misfit = RunHost(INSPECT_BIN, std::string(kConfiguration) + " --config setup/cal.txt --region 0,0,121,96 spot.png");
    EXPECT_EQ(misfit.exitCode, 1);
    EXPECT_NE(misfit.err.find("the region or the mask does not fit image \"spot.png\""), std::string::npos) << misfit.err;
}

// On a clean, evenly lit grid the automatic threshold falls to 0 or below and everything becomes
// one blob: the host says so on standard error and in the warning column.
TEST(InspectHostResults, AnAutomaticThresholdAtOrBelowZeroIsAWarning) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    cv::Mat grid(96, 96, CV_8UC1, cv::Scalar(50));
    // Stripes over the full height without any noise: one pitch further the image is identical, so
    // the comparison leaves a flat picture. That is the input on which the automatic threshold
    // comes out at -5.
    for (int x = 3; x < 96; x += 16) grid.colRange(x, x + 10).setTo(150);
    cv::imwrite("even.png", grid);
    const HostRun run = RunHost(INSPECT_BIN, std::string(kConfiguration) + " --pitch 16 --auto-threshold --csv even.png");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(" threshold=auto "), std::string::npos) << run.out;
    // The row is still printed, with the threshold that was used and the reason in the warning
    // column, and the exit code stays 0. A reader of the CSV alone can thus sort such rows out.
    EXPECT_NE(run.out.find(",-5,threshold<=0\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("vellumor-inspect: warning: image \"even.png\": the automatic threshold is -5"),
              std::string::npos) << run.err;
}

struct CalibrateFailure {
    const char* name;
    const char* arguments;  // after the configuration options
    const char* expected;   // part of the message on standard error
};

// A calibration that fails must leave nothing that could be used by mistake, so the cases check
// both standard output and the file next to the message.
class CalibrateHostFailures : public ::testing::TestWithParam<CalibrateFailure> {};

TEST_P(CalibrateHostFailures, ExitWithOnePrintingNoSetting) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    WriteGrid("a.png", 16, 16, 1);
    WriteGrid("b.png", 16, 16, 2);
    WriteGrid("wide.png", 20, 16, 3);
    cv::Mat blocks(24, 24, CV_8UC1);  // random black and white blocks of 4 x 4 pixels
    // The upper bound of a uniform fill is excluded, so the values are 0 or 1, and times 255 they
    // are black or white. Enlarged by nearest neighbour from 24 to 96, each becomes a block of 4 x
    // 4 pixels, enough to pass the rule's limit of 8.
    cv::RNG(5).fill(blocks, cv::RNG::UNIFORM, 0, 2);
    cv::resize(blocks * 255, blocks, cv::Size(96, 96), 0, 0, cv::INTER_NEAREST);
    cv::imwrite("blocks.png", blocks);
    cv::imwrite("plain.png", cv::Mat(96, 96, CV_8UC1, cv::Scalar(128)));
    dir.write("notes.png", "this is text, not an image\n");
    const HostRun run = RunHost(CALIBRATE_BIN, std::string(kConfiguration) + " " + GetParam().arguments);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(GetParam().expected), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    // This has weight in the cases that pass --config cal.txt: the file may be written only after
    // the settings have been verified.
    EXPECT_FALSE(std::filesystem::exists("cal.txt"));
}

// PitchesDisagree has two images with pitch 16 against one with 20, so the majority decides which
// one is named. NoCleanThreshold gives axis and pitch, so the host gets as far as trying
// thresholds; black against white differs by 255 and stays a blob throughout. UnreadableImage
// stops the calibration although the other image is good, unlike an inspection, which goes on with
// the next image.
INSTANTIATE_TEST_SUITE_P(
    Failures, CalibrateHostFailures,
    ::testing::Values(
        CalibrateFailure{"NoRepetition", "plain.png", "the images show no axis along which all of them repeat"},
        CalibrateFailure{"NoRepetitionAlongGivenAxis", "--direction y a.png plain.png",
                         "image \"plain.png\" shows no repeating pattern along Y"},
        CalibrateFailure{"PitchesDisagree", "--direction x --config cal.txt a.png b.png wide.png",
                         "do not agree on the pitch along X (most give 16): \"wide.png\" gives 20"},
        CalibrateFailure{"NoCleanThreshold", "--direction x --pitch 8 --config cal.txt blocks.png",
                         "no threshold up to 255 leaves image \"blocks.png\" without a blob"},
        CalibrateFailure{"MarginTooHigh", "--margin 255 a.png", "give a smaller margin"},
        CalibrateFailure{"PitchTooLarge", "--pitch 40 a.png", "pitch 40 does not fit image \"a.png\""},
        CalibrateFailure{"UnreadableImage", "a.png notes.png", "image \"notes.png\" is not an image file"},
        CalibrateFailure{"MissingList", "--list gone.txt", "image list file \"gone.txt\" does not exist"}),
    [](const ::testing::TestParamInfo<CalibrateFailure>& info) { return std::string(info.param.name); });

struct ConfigCase {
    const char* name;
    // May be null, which means that the file is not written at all. An empty string would be a
    // different case, a file that exists and has no entries.
    const char* content;   // of cal.txt
    const char* expected;  // part of the message on standard error
};

class InspectHostConfigErrors : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(InspectHostConfigErrors, ExitWithOneAndNameTheFile) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    WritePanel("panel.png", true);
    // The test for null has to come before the write, since GetParam().content goes on as text.
    // Features, rule and panel are in order in each case, so the calibration file is the one thing
    // left to complain about.
    if (GetParam().content != nullptr) dir.write("cal.txt", GetParam().content);
    const HostRun run = RunHost(INSPECT_BIN, std::string(kConfiguration) + " --config cal.txt panel.png");
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // The expected text must follow directly after the file's name and a blank, which checks the
    // start of the complaint and not merely that it occurs somewhere in the message.
    EXPECT_NE(run.err.find(std::string("calibration file \"cal.txt\" ") + GetParam().expected), std::string::npos)
        << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Files, InspectHostConfigErrors,
    ::testing::Values(
        ConfigCase{"MissingKey", "direction=x\npitch=16\n", "has no threshold= entry"},
        ConfigCase{"UnknownKey", "direction=x\npitch=16\nthreshold=9\ngain=2\n", "has the unknown key \"gain\""},
        ConfigCase{"KeyTwice", "direction=x\npitch=16\npitch=12\nthreshold=9\n", "gives pitch= twice"},
        ConfigCase{"NotKeyValue", "# calibrated\ndirection x\n", "line 2: \"direction x\" is not a key=value line"},
        ConfigCase{"BadDirection", "direction=z\npitch=16\nthreshold=9\n", "direction= expects x or y"},
        ConfigCase{"PitchBelowOne", "direction=x\npitch=0.5\nthreshold=9\n", "pitch= expects"},
        ConfigCase{"ThresholdAbove255", "direction=x\npitch=16\nthreshold=300\n", "threshold= expects"},
        ConfigCase{"Missing", nullptr, "does not exist"}),
    [](const ::testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });


// ---- Nothing lost, nothing reported as written that was not ---------------------

/* A trained 1-3-2 network in net.txt and its samples, for the classify host. */
void WriteTrainedNetwork(const ScratchDir& dir) {
    dir.write("net.txt", Parameters(false));
    WriteSeparableSamples(dir, "train");
    // An ASSERT needs a function returning void and leaves this function alone. If training fails
    // the test is marked as failed, but the caller goes on with the untrained net.txt and may
    // report further failures that follow from it.
    ASSERT_EQ(RunHost(TRAIN_BIN, "net.txt train_features.txt train_labels.txt").exitCode, 0);
}

/* Ten samples that vellumor-to-samples splits, as a CSV file and its truth file. */
void WriteMeasurements(const ScratchDir& dir) {
    std::string csv = "image,blobs,M_AREA\n";
    std::string truth;
    for (int i = 0; i < 10; ++i) {
        csv += "p" + std::to_string(i) + ".png,1," + std::to_string(100 + i) + "\n";
        // The truth lines have a name and a class but no box, which is enough for a CSV with one
        // row per image. Classes alternate, so each has five images and the split fills the
        // training, validation and test files.
        truth += "p" + std::to_string(i) + ".png " + std::to_string(i % 2) + "\n";
    }
    dir.write("found.csv", csv);
    dir.write("truth.txt", truth);
}

struct FullOutputCase {
    const char* name;
    const char* binary;
    const char* arguments;
};

class HostsWithFullStandardOutput : public ::testing::TestWithParam<FullOutputCase> {};

// Printing into a full device used to end with exit code 0: a result that nobody got.
TEST_P(HostsWithFullStandardOutput, ExitWithOneAndSaySo) {
    // The inputs for all the hosts are prepared in each case, whichever of them it runs, so a case
    // has to give no more than a binary and its arguments.
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    WritePanel("spot.png", true);
    WriteTrainedNetwork(dir);
    WriteMeasurements(dir);
    // RunHost cannot be used, since it sends standard output to a file itself. Opening /dev/full
    // for writing works, but writing to it fails for lack of space. With buffered output the error
    // may not appear before the flush at the end, so a host has to check there too.
    const std::string command = "'" + std::string(GetParam().binary) + "' " + GetParam().arguments +
                                " >/dev/full 2>host_stderr.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(ScratchDir::read("host_stderr.txt").find("standard output could not be written"), std::string::npos)
        << ScratchDir::read("host_stderr.txt");
}

// The cases also cover hosts whose real result goes to files, such as Train and MakeSamples, and
// the help text: output that was lost is an error there as well. Calibrate gets a single image
// with a spot, which is a valid reference when there is no other to compare it with.
INSTANTIATE_TEST_SUITE_P(
    Hosts, HostsWithFullStandardOutput,
    ::testing::Values(
        FullOutputCase{"Inspect", INSPECT_BIN, "--features features.txt --rule rule.txt --pitch 16 --threshold 20 --csv spot.png"},
        FullOutputCase{"Train", TRAIN_BIN, "net.txt train_features.txt train_labels.txt"},
        FullOutputCase{"Classify", CLASSIFY_BIN, "net.txt train_features.txt train_labels.txt"},
        FullOutputCase{"ToSamples", TO_SAMPLES_BIN, "--truth truth.txt --out sets found.csv"},
        FullOutputCase{"MakeSamples", MAKE_SAMPLES_BIN, "--out made --count 2"},
        FullOutputCase{"Calibrate", CALIBRATE_BIN, "--features features.txt --rule rule.txt spot.png"},
        FullOutputCase{"Help", TRAIN_BIN, "--help"}),
    [](const ::testing::TestParamInfo<FullOutputCase>& info) { return std::string(info.param.name); });

// "120 samples written" with empty files: every output file of the split is checked.
TEST(ToSamplesHost, OutputFileOnAFullDeviceIsNamed) {
    ScratchDir dir;
    WriteMeasurements(dir);
    std::filesystem::create_directory("sets");
    // The link lets the open succeed and makes the write fail, which a check after opening alone
    // would miss. The folder has to exist beforehand to hold the link; its name matches the --out
    // argument.
    std::filesystem::create_symlink("/dev/full", "sets/valid_labels.txt");
    const HostRun run = RunHost(TO_SAMPLES_BIN, "--truth truth.txt --out sets found.csv");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("\"sets/valid_labels.txt\" cannot be written"), std::string::npos) << run.err;
    // The line about the validation set must not be printed when one of its files could not be
    // completed.
    EXPECT_EQ(run.out.find("valid:"), std::string::npos) << run.out;
}

TEST(ClassifyHostErrors, ResultFileThatCannotBeWrittenIsNamed) {
    ScratchDir dir;
    WriteTrainedNetwork(dir);
    std::filesystem::create_symlink("/dev/full", "result.txt");
    const HostRun run = RunHost(CLASSIFY_BIN, "net.txt train_features.txt");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("result file \"result.txt\" could not be written"), std::string::npos) << run.err;
    // The result file is written through the link and the link is left in place, unlike the
    // overlays and saved images, where the host puts a new file under the name.
    EXPECT_TRUE(std::filesystem::is_symlink("result.txt"));
}

TEST(ClassifyHostErrors, NonFiniteWeightOrBoundIsRefused) {
    ScratchDir dir;
    WriteTrainedNetwork(dir);
    // Kept in memory so that each round starts from the same trained file; appending to the file
    // on disk would carry the first bad entry over into the second round.
    const std::string trained = ScratchDir::read("net.txt");
    // The list of weights has exactly the 14 values this network needs, so the count is right and
    // nan is the fault. Added at the end, the entry repeats a key from above, and the refusal
    // shows that the later value is not ignored.
    for (const char* entry : {"Normalize_Max=inf,", "NNWeight=0.1,nan,0.3,0.1,0.2,0.3,0.1,0.2,0.3,0.1,0.2,0.3,0.1,0.2,"}) {
        dir.write("net.txt", trained + "\n" + entry);
        const HostRun run = RunHost(CLASSIFY_BIN, "net.txt train_features.txt");
        EXPECT_EQ(run.exitCode, 1) << entry;
        EXPECT_NE(run.err.find("holds a weight, threshold or bound that is not a finite number"), std::string::npos)
            << run.err;
    }
}

TEST(TrainHostErrors, NonFiniteLearningRateIsRefusedAndTheFileStays) {
    ScratchDir dir;
    // The template already has LearnRate=0.5, and the added line sets it again. The leading
    // newline is needed because the template ends in the middle of the NNWeight line.
    const std::string text = Parameters(false) + "\nLearnRate=nan";
    dir.write("net.txt", text);
    WriteSeparableSamples(dir, "train");
    const HostRun run = RunHost(TRAIN_BIN, "net.txt train_features.txt train_labels.txt");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("holds a LearnRate or MSE that is not a finite number"), std::string::npos) << run.err;
    // The host writes its result into the same file it reads the parameters from, so a refusal has
    // to come before that write.
    EXPECT_EQ(ScratchDir::read("net.txt"), text);
}

// The write-back of a trained network failed and the host printed "network written".
TEST(TrainHostErrors, WriteBackThatFailsIsReportedAndTheFileStays) {
    ScratchDir dir;
    // A network of 30 - 50 - 50 has 30 x 50 + 50 x 50 = 4000 weights, besides the thresholds,
    // which makes its text large enough to hit the limit. Two epochs keep the training short, as
    // its quality does not matter here.
    std::string text = "NumInput=30\nNumHidden=50\nNumOutput=50\nLearnRate=0.5\nMSE=0\nepoch=2\nEarlyStopFlag=0\n"
                       "RetrainFlag=0\nMaxTrainInputNo=2000\nGenerateMatlabMFile=0\nNormalize_Min=\nNormalize_Max=\nNNWeight=";
    dir.write("net.txt", text);
    std::string features, labels;
    for (int s = 0; s < 12; ++s) {
        // Each line has 30 numbers from 0 to 9, with a newline instead of a blank after the last.
        // The labels run from 0 to 11 and stay below the 50 outputs.
        for (int i = 0; i < 30; ++i) features += std::to_string((s * 7 + i) % 10) + (i < 29 ? " " : "\n");
        labels += std::to_string(s % 50) + "\n";
    }
    dir.write("f.txt", features);
    dir.write("l.txt", labels);
    // Files may grow to 4 KB (the shell counts 512-byte blocks): the host's messages fit, the
    // trained network of some 25 KB does not.
    const std::string command = "trap '' XFSZ; ulimit -f 8; '" + std::string(TRAIN_BIN) +
                                "' net.txt f.txt l.txt >host_stdout.txt 2>host_stderr.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = ScratchDir::read("host_stderr.txt");
    EXPECT_NE(err.find("the trained network could not be written to \"net.txt\""), std::string::npos) << err;
    EXPECT_EQ(ScratchDir::read("host_stdout.txt").find("network written"), std::string::npos);
    // The old content must be there in full, not cut at 4 KB. This requires that a failed write
    // does not touch net.txt, so a partly written network cannot take the place of the parameters.
    EXPECT_EQ(ScratchDir::read("net.txt"), text);
}

TEST(InspectHostResults, DamagedAndSixteenBitImagesAreNamedQuietly) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    WritePanel("whole.png", true);
    WritePanel("whole.jpg", true);
    const std::string png = ScratchDir::read("whole.png");
    const std::string jpg = ScratchDir::read("whole.jpg");
    // Half of the bytes leaves the beginning of the file intact, so the format is still recognised
    // and the damage appears only while decoding. whole.jpg serves just as the source of its half
    // and is not in the list.
    dir.write("half.png", png.substr(0, png.size() / 2));
    dir.write("half.jpg", jpg.substr(0, jpg.size() / 2));
    cv::imwrite("wide.png", cv::Mat(96, 96, CV_16UC1, cv::Scalar(200)));
    dir.write("list.txt", "half.png half.jpg wide.png whole.png\n");
    const HostRun run = RunHost(INSPECT_BIN, std::string(kConfiguration) + " --pitch 16 --threshold 20 --csv --list list.txt");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("image \"half.png\" is damaged or cut short"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("image \"half.jpg\" is damaged or cut short"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("image \"wide.png\" holds 16-bit"), std::string::npos) << run.err;
    // The decoding libraries print messages of their own. The host has to keep them back, so that
    // standard error holds its own line for each image with the image's name.
    EXPECT_EQ(run.err.find("libpng"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("imdecode"), std::string::npos) << run.err;
    // whole.png comes last in the list, after the three that fail, and still gets its ordinary
    // row.
    EXPECT_EQ(WithoutRecord(run.out), "image,blob,M_AREA,M_MEAN_PIXEL,threshold,warning\nwhole.png,1,16,200,20,\n");
}

// Two images of one name in different folders overwrote each other's saved image and overlay.
TEST(InspectHostResults, SameNamesInDifferentFoldersGiveDifferentOutputFiles) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    std::filesystem::create_directories("a");
    std::filesystem::create_directories("b");
    WritePanel("a/panel.png", true);
    WritePanel("b/panel.png", false);
    WritePanel("other.png", true);
    dir.write("list.txt", "a/panel.png b/panel.png other.png\n");
    const HostRun run = RunHost(INSPECT_BIN, std::string(kConfiguration) +
                                             " --pitch 16 --threshold 20 --save saved --overlay shown --list list.txt");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The counts tell the two images apart: a has the 4 x 4 spot and b has none, so swapped or
    // overwritten files would be noticed. The folder goes into the name with an underscore, and
    // only where names clash: other.png keeps its plain one.
    EXPECT_EQ(cv::countNonZero(cv::imread("saved/a_panel.bmp", cv::IMREAD_GRAYSCALE)), 16);
    EXPECT_EQ(cv::countNonZero(cv::imread("saved/b_panel.bmp", cv::IMREAD_GRAYSCALE)), 0);
    EXPECT_TRUE(std::filesystem::exists("saved/other.bmp"));
    for (const char* overlay : {"shown/a_panel.png", "shown/b_panel.png", "shown/other.png"}) {
        EXPECT_TRUE(std::filesystem::exists(overlay)) << overlay;
    }
}

// With --save into a place that cannot take the file every row was lost (the rows came from
// reading the saved image back), and a folder standing where the file should go passed for it.
TEST(InspectHostResults, SavedImageThatCannotBeWrittenKeepsTheRow) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    WritePanel("spot.png", true);
    // A folder takes the place of the output file. The file inside makes sure that it cannot be
    // removed as an empty folder or replaced by a rename, so the write has to fail.
    std::filesystem::create_directories("saved/spot.bmp");  // a folder where the file should go
    dir.write("saved/spot.bmp/keep.txt", "not empty\n");
    const HostRun run = RunHost(INSPECT_BIN, std::string(kConfiguration) + " --pitch 16 --threshold 20 --csv --save saved spot.png");
    EXPECT_EQ(run.exitCode, 1);
    // The measurement does not depend on the saved copy: the row appears as usual, while the exit
    // code and the message tell of the file that is missing.
    EXPECT_EQ(WithoutRecord(run.out), "image,blob,M_AREA,M_MEAN_PIXEL,threshold,warning\nspot.png,1,16,200,20,\n");
    EXPECT_NE(run.err.find("analysed image of \"spot.png\" could not be written to \"saved/spot.bmp\""), std::string::npos)
        << run.err;
}

}  // namespace

namespace {

// Names are taken literally: a "\" in a list entry or an image argument is a character of the
// name. The library once turned it into a folder separator, so 't/a\b.png' analysed t/a/b.png
// under the other name, and an entry '..\victim.png' with --save wrote over the image one folder
// up.
TEST(InspectHostNames, BackslashIsACharacterOfTheName) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    std::filesystem::create_directories("t/a");
    WritePanel("t/a/b.png", true);
    // In the source '\\' stands for one backslash. The two panels differ in content, so the number
    // of blobs shows which was opened: 0 for the literal name, 1 if it had been taken as
    // t/a/b.png.
    WritePanel("t/a\\b.png", false);
    // The single quotes inside the argument string are for the shell, which would otherwise remove
    // the backslash before the host saw it.
    const HostRun run = RunHost(INSPECT_BIN, std::string(kConfiguration) + " --pitch 16 --threshold 20 --csv 't/a\\b.png'");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\nt/a\\b.png,0,"), std::string::npos) << run.out; // no blob: the clean panel

    WritePanel("victim.bmp", false);
    WritePanel("..\\victim.bmp", true);
    // Read before the run. If the backslash became a separator, the output out/..\victim.bmp would
    // be out/../victim.bmp, the clean image in the scratch directory itself.
    const std::string victim = ScratchDir::read("victim.bmp");
    dir.write("list.txt", "..\\victim.bmp\n");
    const HostRun listed = RunHost(INSPECT_BIN, std::string(kConfiguration) +
                                                    " --pitch 16 --threshold 20 --csv --save out --list list.txt");
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(ScratchDir::read("victim.bmp"), victim);
    EXPECT_TRUE(std::filesystem::is_regular_file("out/..\\victim.bmp"));
}

// A link planted in the --save folder under the name of an output is replaced by the output;
// the file it named stays as it was.
TEST(InspectHostNames, LinkPlantedInTheSaveFolderIsNotFollowed) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    WritePanel("spot.png", true);
    std::filesystem::create_directories("saved");
    dir.write("precious.txt", "keep me\n");
    // As with the overlay, the target is given as seen from the folder that holds the link.
    std::filesystem::create_symlink("../precious.txt", "saved/spot.bmp");
    const HostRun run = RunHost(INSPECT_BIN, std::string(kConfiguration) + " --pitch 16 --threshold 20 --csv --save saved spot.png");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ScratchDir::read("precious.txt"), "keep me\n");
    EXPECT_FALSE(std::filesystem::is_symlink("saved/spot.bmp"));
    // No longer a link is not enough, as a name that was merely removed would pass too; the saved
    // image has to stand there as a file of its own.
    EXPECT_TRUE(std::filesystem::is_regular_file("saved/spot.bmp"));
}

}  // namespace

namespace {

struct PipeCase {
    const char* name;
    const char* binary;
    // The pipe is made by the test body under exactly this name, so the word in the arguments and
    // the one in the expected message belong together.
    const char* arguments; // "pipe" stands where a file belongs
    const char* what;      // the file the message names
};

// GoogleTest finds this function through the type's namespace and uses it to show a parameter in
// its messages. Without it the struct would be printed as raw bytes, mostly pointers that change
// from run to run.
void PrintTo(const PipeCase& c, std::ostream* out) {
    *out << c.name;
}

class HostsGivenAPipe : public ::testing::TestWithParam<PipeCase> {};

// A pipe where a file belongs hung every host (opening it waits for a writer); each now names it
// and exits 1 at once. The host runs under timeout, so a hang fails the test.
TEST_P(HostsGivenAPipe, NameItAndExitAtOnce) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    WritePanel("spot.png", true);
    dir.write("x.csv", "image,blob,M_AREA\nspot.png,1,16\n");
    // The mode lets the owner read and write, so permission is not what stops the host. No process
    // opens the other end, which is what makes a plain open for reading wait.
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    // timeout takes the place of the binary, so the host becomes an argument and needs its own
    // quotes. If the 20 seconds run out, timeout exits with 124 and the check for 1 fails.
    const HostRun run = RunHost("timeout", "20 '" + std::string(GetParam().binary) + "' " + GetParam().arguments);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(std::string(GetParam().what) + " \"pipe\" is not a regular file"), std::string::npos)
        << run.err;
}

// A pipe is tried in each kind of place: configuration, image, list, calibration, parameters and
// truth. Where the remaining files exist they are valid; in the Train case f.txt and l.txt are
// missing, and the parameter file still has to be the one named.
INSTANTIATE_TEST_SUITE_P(
    Hosts, HostsGivenAPipe,
    ::testing::Values(
        PipeCase{"InspectFeatures", INSPECT_BIN, "--features pipe --rule rule.txt --pitch 16 --threshold 20 spot.png", "feature list file"},
        PipeCase{"InspectRule", INSPECT_BIN, "--features features.txt --rule pipe --pitch 16 --threshold 20 spot.png", "rule file"},
        PipeCase{"InspectImage", INSPECT_BIN, "--features features.txt --rule rule.txt --pitch 16 --threshold 20 pipe", "image"},
        PipeCase{"InspectList", INSPECT_BIN, "--features features.txt --rule rule.txt --pitch 16 --threshold 20 --list pipe",
                 "image list file"},
        PipeCase{"InspectConfig", INSPECT_BIN, "--features features.txt --rule rule.txt --config pipe spot.png",
                 "calibration file"},
        PipeCase{"Train", TRAIN_BIN, "pipe f.txt l.txt", "parameter file"},
        PipeCase{"ToSamples", TO_SAMPLES_BIN, "--truth pipe --out out x.csv", "truth file"}),
    [](const ::testing::TestParamInfo<PipeCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ---- vellumor-inspect --stream ------------------------------------------------

/* The rows of a CSV without the blob number, sorted: a stream numbers its blobs in the order
   they finish, the whole-image host in raster order. */
std::vector<std::string> RowsWithoutNumbers(const std::string& csv) {
    std::vector<std::string> rows;
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        const std::size_t first = line.find(',');
        const std::size_t second = line.find(',', first + 1);
        // Joins what stands before the first comma to what begins at the second:
        // 'web.tif,3,16,200,30,' becomes 'web.tif,16,200,30,'. A line needs two commas for this to
        // work.
        rows.push_back(line.substr(0, first) + line.substr(second));
    }
    // Sorting as text makes the order of the blobs irrelevant but keeps duplicates, so two equal
    // blobs must still appear twice on both sides of a comparison.
    std::sort(rows.begin(), rows.end());
    return rows;
}

/* An 8-bit grey TIFF in tiles of 64 x 32 pixels (the last column and row of tiles only partly
   inside the image). */
bool WriteTiledTiff(const std::string& path, const cv::Mat& image) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) return false;
    // TIFFSetField takes a variable argument list, so the compiler does not convert the numbers to
    // the type the library reads; the casts do that.
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.cols));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.rows));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 64);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 32);
    std::vector<unsigned char> tile(64 * 32);
    bool written = true;
    for (int y = 0; y < image.rows; y += 32) {
        for (int x = 0; x < image.cols; x += 64) {
            // Cleared for each tile, since the buffer is reused. A tile at the edge is written at
            // full size: with a width of 600 the last one begins at 576 and has 24 columns of
            // image, and the rest must be 0 instead of remains of the tile before.
            std::fill(tile.begin(), tile.end(), 0);
            for (int r = 0; r < 32 && y + r < image.rows; ++r) {
                for (int c = 0; c < 64 && x + c < image.cols; ++c) tile[r * 64 + c] = image.at<std::uint8_t>(y + r, x + c);
            }
            // After the first failure no more tiles are written, but the loops run out and the
            // file is closed in the ordinary way, so the handle is released whatever the result.
            written = written && TIFFWriteTile(tiff, tile.data(), x, y, 0, 0) >= 0;
        }
    }
    TIFFClose(tiff);
    return written;
}

TEST(InspectHostStream, EveryFormatStreamsTheRowsOfTheWholeImage) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    const HostRun made = RunHost(MAKE_SAMPLES_BIN, "--out . --web 2000 --width 600 --seed 5");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const cv::Mat web = cv::imread("web.tif", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(web.type(), CV_8UC1);
    ASSERT_TRUE(cv::imwrite("web.png", web));
    ASSERT_TRUE(cv::imwrite("web.pgm", web));
    // The pixels lie in one block in an image that imread returns, so 600 x 2000 bytes can be
    // written in one go, without a header. The stream is a temporary: it is closed at the end of
    // the statement, and the file is complete before the host reads it.
    std::ofstream("web.raw", std::ios::binary).write(reinterpret_cast<const char*>(web.data), web.total());
    // The same settings for the whole image and the streams; a difference in the rows can then
    // come only from the way the image was read. The threshold is fixed because a stream does not
    // accept an automatic one.
    const std::string settings = std::string(kConfiguration) + " --direction y --pitch 16 --threshold 30 --csv ";
    const HostRun whole = RunHost(INSPECT_BIN, settings + "web.tif");
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const std::vector<std::string> expected = RowsWithoutNumbers(whole.out);
    // Without this check an empty result on both sides would count as agreement.
    ASSERT_GT(expected.size(), 2u);
    // Raw lines from standard input: the image column reads "-".
    const HostRun raw = RunHost(INSPECT_BIN, settings + "--raw-width 600 < web.raw");
    EXPECT_EQ(raw.exitCode, 0) << raw.err;
    std::vector<std::string> rawRows = RowsWithoutNumbers(raw.out);
    std::vector<std::string> wholeRows = expected;
    // The image column differs between the two outputs, so it is cut off up to the first comma.
    // Dropping it can change the sorted order, hence the second sort of the rows from the whole
    // image.
    for (std::string& row : rawRows) row = row.substr(row.find(','));
    for (std::string& row : wholeRows) row = row.substr(row.find(','));
    std::sort(wholeRows.begin(), wholeRows.end());
    EXPECT_EQ(rawRows, wholeRows);
    ASSERT_TRUE(WriteTiledTiff("tiles.tif", web));
    for (const char* file : {"web.tif", "tiles.tif", "web.png", "web.pgm"}) {
        const HostRun streamed = RunHost(INSPECT_BIN, settings + "--stream " + file);
        EXPECT_EQ(streamed.exitCode, 0) << file << ": " << streamed.err;
        std::string wholeCsv = whole.out;
        const std::string name(file);
        // Puts the streamed file's name in place of web.tif throughout the expected CSV. The
        // search goes on behind the inserted name; starting at the same place again would find
        // web.tif for ever in the round where the name stays the same.
        for (std::size_t at = wholeCsv.find("web.tif"); at != std::string::npos;
             at = wholeCsv.find("web.tif", at + name.size())) {
            wholeCsv.replace(at, 7, name);
        }
        EXPECT_EQ(RowsWithoutNumbers(streamed.out), RowsWithoutNumbers(wholeCsv)) << file;
    }
}

TEST(InspectHostStream, ACalibrationFilesComparisonSettingsAreTheStreams) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    ASSERT_EQ(RunHost(MAKE_SAMPLES_BIN, "--out . --web 1500 --width 500 --seed 9").exitCode, 0);
    // Besides axis, pitch and threshold the file sets how the comparison is made. A stream that
    // took over the first three only would give other rows than the whole image.
    dir.write("cal.txt", "direction=y\npitch=8\nthreshold=30\nrepeats=2\ninterpolation=cubic\ncross_offset=0.25\n");
    const std::string settings = std::string(kConfiguration) + " --config cal.txt --csv ";
    const HostRun whole = RunHost(INSPECT_BIN, settings + "web.tif");
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const HostRun streamed = RunHost(INSPECT_BIN, settings + "--stream web.tif");
    EXPECT_EQ(streamed.exitCode, 0) << streamed.err;
    EXPECT_EQ(RowsWithoutNumbers(streamed.out), RowsWithoutNumbers(whole.out));
    // The settings count: by pitch alone the web compares otherwise.
    const HostRun byPitch = RunHost(INSPECT_BIN, std::string(kConfiguration) + " --direction y --pitch 16 --threshold 30 --csv web.tif");
    ASSERT_EQ(byPitch.exitCode, 0) << byPitch.err;
    // Guards the comparison above: if the added settings had no effect on this web, the stream
    // could ignore them and still agree.
    EXPECT_NE(RowsWithoutNumbers(byPitch.out), RowsWithoutNumbers(whole.out));
    // A region or a mask from the file is refused rather than left out.
    dir.write("area.txt", "direction=y\npitch=16\nthreshold=30\nregion=0,0,400,1000\n");
    const HostRun area = RunHost(INSPECT_BIN, std::string(kConfiguration) + " --config area.txt --stream web.tif");
    EXPECT_EQ(area.exitCode, 1);
    EXPECT_NE(area.err.find("\"area.txt\" sets an inspection region or a mask"), std::string::npos) << area.err;
}

TEST(InspectHostStream, AFileCutShortKeepsTheRowsPrintedAndSaysWhere) {
    ScratchDir dir;
    WriteInspectConfiguration(dir);
    ASSERT_EQ(RunHost(MAKE_SAMPLES_BIN, "--out . --web 4000 --width 400 --seed 3").exitCode, 0);
    const cv::Mat web = cv::imread("web.tif", cv::IMREAD_UNCHANGED);
    ASSERT_TRUE(cv::imwrite("web.pgm", web));
    const std::string full = ScratchDir::read("web.pgm");
    // A PGM file of this kind stores one byte per pixel after a short header, so a line has 400
    // bytes. Taking away 1000 lines and 50 bytes leaves 2999 whole lines and 350 bytes of the
    // next, and the cut falls inside a line.
    dir.write("cut.pgm", full.substr(0, full.size() - 400 * 1000 - 50));
    const HostRun run = RunHost(INSPECT_BIN, std::string(kConfiguration) + " --direction y --pitch 16 --threshold 30 --stream cut.pgm");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("\"cut.pgm\" ends before its last line"), std::string::npos) << run.err;
    // Blobs are printed as they finish, so those above the cut are already out when the end is
    // noticed. The error does not take them back, and the exit code tells that the result is not
    // complete.
    EXPECT_GT(RowsWithoutNumbers(run.out).size(), 3u);  // the blobs finished before the cut
    // Values of 1000 do not fit 8 bits. The stream has to name the file and refuse it, since
    // scaling the values down would change what the threshold means.
    cv::Mat deep(20, 20, CV_16UC1, cv::Scalar(1000));
    ASSERT_TRUE(cv::imwrite("deep.png", deep));
    const HostRun refused = RunHost(INSPECT_BIN, std::string(kConfiguration) + " --no-compare --threshold 30 --stream deep.png");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("\"deep.png\" is not an 8-bit grey image"), std::string::npos) << refused.err;
}

}  // namespace
