// Long runs as an inspection line makes them: a thousand analysis runs that
// alternate the four run methods and export every analysed image, and a
// thousand load-and-classify cycles of the classifier, must end with as many
// live imaging objects and open file descriptors as they began with. Leaked
// heap memory shows up under LeakSanitizer in the sanitizer build.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ImagingLibrary.h"
#include "ScratchDir.h"
#include "TestImageFiles.h"
#include "cindrel/ADC.h"
#include "vellumor/BlobAnalysis.h"

namespace {

namespace fs = std::filesystem;
namespace IL = ImagingLibrary;

constexpr int kRuns = 1000;
constexpr int kCycles = 1000;
constexpr int kWidth = 64;
constexpr int kHeight = 48;

struct Kind {
    IL::ObjectKind kind;
    const char* name;
};

const Kind kKinds[] = {
    {IL::ObjectKind::Application, "application"}, {IL::ObjectKind::System, "system"},
    {IL::ObjectKind::Display, "display"},         {IL::ObjectKind::Image, "image"},
    {IL::ObjectKind::HistogramResult, "histogram"}, {IL::ObjectKind::BlobFeatureList, "feature list"},
    {IL::ObjectKind::BlobResult, "blob result"},
};
constexpr std::size_t kImage = 3;

using Counts = std::array<std::size_t, 7>;

Counts LiveObjects() {
    Counts counts{};
    for (std::size_t i = 0; i < counts.size(); ++i) {
        counts[i] = IL::LiveObjectCount(kKinds[i].kind);
    }
    return counts;
}

/* Open file descriptors of this process (the listing's own descriptor counts every time). */
std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

/* Stripes of period 8 with a bright disc whose centre is (cx, cy). */
cv::Mat PatternWithDisc(int cx, int cy) {
    cv::Mat image(kHeight, kWidth, CV_8UC1);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            image.at<unsigned char>(y, x) = x % 8 < 4 ? 70 : 130;
        }
    }
    cv::circle(image, cv::Point(cx, cy), 3, cv::Scalar(240), cv::FILLED);
    return image;
}

void Configure(BlobAnalysis& analysis) {
    analysis.SelectFeature("features.txt");
    analysis.Select("rule.txt");
}

void RunMethod(BlobAnalysis& analysis, int method, const cv::Mat& image) {
    switch (method) {
    case 0:
        analysis.Run("part.png", 0, 8.0, 1, 0);
        break;
    case 1:
        analysis.Run(image.data, image.cols, image.rows, 0, 8.0, 1, 0);
        break;
    case 2:
        analysis.OnlyBlobAnalysis("part.bmp", 0, 200);
        break;
    default:
        analysis.OnlyBlobAnalysis(image.data, image.cols, image.rows, 0, 200);
        break;
    }
}

void WriteBlobConfiguration(const ScratchDir& dir) {
    dir.write("features.txt", "M_AREA\nM_PERIMETER\nM_MEAN_PIXEL\nM_BOX_X_MIN\nM_FERET_MAX_DIAMETER\nM_CONVEX_PERIMETER\n");
    dir.write("rule.txt", "Operation=M_INCLUDE\nFeature=M_AREA\nCondition=M_GREATER\nCondLow=3\nCondHigh=M_NULL\n");
}

TEST(Soak, ThousandRunsLeaveNoImagingObjectOrDescriptorBehind) {
    ScratchDir dir;
    WriteBlobConfiguration(dir);
    const cv::Mat image = PatternWithDisc(37, 20);
    ASSERT_TRUE(test_images::Write("part.png", image));
    ASSERT_TRUE(test_images::Write("part.bmp", image));
    fs::create_directory("AnalyzedImage");
    {
        // One run of each method first, so that one-time set-up of the image codecs is not counted.
        BlobAnalysis warmUp;
        Configure(warmUp);
        for (int method = 0; method < 4; ++method) {
            RunMethod(warmUp, method, image);
        }
    }
    const Counts before = LiveObjects();
    const std::size_t descriptorsBefore = OpenDescriptors();

    int firstLeakingRun = -1;
    int runsWithBlob = 0;
    std::unique_ptr<BlobAnalysis> analysis;
    Counts idle{};
    for (int run = 0; run < kRuns; ++run) {
        if (run % 250 == 0) {
            analysis.reset();
            analysis = std::make_unique<BlobAnalysis>();
            Configure(*analysis);
            idle = LiveObjects();
        }
        RunMethod(*analysis, run % 4, image);
        analysis->SaveAnalysedImage("soak.bmp");
        Counts expected = idle;
        ++expected[kImage];  // the analysed image stays until the next run
        if (firstLeakingRun < 0 && LiveObjects() != expected) {
            firstLeakingRun = run;
        }
        runsWithBlob += analysis->GetFeatureValue("M_AREA") > 0.0f ? 1 : 0;
    }
    analysis.reset();

    EXPECT_EQ(firstLeakingRun, -1) << "a run left an imaging object behind";
    EXPECT_EQ(runsWithBlob, kRuns) << "every run should find the disc";
    EXPECT_TRUE(fs::exists("AnalyzedImage/soak.bmp"));
    const Counts after = LiveObjects();
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i], before[i]) << kKinds[i].name << " objects";
    }
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}

