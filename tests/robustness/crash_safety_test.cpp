// A trained network must survive a process that dies while saving it and a
// write that fails halfway: the parameter file is then either the previous one,
// byte for byte, or the new one, complete. Every risky step runs in a forked
// child, so limits and kills never touch the test process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include "ScratchDir.h"
#include "cindrel/ADC.h"

namespace {

namespace fs = std::filesystem;

constexpr int kInputs = 6;
constexpr int kHidden = 12;
constexpr int kOutputs = 5;
constexpr int kWeights = kInputs * kHidden + kHidden * kOutputs + kHidden + kOutputs;

/* Microseconds before each kill; spread so that kills land in every phase of the child. */
const int kKillDelays[] = {300, 1700, 800, 4100, 2500, 600, 3300, 1200, 5200, 900, 2000, 3900};

/* A 6-12-5 network set up for a short retraining run; seed varies the weights. */
std::string NetworkText(int seed) {
    std::string text = "NumInput=6\nNumHidden=12\nNumOutput=5\nLearnRate=0.200000\nMSE=0.000000\nepoch=40\n"
                       "EarlyStopFlag=1\nRetrainFlag=1\nMaxTrainInputNo=600\nGenerateMatlabMFile=0\n"
                       "Normalize_Min=0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,\n"
                       "Normalize_Max=9.000000,9.000000,9.000000,9.000000,9.000000,9.000000,\nNNWeight=";
    for (int w = 0; w < kWeights; ++w) {
        char value[16];
        std::snprintf(value, sizeof value, "%.3f,", ((w * 37 + seed * 11) % 201 - 100) / 125.0);
        text += value;
    }
    return text;
}

/* The text SaveNNWeight writes for a network file: loaded and saved once. */
std::string SavedText(const ScratchDir& dir, const std::string& name, const std::string& text) {
    dir.write(name, text);
    ADC adc;
    EXPECT_TRUE(adc.LoadNNWeight(name.c_str()));
    EXPECT_TRUE(adc.SaveNNWeight("canonical.txt"));
    const std::string saved = ScratchDir::read("canonical.txt");
    fs::remove("canonical.txt");
    return saved;
}

/* A complete parameter file of this network: it loads, carries every weight, and saving
   what it loaded reproduces it exactly. */
bool IsCompleteNetwork(const std::string& path) {
    ADC adc;
    if (!adc.LoadNNWeight(path.c_str()) || adc.numInput != kInputs || adc.numHidden != kHidden ||
        adc.numOutput != kOutputs || !adc.SaveNNWeight("resaved.txt")) {
        return false;
    }
    const std::string text = ScratchDir::read(path);
    const bool same = ScratchDir::read("resaved.txt") == text;
    fs::remove("resaved.txt");
    const std::size_t list = text.find("NNWeight=");
    std::size_t commas = 0;
    for (std::size_t i = list; list != std::string::npos && i < text.size(); ++i) {
        commas += text[i] == ',' ? 1 : 0;
    }
    return same && commas == static_cast<std::size_t>(kWeights);
}

/* Samples of the network's shape: 60 samples, 6 inputs from 0 to 9, 5 classes. */
void WriteSamples(const ScratchDir& dir) {
    std::string features;
    std::string labels;
    for (int s = 0; s < 60; ++s) {
        for (int i = 0; i < kInputs; ++i) {
            features += std::to_string((s * 7 + i * 3) % 10) + (i + 1 < kInputs ? " " : "\n");
        }
        labels += std::to_string(s % kOutputs) + "\n";
    }
    dir.write("features.txt", features);
    dir.write("labels.txt", labels);
}

/* Forks a child that runs body until killed, kills it after delay microseconds and reaps it. */
template <class Body>
void KillDuring(Body body, int delay) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (;;) {
            body();
        }
    }
    usleep(static_cast<useconds_t>(delay));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended on its own";
}

/* Entries of the current directory other than the named files: what saves left behind. */
std::set<std::string> Leftovers(const std::set<std::string>& expected) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (expected.count(name) == 0) names.insert(name);
    }
    return names;
}

