// Readers open only regular files and read no more than their cap. A FIFO
// given as a feature list, rule file, image list, image, calibration file,
// parameter file or sample file made the reader wait for a writer forever; /dev/zero read until
// memory ran out. Each reader runs in a child with an alarm, so a reader that
// hangs fails the test instead of stopping it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>

#include "ScratchDir.h"
#include "cindrel/ADC.h"
#include "cindrel/Limits.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/Calibration.h"
#include "vellumor/ImageFileCheck.h"
#include "vellumor/Limits.h"

namespace {

namespace fs = std::filesystem;

const char kNetwork[] =
    "NumInput=1\nNumHidden=1\nNumOutput=1\nLearnRate=0.300000\nMSE=0.010000\nepoch=2\nEarlyStopFlag=0\n"
    "RetrainFlag=1\nMaxTrainInputNo=16\nGenerateMatlabMFile=0\nNormalize_Min=0.000000,\n"
    "Normalize_Max=1.000000,\nNNWeight=0.500,0.500,0.100,0.100,";

/* A reader given path; true when it refused the file as it refuses a missing one. */
struct Reader {
    const char* name;
    std::function<bool(const char* path)> refuses;
    std::size_t cap; // bytes it reads at most; 0 for image files, bounded by their header's size
};

void PrintTo(const Reader& reader, std::ostream* out) {
    *out << reader.name;
}

bool FeatureListRefused(const char* path) {
    BlobAnalysis ba;
    ba.SelectFeature(path);
    return ba.featureCount == 0;
}

bool RuleFileRefused(const char* path) {
    BlobAnalysis ba;
    ba.Select(path);
    return ba.BlobSelectLUT("Operation") == 0;
}

bool ImageListRefused(const char* path) {
    BlobAnalysis ba;
    ba.LoadInputImageFileText(path);
    return ba.imageFileCount == 0;
}

bool ImageRefused(const char* path) {
    BlobAnalysis ba;
    ba.OnlyBlobAnalysis(path, 0, 100);
    return ba.GetBlobCount() == -1 && vellumor::CheckImageFile(path) == vellumor::ImageFileStatus::Unreadable;
}

bool CalibrationFileRefused(const char* path) {
    vellumor::CalibrationSettings settings;
    std::string problem;
    return !vellumor::ReadCalibrationFile(path, settings, problem) && !problem.empty();
}

bool ParameterFileRefused(const char* path) {
    return !ADC().LoadNNWeight(path);
}

bool SampleFileRefused(const char* path) {
    ADC adc;
    if (!adc.LoadNNWeight("network.txt") || !adc.AllocateMemory(16)) return false;
    return !adc.ReadTrainingData(path, "labels.txt") && adc.ReadSimuData(path) == 0;
}

const Reader kReaders[] = {
    {"ImageFile", ImageRefused, 0}, // first: the capped readers follow
    {"SelectFeature", FeatureListRefused, vellumor::kMaxTextFileBytes},
    {"Select", RuleFileRefused, vellumor::kMaxTextFileBytes},
    {"LoadInputImageFileText", ImageListRefused, vellumor::kMaxTextFileBytes},
    {"ReadCalibrationFile", CalibrationFileRefused, vellumor::kMaxCalibrationFileBytes},
    {"LoadNNWeight", ParameterFileRefused, cindrel::kMaxParameterFileBytes},
    {"SampleFiles", SampleFileRefused, cindrel::kMaxSampleFileBytes},
};

/* Runs the reader in a child that an alarm ends after 20 s; true when it refused the file. */
bool RefusedInTime(const Reader& reader, const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(20);
        _exit(reader.refuses(path.c_str()) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << reader.name << " on " << path << " did not return (signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SpecialFiles : public ::testing::TestWithParam<Reader> {
protected:
    void SetUp() override {
        dir.write("network.txt", kNetwork);
        dir.write("labels.txt", "0\n");
    }
    ScratchDir dir;
};

TEST_P(SpecialFiles, APipeADeviceOrAFolderIsRefusedAtOnce) {
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    fs::create_directory("folder");
    for (const char* path : {"pipe", "/dev/zero", "folder"}) {
        EXPECT_TRUE(RefusedInTime(GetParam(), path)) << GetParam().name << " took " << path;
    }
}

class CappedFiles : public SpecialFiles {};

TEST_P(CappedFiles, AFileBeyondTheCapIsRefused) {
    // A sparse file: all of it reads as zero bytes, none of it takes room on the disk.
    const int fd = open("large.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(GetParam().cap) + 1), 0);
    ASSERT_EQ(pwrite(fd, "M_AREA 1 ", 9, 0), 9);
    close(fd);
    EXPECT_TRUE(RefusedInTime(GetParam(), "large.txt")) << GetParam().name << " read past its cap";
}

std::string ReaderName(const ::testing::TestParamInfo<Reader>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Readers, SpecialFiles, ::testing::ValuesIn(kReaders), ReaderName);
INSTANTIATE_TEST_SUITE_P(TextReaders, CappedFiles, ::testing::ValuesIn(std::begin(kReaders) + 1, std::end(kReaders)),
                         ReaderName);

} // namespace
