// Teaching in the library (vellumor::Calibrate) and the calibration file: the written form
// of a pitch, the refusal of a defect image among the references, the margin that one image
// cannot raise, calibration on a frame with a stage edge through the mask, and a file that is
// replaced whole or not at all.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "PeriodicPanels.h"
#include "ScratchDir.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/Calibration.h"
#include "vellumor/Teaching.h"

namespace {

using periodic_panels::Pattern;
using vellumor::CalibrationStatus;

constexpr int kStripWidth = 48;

cv::Mat Panel(unsigned seed, double pitch = 32.0) {
    return periodic_panels::MakePanel({320, 96, pitch, true, Pattern::Texture, 1.0, 2.0, 0, seed});
}

/* Features and a rule that keeps blobs of more than 3 pixels. */
void Configure(BlobAnalysis& analysis) {
    analysis.featureCount = 1;
    std::snprintf(analysis.featureNames[0], 30, "%s", "M_AREA");
    const char* keys[] = {"Operation", "Feature", "Condition", "CondLow", "CondHigh"};
    const char* values[] = {"M_INCLUDE", "M_AREA", "M_GREATER", "3", "M_NULL"};
    for (int i = 0; i < 5; ++i) {
        std::snprintf(analysis.ruleKeys[i], 100, "%s", keys[i]);
        std::snprintf(analysis.ruleValues[i], 100, "%s", values[i]);
    }
}

std::vector<vellumor::CalibrationReference> References(const std::vector<cv::Mat>& images) {
    std::vector<vellumor::CalibrationReference> references;
    for (std::size_t i = 0; i < images.size(); ++i) {
        references.push_back(vellumor::MemoryReference("image " + std::to_string(i), images[i].data, images[i].cols,
                                                       images[i].rows));
    }
    return references;
}

vellumor::CalibrationResult Teach(const std::vector<cv::Mat>& images, const vellumor::CalibrationOptions& options = {}) {
    BlobAnalysis analysis;
    Configure(analysis);
    return vellumor::Calibrate(analysis, References(images), options);
}

TEST(SimplestPitch, FewestDecimalsWithinTheAccuracyAndTiesAwayFromZero) {
    const struct {
        double estimate;
        double written;
    } cases[] = {{15.99, 16.0}, {16.015, 16.0}, {12.49, 12.5}, {23.468, 23.47}, {4.125, 4.13},
                 {4.375, 4.38}, {7.3, 7.3},     {31.75, 31.75}, {2.0, 2.0}};
    for (const auto& c : cases) EXPECT_EQ(vellumor::SimplestPitch(c.estimate), c.written) << c.estimate;
}

// Seven good panels and one with a bright spot: the spot's own lowest clean threshold lies far
// above the others', so calibration refuses and names it; accepted knowingly, the margin stays
// the good panels' spread.
TEST(Calibrate, RefusesAReferenceWithADefectAndNamesIt) {
    std::vector<cv::Mat> images;
    for (unsigned seed = 1; seed <= 8; ++seed) images.push_back(Panel(seed));
    cv::circle(images[5], cv::Point(150, 50), 4, cv::Scalar(250), cv::FILLED);

    const vellumor::CalibrationResult refused = Teach(images);
    ASSERT_EQ(refused.status, CalibrationStatus::Outliers) << vellumor::CalibrationProblem(refused);
    EXPECT_EQ(refused.offending, std::vector<std::size_t>{5});
    EXPECT_NE(vellumor::CalibrationProblem(refused).find("\"image 5\""), std::string::npos);
    EXPECT_TRUE(refused.references[5].outlier);
    EXPECT_GT(refused.references[5].keptBlobs, 0);  // it keeps its spot at the good panels' threshold

    std::vector<int> good;
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (i != 5) good.push_back(refused.references[i].lowestCleanThreshold);
    }
    const int spread = *std::max_element(good.begin(), good.end()) - *std::min_element(good.begin(), good.end());
    vellumor::CalibrationOptions keep;
    keep.keepOutliers = true;
    const vellumor::CalibrationResult kept = Teach(images, keep);
    ASSERT_EQ(kept.status, CalibrationStatus::Calibrated) << vellumor::CalibrationProblem(kept);
    EXPECT_EQ(kept.margin, std::max(vellumor::kMinDefaultMargin, spread));
    EXPECT_EQ(kept.threshold, kept.references[5].lowestCleanThreshold + kept.margin);
    for (const vellumor::ReferenceOutcome& reference : kept.references) EXPECT_EQ(reference.keptBlobs, 0);

    images.erase(images.begin() + 5);
    const vellumor::CalibrationResult clean = Teach(images);
    ASSERT_EQ(clean.status, CalibrationStatus::Calibrated);
    EXPECT_EQ(clean.direction, 0);
    EXPECT_EQ(clean.pitch, 32.0);
    EXPECT_EQ(clean.threshold, *std::max_element(good.begin(), good.end()) + clean.margin);
}

