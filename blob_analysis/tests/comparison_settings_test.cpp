// Comparison settings: the default ones give Run's blob tables bit for bit; repeats reach a
// multiple of the pitch; Cubic and BSpline sample a textured pattern more faithfully than
// bilinear; a cross offset follows a sheared pattern; both axes keep only what differs along
// both; the border rule holds for every setting; and settings that cannot compare the image
// make it read as an unusable one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "FeatureVocabulary.h"
#include "ImagingLibrary.h"
#include "PeriodicPanels.h"
#include "ScanDirection.h"
#include "ScratchDir.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/Comparison.h"

namespace IL = ImagingLibrary;
using periodic_panels::Pattern;
using vellumor::Combine;
using vellumor::ComparisonSettings;
using vellumor::Interpolation;

namespace {

ComparisonSettings Settings(int direction, double pitch) {
    ComparisonSettings s;
    s.direction = direction;
    s.pitch = pitch;
    return s;
}

/* The difference image that Comparison makes of pixels with the settings, as Run sets it up. */
cv::Mat Difference(const cv::Mat& pixels, const ComparisonSettings& settings) {
    BlobAnalysis ba;
    ba.imageSizeX = pixels.cols;
    ba.imageSizeY = pixels.rows;
    ba.comparisonSettings = settings;
    ba.scanDirection = ScanDirectionOf(settings.direction);
    (ba.scanDirection == kScanAlongX ? ba.pitchX : ba.pitchY) = settings.pitch;
    IL::AllocImage(ba.milSystem, pixels.cols, pixels.rows, IL::kImageType8Bit, IL::kImageAttributesProcessing,
                   &ba.srcImage);
    IL::PutImageData(ba.srcImage, 0, 0, pixels.cols, pixels.rows, pixels.data);
    ba.Comparison();
    cv::Mat difference(pixels.size(), CV_8UC1);
    IL::GetImageData(ba.srcImage, pixels.cols, pixels.rows, difference.data);
    IL::FreeImage(ba.srcImage);
    return difference;
}

int DifferingPixels(const cv::Mat& a, const cv::Mat& b) { return cv::countNonZero(a != b); }

/* A textured panel repeating with the pitch along X or Y (gravel-like detail up to near the pixel
   size), optionally with defects. */
cv::Mat Texture(int along, int across, double pitch, bool alongX, int defects, unsigned seed) {
    return periodic_panels::MakePanel({alongX ? along : across, alongX ? across : along, pitch, alongX,
                                       Pattern::Texture, 0.5, 1.0, defects, seed});
}

/* The largest difference away from the borders along the scan axis (two steps at either end). */
double InsideMax(const cv::Mat& difference, bool alongX, double step) {
    const int margin = static_cast<int>(std::ceil(2 * step)) + 2;
    const cv::Mat inside = alongX ? difference.colRange(margin, difference.cols - margin)
                                  : difference.rowRange(margin, difference.rows - margin);
    double highest = 0.0;
    cv::minMaxLoc(inside, nullptr, &highest);
    return highest;
}

/* Every feature of every kept blob of a run, in table order, with the blob count first. */
std::vector<float> TableOf(BlobAnalysis& ba) {
    std::vector<float> table = {static_cast<float>(ba.GetBlobCount())};
    for (int blob = 0; blob < ba.GetBlobCount(); ++blob) {
        for (std::size_t i = 0; i < FeatureVocabulary::kFeatureCount; ++i) {
            table.push_back(ba.GetBlobFeatureValue(blob, FeatureVocabulary::Entries()[i].name));
        }
    }
    return table;
}

/* An analysis listing every feature and keeping blobs above 10 pixels; needs a ScratchDir. */
void Configure(BlobAnalysis& ba) {
    std::ofstream features("features.txt");
    for (std::size_t i = 0; i < FeatureVocabulary::kFeatureCount; ++i) features << FeatureVocabulary::Entries()[i].name << "\n";
    features.close();
    std::ofstream("rule.txt") << "Operation=M_INCLUDE\nFeature=M_AREA\nCondition=M_GREATER\nCondLow=10\nCondHigh=M_NULL\n";
    ba.SelectFeature("features.txt");
    ba.Select("rule.txt");
}

} // namespace

TEST(ComparisonSettings, DefaultSettingsGiveRunsBlobTablesBitForBit) {
    ScratchDir dir;
    for (double pitch : {16.0, 12.5, 23.5, 31.25}) {
        for (int direction : {0, 1}) {
            SCOPED_TRACE("pitch " + std::to_string(pitch) + (direction == 0 ? " along X" : " along Y"));
            const cv::Mat panel = Texture(300, 90, pitch, direction == 0, 6, 17);
            BlobAnalysis plain, set;
            Configure(plain);
            Configure(set);
            plain.Run(panel.data, panel.cols, panel.rows, direction, pitch, 0, 40);
            set.Run(panel.data, panel.cols, panel.rows, Settings(direction, pitch), 0, 40);
            ASSERT_GT(plain.GetBlobCount(), 0);
            EXPECT_EQ(TableOf(plain), TableOf(set));
            EXPECT_EQ(plain.scanDirection, set.scanDirection);
            EXPECT_EQ(plain.pitchX, set.pitchX);
            EXPECT_EQ(plain.pitchY, set.pitchY);
            // The file form compares the same way.
            ASSERT_TRUE(cv::imwrite("panel.png", panel));
            BlobAnalysis fromFile;
            Configure(fromFile);
            fromFile.Run("panel.png", Settings(direction, pitch), 0, 40);
            EXPECT_EQ(TableOf(plain), TableOf(fromFile));
        }
    }
}

