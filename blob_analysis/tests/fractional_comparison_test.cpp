// The one-pass comparison for a fractional pitch against the sequence of whole-image
// operations it replaces (kept here as the reference): translations by +pitch and -pitch,
// the whole-pixel border strips, the strips refilled from two exact pitches inward, both
// absolute differences and their minimum. Every pixel must agree bit for bit.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "ImagingLibrary.h"
#include "InterpolationKernel.h"

namespace IL = ImagingLibrary;

namespace {

/* An image of the layer holding pixels; freed with the object. */
class LayerImage {
public:
    LayerImage(ImagingId system, int width, int height) {
        IL::AllocImage(system, width, height, IL::kImageType8Bit, IL::kImageAttributesProcessing, &id_);
    }
    ~LayerImage() {
        if (id_ != 0) IL::FreeImage(id_);
    }
    LayerImage(const LayerImage&) = delete;
    LayerImage& operator=(const LayerImage&) = delete;
    ImagingId id() const { return id_; }

private:
    ImagingId id_ = 0;
};

cv::Mat Pixels(ImagingId image, int width, int height) {
    cv::Mat pixels(height, width, CV_8UC1);
    IL::GetImageData(image, width, height, pixels.data);
    return pixels;
}

void Free(ImagingId& image) {
    if (image != 0) IL::FreeImage(image);
    image = 0;
}

/* The positions first .. first + count - 1 along the axis of target receive region(position - shift),
   translated bilinearly. */
void FillStrip(ImagingId region, ImagingId target, int first, int count, double shift, int width, int height,
               bool alongX) {
    ImagingId strip = 0;
    if (alongX) {
        IL::AllocChildImage(target, first, 0, count, height, &strip);
        IL::TranslateImage(region, strip, shift, 0.0, IL::kTranslateBilinear);
    } else {
        IL::AllocChildImage(target, 0, first, width, count, &strip);
        IL::TranslateImage(region, strip, 0.0, shift, IL::kTranslateBilinear);
    }
    Free(strip);
}

/* The comparison of a fractional pitch as whole-image operations, step by step. */
cv::Mat ReferenceDifference(ImagingId system, const cv::Mat& image, bool alongX, double pitch) {
    const int w = image.cols;
    const int h = image.rows;
    const int p = static_cast<int>(pitch);
    LayerImage region(system, w, h), ahead(system, w, h), behind(system, w, h);
    LayerImage diffAhead(system, w, h), diffBehind(system, w, h), difference(system, w, h);
    IL::PutImageData(region.id(), 0, 0, w, h, image.data);
    IL::ClearImage(ahead.id(), 150.0);
    IL::ClearImage(behind.id(), 150.0);
    ImagingId aheadSource = 0, behindSource = 0;
    if (alongX) {
        IL::AllocChildImage(region.id(), w - 3 * p, 0, p, h, &aheadSource);
        IL::AllocChildImage(region.id(), 2 * p, 0, p, h, &behindSource);
        IL::TranslateImage(region.id(), behind.id(), +pitch, 0.0, IL::kTranslateBilinear);
        IL::TranslateImage(region.id(), ahead.id(), -pitch, 0.0, IL::kTranslateBilinear);
        IL::CopyImageAt(aheadSource, ahead.id(), w - p, 0);
        IL::CopyImageAt(behindSource, behind.id(), 0, 0);
    } else {
        IL::AllocChildImage(region.id(), 0, 2 * p, w, p, &behindSource);
        IL::AllocChildImage(region.id(), 0, h - 3 * p, w, p, &aheadSource);
        IL::TranslateImage(region.id(), ahead.id(), 0.0, -pitch, IL::kTranslateBilinear);
        IL::TranslateImage(region.id(), behind.id(), 0.0, +pitch, IL::kTranslateBilinear);
        IL::CopyImageAt(behindSource, behind.id(), 0, 0);
        IL::CopyImageAt(aheadSource, ahead.id(), 0, h - p);
    }
    Free(aheadSource);
    Free(behindSource);
    const int extent = alongX ? w : h;
    const int strip = static_cast<int>(std::ceil(pitch));
    FillStrip(region.id(), ahead.id(), extent - strip, strip, 2.0 * pitch - (extent - strip), w, h, alongX);
    FillStrip(region.id(), behind.id(), 0, strip, -2.0 * pitch, w, h, alongX);
    IL::ImageArithmetic(ahead.id(), region.id(), diffAhead.id(), IL::kArithAbsoluteDifference);
    IL::ImageArithmetic(behind.id(), region.id(), diffBehind.id(), IL::kArithAbsoluteDifference);
    IL::ImageArithmetic(diffBehind.id(), diffAhead.id(), difference.id(), IL::kArithMinimum);
    return Pixels(difference.id(), w, h);
}

cv::Mat OnePassDifference(ImagingId system, const cv::Mat& image, bool alongX, double pitch) {
    LayerImage region(system, image.cols, image.rows), difference(system, image.cols, image.rows);
    IL::PutImageData(region.id(), 0, 0, image.cols, image.rows, image.data);
    IL::PeriodicDifferenceFractional(region.id(), difference.id(), alongX ? IL::kAxisX : IL::kAxisY, pitch);
    return Pixels(difference.id(), image.cols, image.rows);
}

/* Random grey levels, or a textured periodic pattern with noise when periodic is set (so that the
   differences are small and rounding matters). */
cv::Mat TestImage(std::mt19937& random, int width, int height, double pitch, bool alongX, bool periodic) {
    cv::Mat image(height, width, CV_8UC1);
    std::uniform_int_distribution<int> level(0, 255);
    std::normal_distribution<double> noise(0.0, 2.0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double value = level(random);
            if (periodic) {
                const double t = 2.0 * M_PI * (alongX ? x : y) / pitch;
                value = 128.0 + 60.0 * std::sin(t) + 30.0 * std::sin(3.0 * t + 0.05 * (alongX ? y : x)) + noise(random);
            }
            image.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(std::min(255.0, std::max(0.0, std::round(value))));
        }
    }
    return image;
}