// References of a panel beside a dark stage edge: with the strip masked they teach what the cropped
// panels teach; without the mask, the panel's pitch or a refusal naming the image, never a sub-multiple.
TEST(Calibrate, FramesWithAStageEdgeTeachTheCroppedPanelsSettingsThroughTheMask) {
    std::vector<cv::Mat> panels;
    std::vector<cv::Mat> frames;
    for (unsigned seed = 11; seed <= 14; ++seed) {
        panels.push_back(Panel(seed));
        cv::Mat frame(panels.back().rows, kStripWidth + panels.back().cols, CV_8UC1);
        cv::RNG(seed).fill(frame, cv::RNG::NORMAL, 25.0, 3.0);
        panels.back().copyTo(frame(cv::Rect(kStripWidth, 0, panels.back().cols, panels.back().rows)));
        frames.push_back(frame);
    }
    const vellumor::CalibrationResult cropped = Teach(panels);
    ASSERT_EQ(cropped.status, CalibrationStatus::Calibrated);

    BlobAnalysis analysis;
    Configure(analysis);
    const vellumor::CalibrationResult plain = vellumor::Calibrate(analysis, References(frames), {});
    if (plain.status == CalibrationStatus::Calibrated) {
        EXPECT_EQ(plain.pitch, 32.0);
    } else {
        EXPECT_EQ(plain.status, CalibrationStatus::NoRepetition) << vellumor::CalibrationProblem(plain);
        EXPECT_NE(vellumor::CalibrationProblem(plain).find("\"image "), std::string::npos);
    }

    cv::Mat mask(frames[0].size(), CV_8UC1, cv::Scalar(255));
    mask(cv::Rect(0, 0, kStripWidth, mask.rows)).setTo(0);
    ASSERT_EQ(analysis.SetDontCareMask(mask.data, mask.cols, mask.rows), 1);
    const vellumor::CalibrationResult masked = vellumor::Calibrate(analysis, References(frames), {});
    ASSERT_EQ(masked.status, CalibrationStatus::Calibrated) << vellumor::CalibrationProblem(masked);
    EXPECT_EQ(masked.direction, cropped.direction);
    EXPECT_EQ(masked.pitch, cropped.pitch);
    EXPECT_EQ(masked.threshold, cropped.threshold);
}

TEST(Calibrate, SaysWhyNothingWorks) {
    const cv::Mat plain(96, 320, CV_8UC1, cv::Scalar(128));
    EXPECT_EQ(Teach({}).status, CalibrationStatus::NoReferences);
    EXPECT_EQ(Teach({plain}).status, CalibrationStatus::NoCommonAxis);
    vellumor::CalibrationOptions large;
    large.direction = 0;
    large.pitch = 200.0;
    const vellumor::CalibrationResult tooLarge = Teach({Panel(1)}, large);
    EXPECT_EQ(tooLarge.status, CalibrationStatus::PitchDoesNotFit);
    EXPECT_NE(vellumor::CalibrationProblem(tooLarge).find("pitch 200 does not fit image \"image 0\""), std::string::npos);
    vellumor::CalibrationOptions wide;
    wide.margin = 255;
    EXPECT_EQ(Teach({Panel(1)}, wide).status, CalibrationStatus::MarginTooHigh);
}

// ---- The calibration file ----------------------------------------------------------------

TEST(CalibrationFile, TextRoundTripsWithRegionAndMask) {
    vellumor::CalibrationSettings settings;
    settings.direction = 1;
    settings.pitch = 21.3;
    settings.threshold = 17;
    settings.hasRegion = true;
    const int region[4] = {48, 0, 640, 480};
    std::copy(std::begin(region), std::end(region), settings.region);
    settings.mask = "masks/stage.png";
    const std::string text = vellumor::CalibrationText(settings);
    EXPECT_EQ(text, "direction=y\npitch=21.3\nthreshold=17\nregion=48,0,640,480\nmask=masks/stage.png\n");
    vellumor::CalibrationSettings parsed;
    std::string problem;
    ASSERT_TRUE(vellumor::ParseCalibrationText("# taught\n" + text, parsed, problem)) << problem;
    EXPECT_EQ(vellumor::CalibrationText(parsed), text);
}

TEST(CalibrationFile, NamesWhatIsWrong) {
    const struct {
        const char* text;
        const char* problem;
    } cases[] = {
        {"direction=x\npitch=16\n", "has no threshold= entry"},
        {"direction=x\npitch=16\nthreshold=8\nregion=1,2,3\n", "region= expects X,Y,WIDTH,HEIGHT"},
        {"direction=x\npitch=16\nthreshold=8\nregion=0,0,0,5\n", "region= expects"},
        {"direction=x\npitch=16\nthreshold=8\nmask=\n", "mask= expects a file name"},
        {"direction=x\npitch=16\nthreshold=8\ncolour=red\n", "unknown key \"colour\""},
        {"direction=x\npitch=0.5\nthreshold=8\n", "pitch= expects"},
    };
    for (const auto& c : cases) {
        vellumor::CalibrationSettings settings;
        std::string problem;
        EXPECT_FALSE(vellumor::ParseCalibrationText(c.text, settings, problem)) << c.text;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

// A process killed at any moment of its writes leaves the old settings or the new ones, never a
// short or empty file.
TEST(CalibrationFile, AKilledWriteLeavesTheOldOrTheNewFileWhole) {
    ScratchDir scratch;
    vellumor::CalibrationSettings first;
    first.pitch = 16.0;
    first.threshold = 8;
    vellumor::CalibrationSettings second = first;
    second.threshold = 200;
    second.mask = std::string(2000, 'm');  // a longer file, written in more than one piece
    ASSERT_TRUE(vellumor::WriteCalibrationFile("cal.txt", first));
    const std::string texts[2] = {vellumor::CalibrationText(first), vellumor::CalibrationText(second)};
    for (int kill = 0; kill < 40; ++kill) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) vellumor::WriteCalibrationFile("cal.txt", i % 2 == 0 ? second : first);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 + 300 * kill));
        ::kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        std::ifstream file("cal.txt", std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        EXPECT_TRUE(content.str() == texts[0] || content.str() == texts[1]) << "kill " << kill << ": " << content.str().size() << " bytes";
    }
    EXPECT_FALSE(vellumor::WriteCalibrationFile("no-such-folder/cal.txt", first));
}

} // namespace