TEST(ComparisonSettings, BilinearRepeatsCompareAsTheMultipleOfThePitch) {
    struct Case {
        double pitch;
        int repeats;
        int direction;
    };
    // 2 x 23.5 is a whole 47 pixels; 3 x 16.4 stays fractional.
    for (const Case& c : {Case{23.5, 2, 0}, Case{23.5, 2, 1}, Case{16.4, 3, 0}, Case{16.4, 3, 1}}) {
        SCOPED_TRACE(std::to_string(c.repeats) + " x " + std::to_string(c.pitch));
        const cv::Mat panel = Texture(400, 40, c.pitch, c.direction == 0, 3, 5);
        ComparisonSettings repeated = Settings(c.direction, c.pitch);
        repeated.repeats = c.repeats;
        EXPECT_EQ(DifferingPixels(Difference(panel, repeated), Difference(panel, Settings(c.direction, c.repeats * c.pitch))), 0);
    }
}

TEST(ComparisonSettings, CubicAndBSplineLeaveLessDifferenceOnATexturedFractionalPitch) {
    for (int direction : {0, 1}) {
        SCOPED_TRACE(direction == 0 ? "along X" : "along Y");
        const bool alongX = direction == 0;
        const cv::Mat gravel = Texture(470, 60, 23.5, alongX, 0, 23);
        ComparisonSettings cubic = Settings(direction, 23.5), spline = Settings(direction, 23.5);
        cubic.interpolation = Interpolation::Cubic;
        spline.interpolation = Interpolation::BSpline;
        const double bilinear = InsideMax(Difference(gravel, Settings(direction, 23.5)), alongX, 23.5);
        const double keys = InsideMax(Difference(gravel, cubic), alongX, 23.5);
        const double bspline = InsideMax(Difference(gravel, spline), alongX, 23.5);
        EXPECT_LE(keys + 2, bilinear);
        EXPECT_LE(bspline, keys);
    }
}

TEST(ComparisonSettings, CrossOffsetFollowsAShearedPattern) {
    // A texture along X whose repetition one pitch on lies 0.4 pixels lower (a small rotation).
    const double pitch = 20.0, shear = 0.4;
    cv::Mat panel(60, 300, CV_8UC1);
    for (int y = 0; y < panel.rows; ++y) {
        for (int x = 0; x < panel.cols; ++x) {
            const double v = y - shear * x / pitch;
            const double t = 2.0 * periodic_panels::kPi * x / pitch;
            panel.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(
                std::lround(128.0 + 50.0 * std::sin(t) * std::cos(0.7 * v) + 40.0 * std::cos(2.0 * t + 0.45 * v)));
        }
    }
    for (Interpolation interpolation : {Interpolation::Bilinear, Interpolation::Cubic, Interpolation::BSpline}) {
        SCOPED_TRACE(static_cast<int>(interpolation));
        ComparisonSettings straight = Settings(0, pitch), followed = Settings(0, pitch);
        straight.interpolation = followed.interpolation = interpolation;
        followed.crossOffset = shear;
        const cv::Mat inside = cv::Mat(Difference(panel, followed), cv::Rect(0, 2, 300, 56));
        double highest = 0.0;
        cv::minMaxLoc(inside, nullptr, &highest);
        const double without = InsideMax(Difference(panel, straight), true, pitch);
        EXPECT_LE(highest, interpolation == Interpolation::Bilinear ? 5.0 : 2.0);
        EXPECT_GE(without, 10.0);
    }
}

TEST(ComparisonSettings, BothAxesKeepOnlyWhatDiffersAlongBoth) {
    // A grid repeating with 10 along X and 8 along Y; a bright line down one column repeats along
    // Y (so it differs along X only), a bright spot differs along both.
    cv::Mat grid(64, 80, CV_8UC1);
    for (int y = 0; y < grid.rows; ++y) {
        for (int x = 0; x < grid.cols; ++x) grid.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(40 + 9 * (x % 10) + 11 * (y % 8));
    }
    grid.col(35).setTo(250);
    grid.at<std::uint8_t>(30, 52) = 5;
    ComparisonSettings both = Settings(0, 10.0);
    both.combine = Combine::BothAxes;
    both.pitch2 = 8.0;
    const cv::Mat alongX = Difference(grid, Settings(0, 10.0));
    const cv::Mat combined = Difference(grid, both);
    EXPECT_GT(cv::countNonZero(alongX.col(35)), 60);
    EXPECT_EQ(cv::countNonZero(combined.col(35)), 0);
    EXPECT_GT(combined.at<std::uint8_t>(30, 52), 50);
    EXPECT_EQ(cv::countNonZero(combined), 1);
}

