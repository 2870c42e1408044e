// Saving the parameter file where a plain "write a temporary file and rename it"
// loses the network: links, folders the user may not write, long names, files
// that are not regular files; and the settings and networks that are refused
// instead of being trained into NaN and written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>

#include "ScratchDir.h"
#include "cindrel/ADC.h"

namespace {

namespace fs = std::filesystem;

const char kNetwork[] =
    "NumInput=2\nNumHidden=2\nNumOutput=2\nLearnRate=0.300000\nMSE=0.000000\nepoch=20\n"
    "EarlyStopFlag=0\nRetrainFlag=1\nMaxTrainInputNo=100\nGenerateMatlabMFile=0\n"
    "Normalize_Min=0.000000,0.000000,\nNormalize_Max=1.000000,1.000000,\n"
    "NNWeight=0.512,-1.204,0.033,2.250,1.117,-0.480,0.902,-0.377,0.250,0.100,-0.600,0.700,";

/* What SaveNNWeight writes for kNetwork with another first weight. */
std::string ChangedText() {
    std::string text = kNetwork;
    text.replace(text.find("0.512"), 5, "0.777");
    return text;
}

/* Loads a file of kNetwork and changes its first weight: the object then saves ChangedText(). */
bool LoadChanged(ADC& adc, const char* path) {
    if (!adc.LoadNNWeight(path)) return false;
    adc.weightIH[0][0] = 0.777f;
    return true;
}

std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

/* Runs body in a child that cannot write where its user may not: root drops to the unprivileged
   user "nobody" first, since permissions do not stop root. The child's exit code is body's. */
template <class Body>
int RunUnprivileged(Body body) {
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ADCParameterSave, LinkStaysAndTheFileItNamesIsUpdated) {
    ScratchDir dir;
    fs::create_directories("real/deeper");
    dir.write("real/deeper/network.txt", kNetwork);
    fs::create_symlink("deeper/network.txt", "real/relative-link");   // relative to the link's folder
    fs::create_symlink(fs::absolute("real/relative-link"), "link.txt");  // a link to a link
    ADC adc;
    ASSERT_TRUE(LoadChanged(adc, "link.txt"));
    ASSERT_TRUE(adc.SaveNNWeight("link.txt"));
    EXPECT_TRUE(fs::is_symlink("link.txt"));
    EXPECT_TRUE(fs::is_symlink("real/relative-link"));
    EXPECT_EQ(ScratchDir::read("real/deeper/network.txt"), ChangedText());
    EXPECT_EQ(Entries("real/deeper"), std::set<std::string>{"network.txt"});
    // A link to a file not yet there: the file is made where the link points.
    fs::create_symlink("real/new.txt", "dangling.txt");
    ASSERT_TRUE(adc.SaveNNWeight("dangling.txt"));
    EXPECT_TRUE(fs::is_symlink("dangling.txt"));
    EXPECT_EQ(ScratchDir::read("real/new.txt"), ChangedText());
}

TEST(ADCParameterSave, NameOfTwoHundredFiftyCharactersSaves) {
    ScratchDir dir;
    const std::string name = std::string(246, 'n') + ".txt";
    dir.write(name, kNetwork);
    ADC adc;
    ASSERT_TRUE(LoadChanged(adc, name.c_str()));
    ASSERT_TRUE(adc.SaveNNWeight(name.c_str()));
    EXPECT_EQ(ScratchDir::read(name), ChangedText());
    EXPECT_EQ(Entries("."), std::set<std::string>{name});
}

TEST(ADCParameterSave, AnythingButARegularFileIsNeverReplaced) {
    ScratchDir dir;
    dir.write("network.txt", kNetwork);
    ADC adc;
    ASSERT_TRUE(LoadChanged(adc, "network.txt"));
    fs::remove("network.txt");
    ASSERT_EQ(mkfifo("pipe", 0666), 0);
    fs::create_directory("folder");
    fs::create_symlink("pipe", "link-to-pipe");
    for (const char* path : {"pipe", "folder", "link-to-pipe"}) {
        EXPECT_FALSE(adc.SaveNNWeight(path)) << path;
    }
    EXPECT_TRUE(fs::is_fifo("pipe"));
    EXPECT_TRUE(fs::is_directory("folder"));
    EXPECT_TRUE(fs::is_symlink("link-to-pipe"));
    EXPECT_EQ(Entries("."), (std::set<std::string>{"pipe", "folder", "link-to-pipe"}));
}

// In a folder the user may not write no temporary file can be made. Writing the file in place
// instead could leave a mix of old and new after a kill, so the save is refused even where the
// file itself may be written, and Train says so.
TEST(ADCParameterSave, FolderThatCannotBeWrittenRefusesTheSaveAndTrainSaysSo) {
    ScratchDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                    fs::perms::group_read | fs::perms::others_read);
    fs::create_directory("locked");
    dir.write("locked/writable.txt", kNetwork);
    dir.write("locked/features.txt", "0.1 0.9\n0.9 0.1\n0.2 0.8\n0.8 0.2\n");
    dir.write("locked/labels.txt", "0\n1\n0\n1\n");
    fs::permissions("locked/writable.txt", fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                                                fs::perms::others_exec));
    fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::set<std::string> before = Entries("locked");

    EXPECT_EQ(RunUnprivileged([] {
                  ADC adc;
                  if (!LoadChanged(adc, "locked/writable.txt")) return 2;
                  const bool saved = adc.SaveNNWeight("locked/writable.txt");
                  const int trained = ADC().Train("locked/features.txt", "locked/labels.txt", "", "",
                                                  "locked/writable.txt");
                  return !saved && trained == -1 ? 0 : 1;
              }),
              0);
    EXPECT_EQ(ScratchDir::read("locked/writable.txt"), kNetwork);
    EXPECT_EQ(Entries("locked"), before);
    fs::permissions("locked", fs::perms::owner_all);
}

