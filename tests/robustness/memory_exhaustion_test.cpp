// A file too large for the memory a host has left must never throw into the
// host: every public method that reads a file either copes with the failed
// allocation or reports failure by its result. The test replaces the global
// allocation functions so that, in a forked child, every request above 1 MB
// fails, and feeds each reader a 4 MB file.
//
// A run whose memory fails on the way must not read as a run that found no
// blob: the second test fails one allocation at a time, the first, the
// second and so on through a whole run, and every run must give either its
// true answer or a blob count of -1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "FailingAllocations.h"
#include "ScratchDir.h"
#include "cindrel/ADC.h"
#include "vellumor/BlobAnalysis.h"

namespace {

constexpr std::size_t kAllocationLimit = 1 << 20;
constexpr std::size_t kFileSize = 4 << 20;

/* "1 " repeated: a valid feature file, feature list, rule file and image list alike, too
   large to be held whole under the limit. */
std::string LargeText() {
    std::string text;
    text.reserve(kFileSize);
    while (text.size() < kFileSize) {
        text += "1 ";
    }
    return text;
}

/* A 1-2-1 network with small data arrays, which the large feature file overflows. */
const char* const kNetwork =
    "NumInput=1\nNumHidden=2\nNumOutput=1\nLearnRate=0.300000\nMSE=0.010000\nepoch=2\nEarlyStopFlag=0\n"
    "RetrainFlag=1\nMaxTrainInputNo=16\nGenerateMatlabMFile=0\nNormalize_Min=0.000000,\n"
    "Normalize_Max=1.000000,\nNNWeight=0.500,0.500,0.500,0.500,0.100,0.100,0.100,";

struct Reader {
    const char* name;
    std::function<void()> call;
};

void PrintTo(const Reader& reader, std::ostream* out) {
    *out << reader.name;
}

const Reader kReaders[] = {
    {"LoadNNWeight", [] { ADC().LoadNNWeight("large.txt"); }},
    {"ReadTrainingData",
     [] {
         ADC adc;
         adc.LoadNNWeight("network.txt");
         adc.AllocateMemory(16);
         adc.ReadTrainingData("large.txt", "large.txt");
     }},
    {"BatchSimu",
     [] {
         ADC adc;
         adc.LoadNNWeight("network.txt");
         adc.AllocateMemory(16);
         adc.BatchSimu("large.txt");
     }},
    {"Train", [] { ADC().Train("large.txt", "large.txt", "large.txt", "large.txt", "network.txt"); }},
    {"SelectFeature", [] { BlobAnalysis().SelectFeature("large.txt"); }},
    {"Select", [] { BlobAnalysis().Select("large.txt"); }},
    {"LoadInputImageFileText", [] { BlobAnalysis().LoadInputImageFileText("large.txt"); }},
    {"RunOnImageFile", [] { BlobAnalysis().OnlyBlobAnalysis("large.txt", 1, 0); }},
};

class LargeFileTest : public ::testing::TestWithParam<Reader> {};

TEST_P(LargeFileTest, ThrowsNothingIntoTheHostWhenMemoryRunsShort) {
    ScratchDir dir;
    dir.write("large.txt", LargeText());
    dir.write("network.txt", kNetwork);
    const Reader& reader = GetParam();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int result = 0;
        largestAllocation = kAllocationLimit;
        try {
            reader.call();
        } catch (...) {
            result = 2;
        }
        largestAllocation = static_cast<std::size_t>(-1);
        _exit(result);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << reader.name << " let an exception escape";
}

INSTANTIATE_TEST_SUITE_P(Readers, LargeFileTest, ::testing::ValuesIn(kReaders),
                         [](const ::testing::TestParamInfo<Reader>& info) { return std::string(info.param.name); });

/* A 96 x 48 panel of vertical stripes 8 pixels apart with three bright dots off the pattern:
   three blobs after the comparison along X, many more without it. */
std::string PanelPgm() {
    constexpr int kWidth = 96;
    constexpr int kHeight = 48;
    std::string pixels(static_cast<std::size_t>(kWidth * kHeight), '\0');
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; x += 8) pixels[static_cast<std::size_t>(y * kWidth + x)] = '\x78';
    }
    const int dots[][2] = {{30, 10}, {53, 25}, {70, 40}};
    for (const auto& dot : dots) {
        for (int dy = 0; dy < 3; ++dy) {
            for (int dx = 0; dx < 3; ++dx) pixels[static_cast<std::size_t>((dot[1] + dy) * kWidth + dot[0] + dx)] = '\xc8';
        }
    }
    return "P5\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n" + pixels;
}

/* What a run answered: its blob count and each blob's area and centre. */
struct RunAnswer {
    int count = 0;
    std::vector<float> values;
    bool operator==(const RunAnswer& other) const { return count == other.count && values == other.values; }
};