TEST(ComparisonSettings, BordersCompareWithTheTwoRepetitionsOnTheSideThatExistsForEverySetting) {
    // Whole steps along and across, so every kernel samples pixels themselves: an exact repetition
    // differs by 0 everywhere, borders included, and a defect in the first column shows at its
    // place only (it is compared with the repetitions after it, and no pixel after it counts it).
    const int pitch = 9;
    for (int direction : {0, 1}) {
        cv::Mat panel(direction == 0 ? 30 : 40, direction == 0 ? 40 : 30, CV_8UC1);
        for (int y = 0; y < panel.rows; ++y) {
            for (int x = 0; x < panel.cols; ++x) {
                const int along = direction == 0 ? x : y;
                const int across = direction == 0 ? y : x;
                panel.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>((37 * (along % pitch) + 53 * ((across - 2 * (along / pitch)) % 7 + 7)) % 256);
            }
        }
        for (Interpolation interpolation : {Interpolation::Bilinear, Interpolation::Cubic, Interpolation::BSpline}) {
            for (int repeats : {1, 2}) {
                SCOPED_TRACE(std::to_string(direction) + "/" + std::to_string(static_cast<int>(interpolation)) + "/" +
                             std::to_string(repeats));
                ComparisonSettings s = Settings(direction, pitch);
                s.interpolation = interpolation;
                s.crossOffset = 2.0;
                s.repeats = repeats;
                if (3 * repeats * pitch > 40) continue;
                EXPECT_EQ(cv::countNonZero(Difference(panel, s)), 0);
                cv::Mat defective = panel.clone();
                const cv::Point defect = direction == 0 ? cv::Point(1, 15) : cv::Point(15, 1);
                defective.at<std::uint8_t>(defect) ^= 0x80;
                const cv::Mat difference = Difference(defective, s);
                EXPECT_EQ(difference.at<std::uint8_t>(defect), 128);
                EXPECT_EQ(cv::countNonZero(difference), 1);
            }
        }
    }
}

TEST(ComparisonSettings, SettingsThatCannotCompareMakeAnUnusableImage) {
    ScratchDir dir;
    const cv::Mat panel = Texture(120, 40, 12.5, true, 2, 3);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        ComparisonSettings settings;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, auto change) {
        ComparisonSettings s = Settings(0, 12.5);
        change(s);
        cases.push_back({name, s});
    };
    add("no repeats", [](ComparisonSettings& s) { s.repeats = 0; });
    add("step beyond a third", [](ComparisonSettings& s) { s.repeats = 4; });
    add("unknown interpolation", [](ComparisonSettings& s) { s.interpolation = static_cast<Interpolation>(7); });
    add("unknown combine", [](ComparisonSettings& s) { s.combine = static_cast<Combine>(5); });
    add("cross offset not a number", [nan](ComparisonSettings& s) { s.crossOffset = nan; });
    add("cross offset beyond the pitch", [](ComparisonSettings& s) { s.crossOffset = 13.0; });
    add("pitch2 without both axes", [](ComparisonSettings& s) { s.pitch2 = 8.0; });
    add("both axes without pitch2", [](ComparisonSettings& s) { s.combine = Combine::BothAxes; });
    add("pitch2 beyond a third", [](ComparisonSettings& s) {
        s.combine = Combine::BothAxes;
        s.pitch2 = 14.0;
    });
    add("cubic with an unfit pitch", [](ComparisonSettings& s) {
        s.interpolation = Interpolation::Cubic;
        s.pitch = 0.5;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlobAnalysis ba;
        Configure(ba);
        ba.Run(panel.data, panel.cols, panel.rows, Settings(0, 12.5), 0, 40);
        ASSERT_GE(ba.GetBlobCount(), 0);
        ba.Run(panel.data, panel.cols, panel.rows, c.settings, 0, 40);
        EXPECT_EQ(ba.GetBlobCount(), -1);
        EXPECT_EQ(ba.imageSizeX, 0);
    }
    // The default settings with an unfit pitch compare nothing, as Run does.
    BlobAnalysis ba;
    Configure(ba);
    ba.Run(panel.data, panel.cols, panel.rows, Settings(0, 50.0), 0, 40);
    EXPECT_EQ(ba.GetBlobCount(), 0);
}

TEST(ComparisonSettings, EveryFeatureIsMeasuredWithOtherSettingsToo) {
    // The original-grey features take the image before the comparison; with settings other than
    // the default no shifted copies exist, and the features still come out finite.
    ScratchDir dir;
    const cv::Mat panel = Texture(300, 90, 23.5, true, 6, 17);
    for (Interpolation interpolation : {Interpolation::Cubic, Interpolation::BSpline}) {
        BlobAnalysis ba;
        Configure(ba);
        ComparisonSettings s = Settings(0, 23.5);
        s.interpolation = interpolation;
        ba.Run(panel.data, panel.cols, panel.rows, s, 0, 40);
        ASSERT_GT(ba.GetBlobCount(), 0);
        for (float value : TableOf(ba)) EXPECT_TRUE(std::isfinite(value));
    }
}