struct NonFiniteCase {
    const char* entry;  // appended to kNetwork: the later entry wins
};

class NonFiniteSettings : public ::testing::TestWithParam<NonFiniteCase> {};

// NaN or infinity as learning rate or goal trained every weight into NaN, and Train wrote that
// network over the file (with RetrainFlag=1, over a trained network).
TEST_P(NonFiniteSettings, AreRefusedAndTheFileStays) {
    ScratchDir dir;
    const std::string text = std::string(kNetwork) + "\n" + GetParam().entry;
    dir.write("network.txt", text);
    dir.write("features.txt", "0.1 0.9\n0.9 0.1\n0.2 0.8\n0.8 0.2\n");
    dir.write("labels.txt", "0\n1\n0\n1\n");
    ADC adc;
    adc.learnRate = 0.25;
    adc.numInput = 7;
    EXPECT_FALSE(adc.LoadNNWeight("network.txt"));
    EXPECT_EQ(adc.learnRate, 0.25);  // nothing of the file was taken
    EXPECT_EQ(adc.numInput, 7);
    EXPECT_EQ(ADC().Train("features.txt", "labels.txt", "", "", "network.txt"), -1);
    EXPECT_EQ(ScratchDir::read("network.txt"), text);
}

INSTANTIATE_TEST_SUITE_P(Entries, NonFiniteSettings,
                         ::testing::Values(NonFiniteCase{"LearnRate=nan"}, NonFiniteCase{"LearnRate=inf"},
                                           NonFiniteCase{"LearnRate=-inf"}, NonFiniteCase{"LearnRate=1e999"},
                                           NonFiniteCase{"MSE=nan"}, NonFiniteCase{"MSE=-INFINITY"}));

TEST(ADCParameterSave, FiniteSettingAfterANonFiniteOneLoads) {
    ScratchDir dir;
    dir.write("network.txt", std::string(kNetwork) + "\nLearnRate=nan\nLearnRate=0.5");
    ADC adc;
    ASSERT_TRUE(adc.LoadNNWeight("network.txt"));
    EXPECT_EQ(adc.learnRate, 0.5);
}

// A learning rate so large that the weight changes overflow: the network that training leaves
// is not finite, and the trained network in the file must survive it.
TEST(ADCParameterSave, NetworkThatTrainingMadeNonFiniteIsNotWritten) {
    ScratchDir dir;
    std::string text = kNetwork;
    text.replace(text.find("LearnRate=0.300000"), 18, "LearnRate=1e300");
    dir.write("network.txt", text);
    dir.write("features.txt", "0.1 0.9\n0.9 0.1\n0.2 0.8\n0.8 0.2\n");
    dir.write("labels.txt", "0\n1\n0\n1\n");
    ADC adc;
    EXPECT_EQ(adc.Train("features.txt", "labels.txt", "", "", "network.txt"), -1);
    EXPECT_FALSE(std::isfinite(adc.weightHO[0][0]) && std::isfinite(adc.weightIH[0][0]) &&
                 std::isfinite(adc.biasO[0]));
    EXPECT_EQ(ScratchDir::read("network.txt"), text);
}

// A "nan" feature value sorts last and becomes that input's upper bound; every other value of the
// input lies on its lower bound, so every mapped input and weight stays finite. A file with a NaN
// bound would not load back, so training must not write it.
TEST(ADCParameterSave, NetworkWhoseBoundsTheSamplesMadeNonFiniteIsNotWritten) {
    ScratchDir dir;
    dir.write("network.txt", kNetwork);
    dir.write("features.txt", "0.5 0.9\nnan 0.1\n0.5 0.8\n0.5 0.2\n");
    dir.write("labels.txt", "0\n1\n0\n1\n");
    ADC adc;
    EXPECT_EQ(adc.Train("features.txt", "labels.txt", "", "", "network.txt"), -1);
    EXPECT_EQ(ScratchDir::read("network.txt"), kNetwork);
}

}  // namespace
