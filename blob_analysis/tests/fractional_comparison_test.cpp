// The one-pass comparison for a fractional pitch against the sequence of whole-image
// operations it replaces (kept here as the reference): translations by +pitch and -pitch,
// the whole-pixel border strips, the strips refilled from two exact pitches inward, both
// absolute differences and their minimum. Every pixel must agree bit for bit.
#include <algorithm>
#include <cmath>
#include <cstdlib>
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

/* Lifts the kernel width limit when a test ends, also when it fails. */
struct KernelWidthLimit {
    explicit KernelWidthLimit(IL::detail::KernelWidth width) { IL::detail::LimitKernelWidth(width); }
    ~KernelWidthLimit() { IL::detail::LimitKernelWidth(IL::detail::KernelWidth::Widest); }
};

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
    // On every kernel width this processor offers, the narrower ones as other processors would run them.
    for (IL::detail::KernelWidth kernel :
         {IL::detail::KernelWidth::Widest, IL::detail::KernelWidth::Wide, IL::detail::KernelWidth::Narrow}) {
        const KernelWidthLimit limit(kernel);
        if (IL::detail::UsableKernelWidth() != kernel) continue;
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

TEST_F(FractionalComparison, RegionOfALargerImageComparesAsItsOwnImage) {
    // A child image's rows lie further apart than the destination's, and blocks of rows step by each.
    std::mt19937 random(11);
    for (double pitch : {12.34, 17.3, 19.6}) {
        const int width = 3 * static_cast<int>(pitch) + 90, height = 37;
        const cv::Mat image = TestImage(random, width, height, pitch, true, true);
        LayerImage parent(system_, width + 23, height + 6), difference(system_, width, height);
        IL::ClearImage(parent.id(), 0.0);
        ImagingId region = 0;
        IL::AllocChildImage(parent.id(), 5, 3, width, height, &region);
        IL::PutImageData(region, 0, 0, width, height, image.data);
        IL::PeriodicDifferenceFractional(region, difference.id(), IL::kAxisX, pitch);
        Free(region);
        SCOPED_TRACE("pitch " + std::to_string(pitch));
        EXPECT_EQ(cv::countNonZero(Pixels(difference.id(), width, height) !=
                                   OnePassDifference(system_, image, true, pitch)), 0);
    }
}

namespace {

namespace detail = IL::detail;
using Form = detail::LineWeights::Form;

/* How a kernel computes with the weights of one translation. */
enum class Path {
    Double,    // double arithmetic only
    Integer,   // the integer form, exact everywhere
    OneSided,  // the integer form with listed corrections, of one sign of difference and one more only
    TwoSided,  // the integer form with listed corrections of both signs and both directions
    Windowed,  // the integer form, double arithmetic where a difference comes close to a half
};

Path PathOf(const detail::LineWeights& weights) {
    if (weights.form == Form::Double) return Path::Double;
    if (weights.form == Form::Integer) return Path::Integer;
    if (weights.listed == 0) return Path::Windowed;
    return weights.oneSidedSign != 0 ? Path::OneSided : Path::TwoSided;
}

/* The weights of a translation by shift, as the comparison computes them. */
detail::LineWeights WeightsOfShift(double shift, double& wNear, double& wFar) {
    const double fraction = shift - std::floor(shift);
    wNear = (1.0 - fraction) * (1.0 - 0.0);
    wFar = fraction * (1.0 - 0.0);
    return detail::PrepareLineWeights(wNear, wFar);
}

} // namespace

TEST(InterpolationKernel, EveryWidthEqualsTheDoubleRoundingForEveryPairOfLevels) {
    // All 65,536 pairs of grey levels, in a line of odd length so the vector tails are met too; the
    // second interpolation of the one-pass difference takes the pairs in another order.
    std::vector<std::uint8_t> near, far, centre;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            near.push_back(static_cast<std::uint8_t>(a));
            far.push_back(static_cast<std::uint8_t>(b));
            centre.push_back(static_cast<std::uint8_t>((a * 7 + b * 13) % 256));
        }
    }
    const std::size_t n = near.size() - 3;
    const std::size_t offset = 40503;
    std::vector<std::uint8_t> otherNear(n), otherFar(n);
    for (std::size_t i = 0; i < n; ++i) {
        otherNear[i] = far[(i + offset) % n];
        otherFar[i] = near[(i + offset) % n];
    }
    struct Case {
        double pitch;
        Path path;  // of the translation by +pitch, on a processor with AVX2
    };
    // The translations by +-pitch and +-2 pitch. Halves and quarters are exact in 15 bits; 19.6 and
    // 17 + 1/3 never come close to a half, nor does a pitch with many decimals; tenths and hundredths
    // such as 17.3, 12.34 and 16.05 meet exact halves (5 x 0.3, 25 x 0.34, 10 x 0.05) that the double
    // rounding puts on either side depending on the levels, while at 23.37 and 16.01 it never does;
    // at 13.9 and 1.3 the list is too short; twice 39.890207520980354 has differences of both signs
    // that the integer form gets wrong in both directions; a fraction of 1e-9 rounds to the near
    // pixel everywhere.
    const Case cases[] = {
        {17.3, Path::OneSided},  {12.34, Path::OneSided}, {23.5, Path::Integer},  {19.6, Path::Integer},
        {31.25, Path::Integer},  {17.123456789, Path::Integer}, {17.0 + 1.0 / 3.0, Path::Integer},
        {17.7, Path::OneSided},  {16.05, Path::OneSided}, {16.15, Path::OneSided}, {16.02, Path::OneSided},
        {11.11, Path::OneSided}, {16.45, Path::OneSided}, {5.37, Path::OneSided},  {23.37, Path::Integer},
        {16.01, Path::Integer},  {13.9, Path::Windowed},  {1.3, Path::Windowed},   {1.0 + 1e-9, Path::Integer},
    };
    const double twoSided = 2.0 * 39.890207520980354;
    const bool wide = __builtin_cpu_supports("avx2");
    for (detail::KernelWidth width :
         {detail::KernelWidth::Widest, detail::KernelWidth::Wide, detail::KernelWidth::Narrow}) {
        const KernelWidthLimit limit(width);
        if (detail::UsableKernelWidth() != width) continue;  // not on this processor
        std::vector<double> shifts;
        for (const Case& c : cases) {
            for (double shift : {c.pitch, -c.pitch, 2.0 * c.pitch, -2.0 * c.pitch}) shifts.push_back(shift);
        }
        shifts.push_back(twoSided);
        for (const Case& c : cases) {
            double wNear, wFar;
            const Path path = PathOf(WeightsOfShift(c.pitch, wNear, wFar));
            EXPECT_EQ(path, wide && width != detail::KernelWidth::Narrow ? c.path : Path::Double) << c.pitch;
        }
        if (width != detail::KernelWidth::Narrow) {
            double wNear, wFar;
            EXPECT_EQ(PathOf(WeightsOfShift(twoSided, wNear, wFar)), Path::TwoSided);
        }
        for (std::size_t k = 0; k < shifts.size(); ++k) {
            // The other interpolation of the one-pass difference: the next shift's weights.
            double wNear, wFar, otherWNear, otherWFar;
            const detail::LineWeights weights = WeightsOfShift(shifts[k], wNear, wFar);
            const detail::LineWeights other = WeightsOfShift(shifts[(k + 1) % shifts.size()], otherWNear, otherWFar);
            SCOPED_TRACE("width " + std::to_string(static_cast<int>(width)) + ", shift " + std::to_string(shifts[k]));
            std::vector<std::uint8_t> line(n), narrow(n), difference(n);
            detail::InterpolateLine(near.data(), far.data(), weights, line.data(), n);
            detail::InterpolateLineNarrow(near.data(), far.data(), wNear, wFar, narrow.data(), n);
            detail::InterpolatedMinDifference(centre.data(), near.data(), far.data(), weights, otherNear.data(),
                                              otherFar.data(), other, difference.data(), n);
            // The same pairs in pieces of 1 to 70 pixels, as the border strips come: shorter than
            // every vector width, and just above it.
            std::vector<std::uint8_t> pieces(n);
            for (std::size_t i = 0, length = 1; i < n; i += length, length = length % 70 + 1) {
                const std::size_t count = std::min(length, n - i);
                detail::InterpolatedMinDifference(centre.data() + i, near.data() + i, far.data() + i, weights,
                                                  otherNear.data() + i, otherFar.data() + i, other, pieces.data() + i,
                                                  count);
            }
            for (std::size_t i = 0; i < n; ++i) {
                const int expected = detail::InterpolatePixel(near[i], far[i], wNear, wFar);
                const int otherExpected = detail::InterpolatePixel(otherNear[i], otherFar[i], otherWNear, otherWFar);
                const int c = centre[i];
                ASSERT_EQ(line[i], expected) << "pair " << int(near[i]) << ", " << int(far[i]);
                ASSERT_EQ(narrow[i], expected) << "pair " << int(near[i]) << ", " << int(far[i]);
                ASSERT_EQ(difference[i], std::min(std::abs(c - expected), std::abs(c - otherExpected)))
                    << "pairs " << int(near[i]) << ", " << int(far[i]) << " and " << int(otherNear[i]) << ", "
                    << int(otherFar[i]);
                ASSERT_EQ(pieces[i], difference[i]) << "in pieces, pixel " << i;
            }
        }
    }
    // Weights that do not sum to exactly 1 take the double arithmetic.
    EXPECT_EQ(detail::PrepareLineWeights(0.3, 0.6).form, Form::Double);
    EXPECT_EQ(detail::PrepareLineWeights(0.7, 0.3).form, Form::Double);
}