class FractionalComparison : public ::testing::Test {
protected:
    FractionalComparison() { IL::AllocSystem(IL::kSystemVga, 0, 0, &system_); }
    ~FractionalComparison() override { IL::FreeSystem(system_); }
    ImagingId system_ = 0;
};

} // namespace

TEST_F(FractionalComparison, OnePassEqualsTheOperationSequenceBitForBit) {
    std::mt19937 random(20261225);
    // Pitches with every kind of fraction: halves (two pitches whole), short binary fractions,
    // decimals, fractions next to 0 and 1, and random ones; sizes from exactly three pitches up.
    std::vector<double> pitches = {1.5, 2.25, 3.75, 12.5, 16.4, 17.3, 19.6, 23.5, 31.25, 1.0000001, 4.9999999, 7.125, 2.3, 5.37,
                                  12.34, 16.05, 16.15, 16.02, 11.11, 16.45, 23.37, 17.7, 16.01};
    std::uniform_real_distribution<double> anyPitch(1.0, 40.0);
    for (int i = 0; i < 40; ++i) pitches.push_back(anyPitch(random));
    int cases = 0;
    for (double pitch : pitches) {
        if (pitch == std::floor(pitch)) continue;
        const int p = static_cast<int>(pitch);
        for (int extra : {0, 1, 2, 3, 7, 50}) {
            for (bool alongX : {true, false}) {
                for (bool periodic : {false, true}) {
                    const int along = 3 * p + extra;
                    const int across = 1 + static_cast<int>(random() % 40);
                    const int width = alongX ? along : across;
                    const int height = alongX ? across : along;
                    const cv::Mat image = TestImage(random, width, height, pitch, alongX, periodic);
                    SCOPED_TRACE("pitch " + std::to_string(pitch) + ", " + std::to_string(width) + " x " +
                                 std::to_string(height) + (alongX ? " along X" : " along Y"));
                    const cv::Mat expected = ReferenceDifference(system_, image, alongX, pitch);
                    const cv::Mat actual = OnePassDifference(system_, image, alongX, pitch);
                    ASSERT_EQ(cv::countNonZero(expected != actual), 0);
                    ++cases;
                }
            }
        }
    }
    EXPECT_GT(cases, 1000);
}