// Each kill may leave the temporary file of the save it cut short; the next save of the same
// file removes it, since its process is gone, so leftovers never pile up.
TEST(CrashSafety, AProcessKilledWhileSavingLeavesTheOldOrTheNewFileWhole) {
    ScratchDir dir;
    const std::string first = SavedText(dir, "first.txt", NetworkText(1));
    const std::string second = SavedText(dir, "second.txt", NetworkText(2));
    ASSERT_NE(first, second);
    dir.write("network.txt", first);
    const std::set<std::string> files = {"first.txt", "second.txt", "network.txt"};
    constexpr int kKills = 120;
    for (int kill = 0; kill < kKills; ++kill) {
        const int delay = kKillDelays[kill % (sizeof kKillDelays / sizeof kKillDelays[0])];
        KillDuring(
            [] {
                ADC one;
                ADC two;
                one.LoadNNWeight("first.txt");
                two.LoadNNWeight("second.txt");
                for (int i = 0; i < 1000; ++i) {
                    one.SaveNNWeight("network.txt");
                    two.SaveNNWeight("network.txt");
                }
            },
            delay);
        const std::string now = ScratchDir::read("network.txt");
        ASSERT_TRUE(now == first || now == second) << "after kill " << kill << " at " << delay
                                                   << " us the file is torn:\n" << now;
        EXPECT_LE(Leftovers(files).size(), 1u) << "temporary files pile up after kill " << kill;
    }
    ADC last;
    ASSERT_TRUE(last.LoadNNWeight("first.txt"));
    ASSERT_TRUE(last.SaveNNWeight("network.txt"));
    EXPECT_TRUE(Leftovers(files).empty()) << *Leftovers(files).begin();
}

TEST(CrashSafety, AProcessKilledDuringTrainingLeavesACompleteParameterFile) {
    ScratchDir dir;
    WriteSamples(dir);
    dir.write("network.txt", SavedText(dir, "start.txt", NetworkText(3)));
    ASSERT_TRUE(IsCompleteNetwork("network.txt"));
    for (int kill = 0; kill < 100; ++kill) {
        const int delay = 4 * kKillDelays[kill % (sizeof kKillDelays / sizeof kKillDelays[0])];
        KillDuring(
            [] {
                ADC adc;
                adc.Train("features.txt", "labels.txt", "features.txt", "labels.txt", "network.txt");
            },
            delay);
        ASSERT_TRUE(IsCompleteNetwork("network.txt")) << "after kill " << kill << " at " << delay << " us";
    }
}

/* Ways a write can fail in a process that root runs, where permissions do not stop it. */
enum class Failure {
    FileSizeLimit,    // the file may grow to 64 bytes only: writes beyond fail with EFBIG
    NoFreeDescriptor, // every descriptor is taken: the new file cannot be created
};

enum class Writer { Save, Train };

struct FailingWrite {
    const char* name;
    Failure failure;
    Writer writer;
    int expected;  // SaveNNWeight's result (0 or 1) or Train's code
};

const FailingWrite kFailingWrites[] = {
    {"SaveBeyondTheFileSizeLimit", Failure::FileSizeLimit, Writer::Save, 0},
    {"SaveWithoutAFreeDescriptor", Failure::NoFreeDescriptor, Writer::Save, 0},
    // The write-back failed, so training did not succeed: the code of the parameter file.
    {"TrainBeyondTheFileSizeLimit", Failure::FileSizeLimit, Writer::Train, -1},
};

void Impose(Failure failure) {
    if (failure == Failure::FileSizeLimit) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        return;
    }
    const int lowestFree = open("/dev/null", O_RDONLY);
    close(lowestFree);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(lowestFree);
    setrlimit(RLIMIT_NOFILE, &limit);
}

std::set<std::string> DirectoryEntries() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

void PrintTo(const FailingWrite& write, std::ostream* out) {
    *out << write.name;
}

class FailingWriteTest : public ::testing::TestWithParam<FailingWrite> {};

TEST_P(FailingWriteTest, KeepsThePreviousParameterFileByteForByte) {
    const FailingWrite& c = GetParam();
    ScratchDir dir;
    WriteSamples(dir);
    const std::string previous = SavedText(dir, "start.txt", NetworkText(4));
    dir.write("network.txt", previous);
    dir.write("other.txt", NetworkText(5));
    const std::set<std::string> files = DirectoryEntries();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ADC adc;
        adc.LoadNNWeight("other.txt");
        Impose(c.failure);
        const int result = c.writer == Writer::Save
                               ? (adc.SaveNNWeight("network.txt") ? 1 : 0)
                               : adc.Train("features.txt", "labels.txt", "features.txt", "labels.txt", "network.txt");
        _exit(result == c.expected ? 0 : 20 + result);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the writer's result was " << WEXITSTATUS(status) - 20;
    EXPECT_EQ(ScratchDir::read("network.txt"), previous);
    EXPECT_EQ(DirectoryEntries(), files) << "the failed write left a file behind";
}

INSTANTIATE_TEST_SUITE_P(Failures, FailingWriteTest, ::testing::ValuesIn(kFailingWrites),
                         [](const ::testing::TestParamInfo<FailingWrite>& info) { return info.param.name; });

} // namespace