struct RunStage {
    const char* name;
    std::function<void(BlobAnalysis&, const unsigned char* pixels)> run;
};

void PrintTo(const RunStage& stage, std::ostream* out) {
    *out << stage.name;
}

std::vector<unsigned char> PanelPixels() {
    const std::string pgm = PanelPgm();
    return std::vector<unsigned char>(pgm.end() - 96 * 48, pgm.end());
}

const RunStage kRunStages[] = {
    {"RunOnFile", [](BlobAnalysis& ba, const unsigned char*) { ba.Run("panel.pgm", 0, 8.0, 0, 100); }},
    {"OnlyBlobAnalysisOnFile", [](BlobAnalysis& ba, const unsigned char*) { ba.OnlyBlobAnalysis("panel.pgm", 0, 100); }},
    {"RunInMemory", [](BlobAnalysis& ba, const unsigned char* pixels) { ba.Run(pixels, 96, 48, 0, 8.0, 0, 100); }},
    {"OnlyBlobAnalysisInMemory",
     [](BlobAnalysis& ba, const unsigned char* pixels) { ba.OnlyBlobAnalysis(pixels, 96, 48, 0, 100); }},
};

RunAnswer Answer(BlobAnalysis& ba) {
    RunAnswer answer;
    answer.count = ba.GetBlobCount();
    for (int blob = 0; blob < answer.count; ++blob) {
        for (const char* name : {"M_AREA", "M_CENTER_OF_GRAVITY_X", "M_CENTER_OF_GRAVITY_Y"}) {
            answer.values.push_back(ba.GetBlobFeatureValue(blob, name));
        }
    }
    return answer;
}

void Configure(BlobAnalysis& ba) {
    ba.SelectFeature("features.txt");
    ba.Select("rule.txt");
}

/* How a run with its k-th allocation failing ended, as the child's exit code. */
enum RunEnd { kTrueAnswer = 0, kFailedRun = 1, kWrongAnswer = 2, kThrew = 3, kNothingFailed = 4 };

int RunWithFailingAllocation(const RunStage& stage, const RunAnswer& truth, long k) {
    BlobAnalysis ba;
    Configure(ba);
    const std::vector<unsigned char> pixels = PanelPixels();
    RunAnswer answer;
    answer.values.reserve(truth.values.size());
    failingAllocation = k;
    try {
        stage.run(ba, pixels.data());
        failingAllocation = 0;
        answer.count = ba.GetBlobCount();
        answer = Answer(ba);
    } catch (...) {
        failingAllocation = 0;
        return kThrew;
    }
    if (!allocationFailed) return kNothingFailed;
    if (answer.count == -1) return kFailedRun;
    return answer == truth ? kTrueAnswer : kWrongAnswer;
}

class FailingAllocationTest : public ::testing::TestWithParam<RunStage> {};

TEST_P(FailingAllocationTest, EveryRunGivesItsTrueAnswerOrMinusOne) {
    ScratchDir dir;
    dir.write("panel.pgm", PanelPgm());
    dir.write("features.txt", "M_AREA\nM_CENTER_OF_GRAVITY_X\nM_CENTER_OF_GRAVITY_Y\n");
    dir.write("rule.txt", "Operation=M_INCLUDE\nFeature=M_AREA\nCondition=M_GREATER\nCondLow=0\nCondHigh=M_NULL\n");
    const RunStage& stage = GetParam();
    RunAnswer truth;
    {
        BlobAnalysis ba;
        Configure(ba);
        stage.run(ba, PanelPixels().data());
        truth = Answer(ba);
    }
    ASSERT_GE(truth.count, 3);
    int failedRuns = 0;
    constexpr long kMostAllocations = 20000;
    long k = 1;
    for (; k <= kMostAllocations; ++k) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(RunWithFailingAllocation(stage, truth, k));
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "allocation " << k << ": the child died of signal " << WTERMSIG(status);
        const int end = WEXITSTATUS(status);
        if (end == kNothingFailed) break;
        ASSERT_NE(end, kThrew) << "allocation " << k << " failing let an exception escape";
        ASSERT_NE(end, kWrongAnswer) << "allocation " << k << " failing gave an answer other than the truth or -1";
        failedRuns += end == kFailedRun;
    }
    ASSERT_LE(k, kMostAllocations) << "the run made more allocations than the test follows";
    EXPECT_GT(failedRuns, 0) << "no failing allocation made the run fail";
}

INSTANTIATE_TEST_SUITE_P(Stages, FailingAllocationTest, ::testing::ValuesIn(kRunStages),
                         [](const ::testing::TestParamInfo<RunStage>& info) { return std::string(info.param.name); });

} // namespace
