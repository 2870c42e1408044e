// The inspection region and the don't-care mask on real-frame cases: a textured panel
// beside a dark stage edge that is not the pattern, and a bright fiducial inside the panel.
// Cropping the strip with the region or covering it with the mask gives the blobs of the
// cropped panel (in image coordinates), and the pitch of the cropped panel; a mask leaves
// no ghost one pitch beside it and hides no defect there; what does not fit reads as an unusable image.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <random>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ComparisonCases.h"
#include "PeriodicPanels.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/PitchEstimate.h"

namespace {

using periodic_panels::Pattern;
using vellumor::PitchEstimateStatus;

constexpr int kStripWidth = 48;
constexpr int kPanelWidth = 640;
constexpr int kHeight = 160;
constexpr double kPitch = 32.0;

/* A textured panel of pitch 32 along X with the given defects. */
cv::Mat Panel(unsigned seed, int defects, double pitch = kPitch) {
    return periodic_panels::MakePanel({kPanelWidth, kHeight, pitch, true, Pattern::Texture, 1.0, 2.0, defects, seed});
}

/* The panel with a dark, slightly uneven stage edge of 48 columns on its left. */
cv::Mat StageEdgeFrame(const cv::Mat& panel, unsigned seed) {
    cv::Mat frame(panel.rows, kStripWidth + panel.cols, CV_8UC1);
    cv::Mat strip = frame(cv::Rect(0, 0, kStripWidth, panel.rows));
    cv::RNG(seed).fill(strip, cv::RNG::NORMAL, 25.0, 3.0);
    panel.copyTo(frame(cv::Rect(kStripWidth, 0, panel.cols, panel.rows)));
    return frame;
}

/* 1 on the panel, 0 on the strip. */
std::vector<unsigned char> StripMask(const cv::Mat& frame) {
    cv::Mat mask(frame.size(), CV_8UC1, cv::Scalar(1));
    mask(cv::Rect(0, 0, kStripWidth, frame.rows)).setTo(0);
    return std::vector<unsigned char>(mask.datastart, mask.dataend);
}

void Configure(BlobAnalysis& analysis) {
    analysis.featureCount = 4;
    const char* names[] = {"M_AREA", "M_BOX_X_MIN", "M_BOX_Y_MIN", "M_SUM_PIXEL"};
    for (int i = 0; i < 4; ++i) std::snprintf(analysis.featureNames[i], 30, "%s", names[i]);
    // Keep every blob of at least one pixel.
    const char* keys[] = {"Operation", "Feature", "Condition", "CondLow", "CondHigh"};
    const char* values[] = {"M_INCLUDE", "M_AREA", "M_GREATER", "0", "M_NULL"};
    for (int i = 0; i < 5; ++i) {
        std::snprintf(analysis.ruleKeys[i], 100, "%s", keys[i]);
        std::snprintf(analysis.ruleValues[i], 100, "%s", values[i]);
    }
}

/* Area, left, top and grey sum of every kept blob, left shifted by offsetX, and the threshold used. */
struct Found {
    std::vector<std::tuple<float, float, float, float>> blobs;
    int threshold;
};

Found Blobs(BlobAnalysis& analysis, int offsetX = 0) {
    Found found{{}, analysis.threshold};
    for (int b = 0; b < analysis.GetBlobCount(); ++b) {
        found.blobs.emplace_back(analysis.GetBlobFeatureValue(b, "M_AREA"),
                                 analysis.GetBlobFeatureValue(b, "M_BOX_X_MIN") - offsetX,
                                 analysis.GetBlobFeatureValue(b, "M_BOX_Y_MIN"),
                                 analysis.GetBlobFeatureValue(b, "M_SUM_PIXEL"));
    }
    return found;
}

/* How a case compares the panel: the default comparison at a pitch, or other settings. */
struct Compared {
    const char* name;
    vellumor::ComparisonSettings settings;  // along X
};

vellumor::ComparisonSettings AlongX(double pitch, int repeats = 1,
                                    vellumor::Interpolation interpolation = vellumor::Interpolation::Bilinear,
                                    double crossOffset = 0.0, double pitch2 = 0.0, double crossOffset2 = 0.0) {
    return CaseSettings(0, pitch, repeats, interpolation, crossOffset, pitch2, crossOffset2);
}

Found RunOn(BlobAnalysis& analysis, const cv::Mat& image, const vellumor::ComparisonSettings& settings,
            unsigned char automatic, unsigned char fixed, int offsetX) {
    if (vellumor::IsDefaultComparison(settings)) {
        analysis.Run(image.data, image.cols, image.rows, 0, settings.pitch, automatic, fixed);
    } else {
        analysis.Run(image.data, image.cols, image.rows, settings, automatic, fixed);
    }
    return Blobs(analysis, offsetX);
}

// Pitches whose fractions are exact in binary (31.25), so that the cropped panel's border strips
// and the frame's pixels beside the mask interpolate the same sums. (The B-spline is left out:
// its coefficients near the mask carry a share of the strip, and the cropped panel's do not.)
const Compared kCompared[] = {
    {"pitch_32", AlongX(kPitch)},
    {"fractional_pitch", AlongX(31.25)},
    {"repeats_2", AlongX(kPitch, 2)},
    {"fractional_repeats_2", AlongX(15.625, 2)},
    {"cubic", AlongX(31.25, 1, vellumor::Interpolation::Cubic)},
    {"cubic_cross_offset", AlongX(kPitch, 1, vellumor::Interpolation::Cubic, 0.5)},
    {"both_axes", AlongX(31.25, 1, vellumor::Interpolation::Bilinear, 0.0, 40.0, 0.5)},
};

class StageEdge : public ::testing::TestWithParam<std::tuple<int, Compared>> {};

// The automatic threshold (0) shows that the strip stays out of the histogram, a fixed one
// that it stays out of the comparison and the blobs; every setting compares beside the mask as
// the cropped panel compares at its border.
TEST_P(StageEdge, RegionAndMaskGiveTheCroppedPanelsBlobs) {
    const unsigned char automatic = std::get<0>(GetParam()) == 0 ? 1 : 0;
    const auto fixed = static_cast<unsigned char>(std::get<0>(GetParam()));
    const vellumor::ComparisonSettings& settings = std::get<1>(GetParam()).settings;
    cv::Mat panel = Panel(7, 6, settings.pitch);
    // Within a pitch of the strip: a dark spot that the strip's grey would hide, and a bright one
    // that, one pitch to its left, would leave a ghost where the other neighbour is the strip.
    cv::rectangle(panel, cv::Rect(10, 30, 5, 5), cv::Scalar(25), cv::FILLED);
    cv::rectangle(panel, cv::Rect(40, 80, 5, 5), cv::Scalar(255), cv::FILLED);
    const cv::Mat frame = StageEdgeFrame(panel, 7);
    BlobAnalysis analysis;
    Configure(analysis);
    const Found cropped = RunOn(analysis, panel, settings, automatic, fixed, 0);
    ASSERT_GE(cropped.blobs.size(), 3u);
    const Found whole = RunOn(analysis, frame, settings, automatic, fixed, kStripWidth);
    EXPECT_NE(whole.blobs, cropped.blobs);  // the strip changes what is found

    analysis.SetInspectionRegion(kStripWidth, 0, kPanelWidth, kHeight);
    const Found region = RunOn(analysis, frame, settings, automatic, fixed, kStripWidth);
    EXPECT_EQ(region.blobs, cropped.blobs);
    EXPECT_EQ(region.threshold, cropped.threshold);
    EXPECT_EQ(analysis.imageSizeX, frame.cols);  // coordinates stay the image's

    analysis.ClearInspectionRegion();
    const std::vector<unsigned char> mask = StripMask(frame);
    ASSERT_EQ(analysis.SetDontCareMask(mask.data(), frame.cols, frame.rows), 1);
    const Found masked = RunOn(analysis, frame, settings, automatic, fixed, kStripWidth);
    EXPECT_EQ(masked.blobs, cropped.blobs);
    EXPECT_EQ(masked.threshold, cropped.threshold);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, StageEdge, ::testing::Combine(::testing::Values(0, 30), ::testing::ValuesIn(kCompared)),
                         [](const ::testing::TestParamInfo<std::tuple<int, Compared>>& info) {
                             return std::string(std::get<1>(info.param).name) + "_threshold_" +
                                    std::to_string(std::get<0>(info.param));
                         });

TEST(StageEdgePitch, TheMaskOrTheRegionGivesThePanelsPitchAndTheFrameNeverASubMultiple) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        const cv::Mat frame = StageEdgeFrame(Panel(seed, 0), seed);
        BlobAnalysis analysis;
        const double plain = analysis.EstimatePitch(frame.data, frame.cols, frame.rows, 0);
        const auto status = static_cast<PitchEstimateStatus>(analysis.GetPitchEstimateStatus());
        if (status == PitchEstimateStatus::Found) {
            EXPECT_NEAR(plain, kPitch, 0.02) << "seed " << seed;
        } else {
            EXPECT_EQ(status, PitchEstimateStatus::NoSinglePitch) << "seed " << seed;
            EXPECT_EQ(plain, 0.0);
        }
        const std::vector<unsigned char> mask = StripMask(frame);
        ASSERT_EQ(analysis.SetDontCareMask(mask.data(), frame.cols, frame.rows), 1);
        EXPECT_NEAR(analysis.EstimatePitch(frame.data, frame.cols, frame.rows, 0), kPitch, 0.02) << "seed " << seed;
        EXPECT_EQ(analysis.GetPitchEstimateStatus(), static_cast<int>(PitchEstimateStatus::Found));
        analysis.ClearDontCareMask();
        analysis.SetInspectionRegion(kStripWidth, 0, kPanelWidth, kHeight);
        EXPECT_NEAR(analysis.EstimatePitch(frame.data, frame.cols, frame.rows, 0), kPitch, 0.02) << "seed " << seed;
    }
}