TEST(InterpolationKernel, OneDifferenceListedAtEveryPlaceOfTheVectorIsCorrected) {
    // A flat line with one pair of levels whose rounding the list corrects, at each position of a
    // 200-pixel line in turn: a lane mix-up in the vector kernels would correct the wrong pixel.
    double wNear, wFar;
    for (detail::KernelWidth width : {detail::KernelWidth::Widest, detail::KernelWidth::Wide}) {
        const KernelWidthLimit limit(width);
        if (detail::UsableKernelWidth() != width) continue;
        const detail::LineWeights weights = WeightsOfShift(17.3, wNear, wFar);
        ASSERT_EQ(PathOf(weights), Path::OneSided);
        // 0.7 * 200 + 0.3 * 195 is 198.5 in exact arithmetic; the double rounding gives 199.
        ASSERT_EQ(detail::InterpolatePixel(200, 195, wNear, wFar), 199);
        const std::size_t n = 200;
        const std::vector<std::uint8_t> zero(n, 0);
        for (std::size_t at = 0; at < n; ++at) {
            std::vector<std::uint8_t> nearLine(n, 100), farLine(n, 100), out(n);
            nearLine[at] = 200;
            farLine[at] = 195;
            detail::InterpolatedMinDifference(zero.data(), nearLine.data(), farLine.data(), weights, nearLine.data(),
                                              farLine.data(), weights, out.data(), n);
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], i == at ? 199 : 100) << at << ", " << i;
        }
    }
}