TEST_F(FractionalComparison, LargeImageWithSmallPitchRoundsItsBorderShiftAsBefore) {
    // Two pitches minus a far strip origin is not exact in double here, so the strip's weights
    // differ from the main translation's.
    std::mt19937 random(7);
    for (bool alongX : {true, false}) {
        const cv::Mat image = TestImage(random, alongX ? 3001 : 9, alongX ? 9 : 3001, 1.3, alongX, false);
        EXPECT_EQ(cv::countNonZero(ReferenceDifference(system_, image, alongX, 1.3) !=
                                   OnePassDifference(system_, image, alongX, 1.3)), 0);
    }
}

TEST(InterpolationKernel, EveryFormEqualsTheDoubleRoundingForEveryPairOfLevels) {
    // All 65,536 pairs of grey levels, in a line of odd length so the vector tails are met too.
    std::vector<std::uint8_t> near, far;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            near.push_back(static_cast<std::uint8_t>(a));
            far.push_back(static_cast<std::uint8_t>(b));
        }
    }
    const std::size_t n = near.size() - 3;
    using Form = IL::detail::LineWeights::Form;
    struct Case {
        double wNear, wFar;
        Form form;    // on a processor with AVX2
        bool listed;  // the differences the integer form gets wrong are listed for the 512-bit kernel
    };
    // The weights of a translation by a pitch: its fraction and 1 minus it. Halves and quarters
    // are exact in 15 bits; 19.6 and 17 + 1/3 never come close to a half; tenths and hundredths
    // such as 17.3, 12.34 and 16.05 meet exact halves (5 x 0.3, 25 x 0.34, 10 x 0.05) that the
    // double rounding puts on either side depending on the levels, while at 23.37 and 16.01 it
    // never does; a fraction of 1e-9 rounds to the near pixel everywhere; weights that do not sum
    // to exactly 1 take the double arithmetic.
    auto ofPitch = [](double pitch, Form form, bool listed) {
        const double fraction = pitch - std::floor(pitch);
        return Case{1.0 - fraction, fraction, form, listed};
    };
    const Case cases[] = {
        ofPitch(12.5, Form::Integer, false),  ofPitch(31.25, Form::Integer, false),
        ofPitch(19.6, Form::Integer, false),  ofPitch(17.0 + 1.0 / 3.0, Form::Integer, false),
        ofPitch(17.3, Form::Checked, true),   ofPitch(17.7, Form::Checked, true),
        ofPitch(12.34, Form::Checked, true),  ofPitch(16.05, Form::Checked, true),
        ofPitch(16.15, Form::Checked, true),  ofPitch(16.02, Form::Checked, true),
        ofPitch(11.11, Form::Checked, true),  ofPitch(16.45, Form::Checked, true),
        ofPitch(23.37, Form::Integer, false), ofPitch(16.01, Form::Integer, false),
        ofPitch(1.0 + 1e-9, Form::Integer, false),
        Case{0.3, 0.6, Form::Double, false},  Case{0.7, 0.3, Form::Double, false},
    };
    const bool wide = __builtin_cpu_supports("avx2");
    const std::vector<std::uint8_t> zero(n, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.wNear) + " / " + std::to_string(c.wFar));
        const IL::detail::LineWeights weights = IL::detail::PrepareLineWeights(c.wNear, c.wFar);
        EXPECT_EQ(weights.form, wide ? c.form : Form::Double);
        EXPECT_EQ(weights.listed > 0, wide && c.listed);
        // The one-pass difference from a line of zeros with both copies alike is the interpolation.
        std::vector<std::uint8_t> line(n), narrow(n), difference(n);
        IL::detail::InterpolateLine(near.data(), far.data(), weights, line.data(), n);
        IL::detail::InterpolateLineNarrow(near.data(), far.data(), c.wNear, c.wFar, narrow.data(), n);
        IL::detail::InterpolatedMinDifference(zero.data(), near.data(), far.data(), weights, near.data(), far.data(),
                                              weights, difference.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t expected = IL::detail::InterpolatePixel(near[i], far[i], c.wNear, c.wFar);
            ASSERT_EQ(line[i], expected) << "pair " << int(near[i]) << ", " << int(far[i]);
            ASSERT_EQ(narrow[i], expected) << "pair " << int(near[i]) << ", " << int(far[i]);
            ASSERT_EQ(difference[i], expected) << "pair " << int(near[i]) << ", " << int(far[i]);
        }
    }
}