/* A line that writes every frame to the same file name: each run must analyse the frame the
   file holds now. Frames of one size give BMP files of one size, and a coarse file system clock,
   a network share or a copy that keeps times can give the new frame the old modification time. */
TEST(Soak, AnImageFileRewrittenUnderTheSameNameIsReadAnew) {
    ScratchDir dir;
    WriteBlobConfiguration(dir);
    BlobAnalysis analysis;
    Configure(analysis);
    const int discCentres[] = {12, 40, 25};
    std::error_code ec;
    fs::file_time_type firstTime{};
    for (int cx : discCentres) {
        ASSERT_TRUE(test_images::Write("frame.bmp", PatternWithDisc(cx, 24)));
        if (cx == discCentres[0]) {
            firstTime = fs::last_write_time("frame.bmp");
        } else {
            fs::last_write_time("frame.bmp", firstTime, ec);
            ASSERT_FALSE(ec);
        }
        analysis.OnlyBlobAnalysis("frame.bmp", 0, 200);
        EXPECT_EQ(analysis.GetFeatureValue("M_BOX_X_MIN"), static_cast<float>(cx - 3))
            << "the run analysed an earlier frame of frame.bmp";
    }
}

/* A 3-5-3 network; inputs in 0 to 10. */
std::string NetworkText(bool earlyStop) {
    return std::string("NumInput=3\nNumHidden=5\nNumOutput=3\nLearnRate=0.300000\nMSE=0.000000\nepoch=6\n") +
           "EarlyStopFlag=" + (earlyStop ? "1" : "0") +
           "\nRetrainFlag=1\nMaxTrainInputNo=64\nGenerateMatlabMFile=1\n"
           "Normalize_Min=0.000000,0.000000,0.000000,\nNormalize_Max=10.000000,10.000000,10.000000,\n"
           "NNWeight=0.500,-0.250,1.000,0.750,-1.000,-0.500,1.250,0.250,-0.750,0.500,1.000,0.000,-0.500,"
           "0.250,0.750,0.600,-0.400,0.200,0.900,-0.700,-0.300,0.800,0.100,-0.600,0.400,0.700,-0.200,"
           "-0.900,0.300,0.500,0.100,0.200,0.300,0.400,0.500,0.100,0.200,0.300,";
}

std::set<std::string> DirectoryEntries() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(Soak, ThousandLoadClassifyCyclesLeaveNoDescriptorOrFileBehind) {
    ScratchDir dir;
    dir.write("network.txt", NetworkText(false));
    dir.write("training.txt", NetworkText(true));
    dir.write("features.txt", "1 2 3\n9 1 1\n2 8 2\n5 5 5\n0 0 9\n7 3 1\n3 3 8\n6 6 0\n");
    dir.write("labels.txt", "0\n0\n1\n1\n2\n0\n2\n1\n");
    const float vector[3] = {2.0f, 7.0f, 4.0f};
    auto cycle = [&](ADC& adc) {
        adc.LoadNNWeight("network.txt");
        adc.AllocateMemory(64);
        const int result = adc.Simu(vector);
        const bool batch = adc.BatchSimu("features.txt", "labels.txt");
        return std::make_pair(result, batch ? adc.GetRecogRate() : -1.0f);
    };
    std::pair<int, float> first;
    {
        ADC warmUp;
        first = cycle(warmUp);
        ASSERT_GE(first.first, 0);
        ASSERT_GE(first.second, 0.0f) << "the batch run failed";
        ASSERT_TRUE(warmUp.SaveNNWeight("copy.txt"));
    }
    const std::set<std::string> files = DirectoryEntries();
    const std::size_t descriptorsBefore = OpenDescriptors();

    int firstDifferentCycle = -1;
    for (int c = 0; c < kCycles; ++c) {
        ADC adc;
        if (cycle(adc) != first && firstDifferentCycle < 0) {
            firstDifferentCycle = c;
        }
        if (c % 10 == 0) {
            adc.SaveNNWeight("copy.txt");
        }
    }
    int failedTrainings = 0;
    for (int t = 0; t < 20; ++t) {
        ADC adc;
        failedTrainings += adc.Train("features.txt", "labels.txt", "features.txt", "labels.txt", "training.txt") == 1 ? 0 : 1;
    }

    EXPECT_EQ(firstDifferentCycle, -1) << "a cycle classified differently";
    EXPECT_EQ(failedTrainings, 0);
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
    std::set<std::string> expected = files;
    expected.insert({"train.m", "train2.m"});
    EXPECT_EQ(DirectoryEntries(), expected) << "saving left files beside the parameter files";
}

} // namespace
