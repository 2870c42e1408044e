// EstimatePitch: the period of the pattern along the scan axis, to a fraction of a pixel, on
// the bundled panels and on generated ones (whole and fractional pitches, blur, noise,
// defects, sub-structure, textures), and 0.0 where nothing repeats.
#include <cmath>
#include <functional>
#include <iterator>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ImagingLibrary.h"
#include "PeriodicPanels.h"
#include "ScratchDir.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/PitchEstimate.h"
#include "vellumor/Teaching.h"

namespace {

using periodic_panels::Pattern;
using periodic_panels::PanelSpec;

using Status = vellumor::PitchEstimateStatus;

// Runs the pitch estimate on generated panels, bundled files, patternless images and unusable
// input, and checks the value together with the status that explains a 0.0. The parameterised
// tests take their expected pitch from the case table and allow the accuracy the library itself
// declares, so a change of that constant changes what they demand. Patternless and unusable input
// must give exactly 0.0, and there the status tells the two apart. An object keeps the status of
// its latest estimate, so it has to be read before the next call.
constexpr double kTolerance = vellumor::kPitchAccuracy;
constexpr int kAlongX = 0;
constexpr int kAlongY = 1;

// Uses a new object for each call, so no state carries over between estimates. No row step is
// passed on: the rows of the image must follow each other in memory without gaps, which a view
// into a wider cv::Mat would not satisfy.
double Estimate(const cv::Mat& image, int direction) {
    BlobAnalysis analysis;
    return analysis.EstimatePitch(image.data, image.cols, image.rows, direction);
}

struct PanelCase {
    const char* name;
    PanelSpec spec;
};

std::string CaseName(const PanelCase& c) { return c.name; }

class GeneratedPanel : public ::testing::TestWithParam<PanelCase> {};

TEST_P(GeneratedPanel, PitchWithinTolerance) {
    const PanelSpec& spec = GetParam().spec;
    const cv::Mat panel = periodic_panels::MakePanel(spec);
    // The direction has to follow the axis the panel was generated along, since the expected pitch
    // holds for that axis.
    EXPECT_NEAR(Estimate(panel, spec.alongX ? kAlongX : kAlongY), spec.pitch, kTolerance);
}

// width, height, pitch, along X, pattern, blur, noise, defects, seed
const PanelCase kPanels[] = {
    {"grid3", {300, 60, 3.0, true, Pattern::Grid, 0.0, 0.0, 0, 1}},
    {"grid3_blur_noise", {300, 60, 3.0, true, Pattern::Grid, 0.7, 4.0, 3, 2}},
    {"grid3_4", {300, 60, 3.4, true, Pattern::Grid, 0.6, 2.0, 0, 3}},
    {"grid5_7_y", {80, 400, 5.7, false, Pattern::Grid, 1.0, 3.0, 4, 4}},
    {"grid12_5", {192, 144, 12.5, true, Pattern::Grid, 1.4, 2.5, 2, 5}},
    {"grid16", {192, 144, 16.0, true, Pattern::Grid, 1.0, 2.5, 1, 6}},
    {"grid23_5_sharp", {400, 100, 23.5, true, Pattern::Grid, 0.0, 0.0, 0, 7}},
    {"grid23_5_y_noisy", {100, 400, 23.5, false, Pattern::Grid, 1.5, 10.0, 5, 8}},
    {"grid37_25", {500, 80, 37.25, true, Pattern::Grid, 2.0, 3.0, 3, 9}},
    {"grid64", {640, 64, 64.0, true, Pattern::Grid, 1.0, 2.0, 2, 10}},
    {"grid99_7_y", {200, 800, 99.7, false, Pattern::Grid, 3.0, 4.0, 3, 11}},
    {"grid200", {1000, 200, 200.0, true, Pattern::Grid, 2.0, 3.0, 2, 12}},
    {"grid187_3", {1000, 160, 187.3, true, Pattern::Grid, 1.0, 3.0, 4, 13}},
    {"subcells16", {320, 64, 16.0, true, Pattern::SubCells, 1.0, 2.0, 1, 14}},
    {"subcells30_6_y", {64, 480, 30.6, false, Pattern::SubCells, 1.2, 3.0, 2, 15}},
    {"texture7_3", {300, 100, 7.3, true, Pattern::Texture, 0.0, 3.0, 0, 16}},
    {"texture23_5", {400, 120, 23.5, true, Pattern::Texture, 0.5, 3.0, 3, 17}},
    {"texture41_2_y", {120, 500, 41.2, false, Pattern::Texture, 1.0, 5.0, 4, 18}},
    {"texture150_5", {900, 60, 150.5, true, Pattern::Texture, 0.8, 4.0, 2, 19}},
};

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique.
// That is why a pitch of 3.4 appears as grid3_4 in the table.
INSTANTIATE_TEST_SUITE_P(Table, GeneratedPanel, ::testing::ValuesIn(kPanels),
                         [](const ::testing::TestParamInfo<PanelCase>& info) { return CaseName(info.param); });

struct BundledCase {
    const char* file;
    int direction;
    double pitch;
};

class BundledPanel : public ::testing::TestWithParam<BundledCase> {};

TEST_P(BundledPanel, PitchOfTheFileWithinTolerance) {
    const BundledCase& c = GetParam();
    const std::string path = std::string(VELLUMOR_DATA_DIR) + "/" + c.file;
    BlobAnalysis analysis;
    // This is the overload that takes a file name, so reading the image is covered along with the
    // estimate.
    EXPECT_NEAR(analysis.EstimatePitch(path.c_str(), c.direction), c.pitch, kTolerance) << path;
}

// Both panel types repeat along both axes: 16 x 16, and 16 along X by 12.5 along Y.
INSTANTIATE_TEST_SUITE_P(Table, BundledPanel,
                         ::testing::Values(BundledCase{"x16/x16-000.png", kAlongX, 16.0},
                                           BundledCase{"x16/x16-001.png", kAlongY, 16.0},
                                           BundledCase{"y12.5/y12.5-000.png", kAlongY, 12.5},
                                           BundledCase{"y12.5/y12.5-003.png", kAlongY, 12.5},
                                           BundledCase{"y12.5/y12.5-002.png", kAlongX, 16.0}));

cv::Mat Noise(int width, int height, double blur, unsigned seed) {
    // The noise is made and blurred in floating point and becomes 8-bit only at the end. Clipping
    // to 0..255 and rounding therefore happen once, after the blur.
    cv::Mat noise(height, width, CV_32F);
    cv::RNG random(seed);
    random.fill(noise, cv::RNG::NORMAL, 128.0, 40.0);
    // A size of (0, 0) lets OpenCV derive the kernel from the sigma. With a sigma of 0 there would
    // be nothing to derive it from, so white noise skips the call.
    if (blur > 0.0) cv::GaussianBlur(noise, noise, cv::Size(0, 0), blur);
    cv::Mat image;
    noise.convertTo(image, CV_8U);
    return image;
}

TEST(EstimatePitch, NoRepetitionGivesZero) {
    const cv::Mat plain(100, 200, CV_8UC1, cv::Scalar(128));
    cv::Mat ramp(100, 200, CV_8UC1);
    // The greys run from 0 to 199 and fit 8 bits without wrapping. A wider ramp would pass 255 and
    // no longer be a plain rise.
    for (int x = 0; x < ramp.cols; ++x) ramp.col(x).setTo(x);
    struct {
        const char* name;
        cv::Mat image;
        int direction;
    } const cases[] = {
        {"plain", plain, kAlongX},
        {"ramp", ramp, kAlongX},
        {"white noise", Noise(300, 200, 0.0, 22), kAlongX},
        {"white noise along Y", Noise(300, 200, 0.0, 23), kAlongY},
        {"smooth noise", Noise(300, 200, 3.0, 24), kAlongX},
    };
    BlobAnalysis analysis;
    for (const auto& c : cases) {
        EXPECT_EQ(analysis.EstimatePitch(c.image.data, c.image.cols, c.image.rows, c.direction), 0.0) << c.name;
        EXPECT_EQ(analysis.GetPitchEstimateStatus(), static_cast<int>(Status::NoRepetition)) << c.name;
    }
}

// An image that cannot be looked at says so, unlike one that shows no repetition.
TEST(EstimatePitch, InvalidInputGivesZeroAndSaysItIsUnreadable) {
    BlobAnalysis analysis;
    // Before the first estimate the status is a value of its own, distinct from a failed read.
    EXPECT_EQ(analysis.GetPitchEstimateStatus(), static_cast<int>(Status::NotEstimated));
    const unsigned char pixels[16] = {};
    ScratchDir scratch;
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // call opens it.
    std::ofstream("broken.png") << "not an image";
    // The calls are stored as lambdas and run one by one in the loop, so that each status can be
    // read right after its own call. The cast on the null pointer selects the file name overload.
    const std::function<double()> calls[] = {
        [&] { return analysis.EstimatePitch(nullptr, 4, 4, kAlongX); },
        [&] { return analysis.EstimatePitch(pixels, 0, 4, kAlongX); },
        [&] { return analysis.EstimatePitch(pixels, 4, -1, kAlongY); },
        [&] { return analysis.EstimatePitch(static_cast<const char*>(nullptr), kAlongX); },
        [&] { return analysis.EstimatePitch("no-such-file.png", kAlongX); },
        [&] { return analysis.EstimatePitch("broken.png", kAlongX); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        EXPECT_EQ(calls[i](), 0.0) << "call " << i;
        EXPECT_EQ(analysis.GetPitchEstimateStatus(), static_cast<int>(Status::Unreadable)) << "call " << i;
    }
}

TEST(EstimatePitch, ImageBeyondThePixelLimitReadsAsUnreadable) {
    const cv::Mat panel = periodic_panels::MakePanel({192, 144, 16.0, true, Pattern::Grid, 1.0, 2.0, 0, 32});
    ScratchDir scratch;
    ASSERT_TRUE(cv::imwrite("panel.png", panel));
    BlobAnalysis analysis;
    // The panel has 192 * 144 = 27648 pixels, and the limit is set to 27647, so it is exceeded by
    // a single pixel.
    vellumor::SetMaxImagePixels(192 * 144 - 1);
    const double fromMemory = analysis.EstimatePitch(panel.data, panel.cols, panel.rows, kAlongX);
    // Saved at once, because the estimate from the file overwrites it.
    const int memoryStatus = analysis.GetPitchEstimateStatus();
    const double fromFile = analysis.EstimatePitch("panel.png", kAlongX);
    const int fileStatus = analysis.GetPitchEstimateStatus();
    // The limit is not tied to the analysis object, so it is put back before the checks. 0 does
    // not mean that no pixel is allowed: the same file is estimated normally below.
    vellumor::SetMaxImagePixels(0);
    EXPECT_EQ(fromMemory, 0.0);
    EXPECT_EQ(fromFile, 0.0);
    EXPECT_EQ(memoryStatus, static_cast<int>(Status::BeyondPixelLimit));
    EXPECT_EQ(fileStatus, static_cast<int>(Status::BeyondPixelLimit));
    EXPECT_NEAR(analysis.EstimatePitch("panel.png", kAlongX), 16.0, kTolerance);
    EXPECT_EQ(analysis.GetPitchEstimateStatus(), static_cast<int>(Status::Found));
}

TEST(EstimatePitch, FileAndMemoryAgreeAndNoRunFieldChanges) {
    const cv::Mat panel = periodic_panels::MakePanel({80, 200, 12.5, false, Pattern::Grid, 1.0, 2.0, 1, 31});
    ScratchDir scratch;
    ASSERT_TRUE(cv::imwrite("panel.png", panel));
    BlobAnalysis analysis;
    const double fromFile = analysis.EstimatePitch("panel.png", kAlongY);
    // Exact equality is intended. PNG is lossless, so both calls see the same pixels and must
    // arrive at the same number.
    EXPECT_EQ(fromFile, analysis.EstimatePitch(panel.data, panel.cols, panel.rows, kAlongY));
    EXPECT_NEAR(fromFile, 12.5, kTolerance);
    // The estimate ran along Y, so a direction or pitch written into the run's fields would show
    // here as something other than the default 0.
    EXPECT_EQ(analysis.scanDirection, 0);
    EXPECT_EQ(analysis.pitchY, 0.0);
    EXPECT_EQ(analysis.imageSizeX, 0);
    EXPECT_EQ(analysis.analysedImage, 0);
    // This count is absolute, not a difference, so it also needs every image made earlier in the
    // same process to have been freed.
    EXPECT_EQ(ImagingLibrary::LiveObjectCount(ImagingLibrary::ObjectKind::Image), 0u);
}

// A fractional period of a few pixels differs from itself between samples by what a straight line
// between them cuts off a sine; the check against the multiples must not take that for a strip
// that is not the pattern.
TEST(EstimatePitch, AShortFractionalPeriodIsNoSubMultiple) {
    // None of these periods falls on a whole pixel, but a multiple does: 5 * 4.4 = 22, 2 * 5.5 =
    // 11 and 4 * 7.25 = 29. The samples match better at that multiple than at the period itself,
    // which is still the answer expected.
    for (const double pitch : {4.4, 5.5, 7.25}) {
        cv::Mat wave(16, 2000, CV_8UC1);
        cv::RNG noise(3);
        for (int y = 0; y < wave.rows; ++y) {
            for (int x = 0; x < wave.cols; ++x) {
                // The values stay between 68 and 192, as the noise adds 0 to 4, so the cast to 8
                // bits cuts off fractions but never wraps.
                const double value = 128.0 + 60.0 * std::sin(2.0 * 3.14159265358979 * x / pitch) + noise.uniform(0, 5);
                wave.at<unsigned char>(y, x) = static_cast<unsigned char>(value);
            }
        }
        EXPECT_NEAR(Estimate(wave, kAlongX), pitch, kTolerance) << pitch;
    }
}

// The estimate costs a bounded number of passes over the pixels whatever the length of the lines:
// on a line of 2^20 pixels that repeats every 5.5 pixels (about 95,000 peaks of the correlation) a
// search that located every peak would take hours.
TEST(EstimatePitch, OneLongLineAlongEitherAxis) {
    constexpr int kLength = 1 << 20;
    const cv::Mat line = periodic_panels::MakePanel({kLength, 1, 5.5, true, Pattern::Grid, 0.8, 2.0, 0, 41});
    EXPECT_NEAR(Estimate(line, kAlongX), 5.5, kTolerance);
    // Transposing a single row gives a single column with the same pixels in the same order in
    // memory. Only the width, height and direction passed on differ, so the result must match the
    // one along X.
    EXPECT_NEAR(Estimate(line.t(), kAlongY), 5.5, kTolerance);
    EXPECT_EQ(Estimate(line, kAlongY), 0.0);  // lines of one pixel do not repeat
}

} // namespace