struct UnusableCase {
    const char* name;
    int region[4];     // x, y, width, height; width 0: none
    int maskWidth;     // 0: none
    PitchEstimateStatus pitchStatus;
};

class UnusableArea : public ::testing::TestWithParam<UnusableCase> {};

// A region outside the image, one too small for three pitches and a mask of another size make the
// run read as an unreadable image and the pitch estimate say why it gave 0.
TEST_P(UnusableArea, ReadsAsAnUnreadableImage) {
    const cv::Mat panel = Panel(5, 2);
    BlobAnalysis analysis;
    Configure(analysis);
    analysis.Run(panel.data, panel.cols, panel.rows, 0, kPitch, 0, 30);
    ASSERT_GT(analysis.GetBlobCount(), 0);
    const UnusableCase& c = GetParam();
    if (c.region[2] > 0) analysis.SetInspectionRegion(c.region[0], c.region[1], c.region[2], c.region[3]);
    const std::vector<unsigned char> mask(static_cast<std::size_t>(std::max(c.maskWidth, 1)) * kHeight, 1);
    if (c.maskWidth > 0) {
        ASSERT_EQ(analysis.SetDontCareMask(mask.data(), c.maskWidth, kHeight), 1);
    }
    analysis.Run(panel.data, panel.cols, panel.rows, 0, kPitch, 0, 30);
    EXPECT_EQ(analysis.imageSizeX, 0);
    EXPECT_EQ(analysis.imageSizeY, 0);
    EXPECT_EQ(analysis.GetBlobCount(), -1);  // a failed run, not an image without blobs
    if (c.pitchStatus == PitchEstimateStatus::NotEstimated) return;  // the estimate needs no three pitches
    EXPECT_EQ(analysis.EstimatePitch(panel.data, panel.cols, panel.rows, 0), 0.0);
    EXPECT_EQ(analysis.GetPitchEstimateStatus(), static_cast<int>(c.pitchStatus));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableArea,
    ::testing::Values(UnusableCase{"RegionBeyondTheRight", {600, 0, 41, 100}, 0, PitchEstimateStatus::RegionDoesNotFit},
                      UnusableCase{"RegionBeyondTheBottom", {0, 100, 100, 61}, 0, PitchEstimateStatus::RegionDoesNotFit},
                      UnusableCase{"RegionBelowThreePitches", {0, 0, 95, 100}, 0, PitchEstimateStatus::NotEstimated},
                      UnusableCase{"MaskOfAnotherWidth", {0, 0, 0, 0}, kPanelWidth - 1, PitchEstimateStatus::MaskDoesNotFit}),
    [](const ::testing::TestParamInfo<UnusableCase>& info) { return std::string(info.param.name); });

TEST(DontCareMask, RefusesWhatItCannotKeep) {
    BlobAnalysis analysis;
    const unsigned char pixels[4] = {1, 1, 1, 1};
    EXPECT_EQ(analysis.SetDontCareMask(nullptr, 2, 2), 0);
    EXPECT_EQ(analysis.SetDontCareMask(pixels, 0, 2), 0);
    EXPECT_EQ(analysis.LoadDontCareMask("no-such-mask.png"), 0);
    EXPECT_EQ(analysis.LoadDontCareMask(nullptr), 0);
    EXPECT_EQ(analysis.dontCareMask, nullptr);
}

} // namespace
