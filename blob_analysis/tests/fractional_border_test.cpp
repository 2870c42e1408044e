// The border strips of the comparison with a fractional pitch: on a defect-free textured
// panel they differ no more from their repetitions than the inside of the panel does, along
// X and along Y, so no ghost blob lines the first or last columns (rows).
#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "ImagingLibrary.h"
#include "PeriodicPanels.h"
#include "ScratchDir.h"
#include "vellumor/BlobAnalysis.h"

namespace IL = ImagingLibrary;

namespace {

using periodic_panels::Pattern;

/* The difference image of Comparison on pixels; needs a ScratchDir (read back through a file). */
cv::Mat DifferenceImage(const cv::Mat& pixels, int scanDirection, double pitch) {
    BlobAnalysis analysis;
    analysis.imageSizeX = pixels.cols;
    analysis.imageSizeY = pixels.rows;
    analysis.scanDirection = scanDirection;
    (scanDirection == 1 ? analysis.pitchX : analysis.pitchY) = pitch;
    IL::AllocImage(analysis.milSystem, pixels.cols, pixels.rows, IL::kImageType8Bit,
                   IL::kImageAttributesProcessing, &analysis.srcImage);
    IL::PutImageData(analysis.srcImage, 0, 0, pixels.cols, pixels.rows, pixels.data);
    analysis.Comparison();
    IL::ExportImageFile("difference.bmp", IL::kFileFormatBmp, analysis.srcImage);
    IL::FreeImage(analysis.srcImage);
    return cv::imread("difference.bmp", cv::IMREAD_GRAYSCALE);
}

/* Mean difference of each line across the scan axis (each column for X), in scan order. */
std::vector<double> LineMeans(const cv::Mat& difference, bool alongX) {
    cv::Mat means;
    cv::reduce(difference, means, alongX ? 0 : 1, cv::REDUCE_AVG, CV_64F);
    return std::vector<double>(means.begin<double>(), means.end<double>());
}

struct BorderCase {
    const char* name;
    double pitch;
    bool alongX;
};

/* What the difference image holds in the border strips and inside. */
struct Share {
    double highestLineMean;  // the largest mean difference of a line across the scan axis
    double ghostFraction;    // the share of pixels at or above the threshold
};

class FractionalBorder : public ::testing::TestWithParam<BorderCase> {};

// A threshold at which the textured panel keeps a few specks inside; before the border strips
// were filled from the exact repetition, the first and last columns held many more.
constexpr int kGhostThreshold = 20;

TEST_P(FractionalBorder, BordersDifferNoMoreThanTheInside) {
    const BorderCase& c = GetParam();
    const int along = 400;
    const int across = 200;
    const cv::Mat panel = periodic_panels::MakePanel({c.alongX ? along : across, c.alongX ? across : along, c.pitch,
                                                      c.alongX, Pattern::Texture, 0.5, 1.5, 0, 41});
    ScratchDir scratch;
    cv::Mat difference = DifferenceImage(panel, c.alongX ? 1 : 2, c.pitch);
    ASSERT_EQ(difference.size(), panel.size());
    if (!c.alongX) difference = difference.t();
    const std::vector<double> means = LineMeans(difference, true);
    const int strip = static_cast<int>(std::ceil(c.pitch));
    Share border{0.0, 0.0};
    Share inside{0.0, 0.0};
    for (int i = 0; i < along; ++i) {
        Share& share = i < strip || i >= along - strip ? border : inside;
        share.highestLineMean = std::max(share.highestLineMean, means[static_cast<std::size_t>(i)]);
        share.ghostFraction += cv::countNonZero(difference.col(i) >= kGhostThreshold);
    }
    border.ghostFraction /= 2.0 * strip * across;
    inside.ghostFraction /= (along - 2.0 * strip) * across;
    EXPECT_LE(border.highestLineMean, inside.highestLineMean);
    EXPECT_LE(border.ghostFraction, inside.ghostFraction);
}

// 23.5: two pitches are a whole 47 pixels, the whole-pixel strips lay 46 away; 16.4: 32.8 against 32.
INSTANTIATE_TEST_SUITE_P(Table, FractionalBorder,
                         ::testing::Values(BorderCase{"x23_5", 23.5, true}, BorderCase{"y23_5", 23.5, false},
                                           BorderCase{"x16_4", 16.4, true}, BorderCase{"y16_4", 16.4, false}),
                         [](const ::testing::TestParamInfo<BorderCase>& info) { return info.param.name; });

} // namespace
