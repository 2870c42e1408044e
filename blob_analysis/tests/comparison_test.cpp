// The periodic pattern comparison: srcImage becomes, for every pixel, the smaller of its
// absolute differences to the repetitions one pitch before and after it (two pitches
// inward in the border strips).
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "ImagingLibrary.h"
#include "ScratchDir.h"
#include "vellumor/BlobAnalysis.h"

namespace IL = ImagingLibrary;

namespace {

constexpr int kAlongX = 1;
constexpr int kAlongY = 2;

/* Random grey levels; a fixed seed keeps every run of the test alike. */
cv::Mat RandomImage(int width, int height, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> level(0, 255);
    cv::Mat image(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(level(generator));
        }
    }
    return image;
}

/* An image that repeats exactly with the pitch along the scan axis. */
cv::Mat PeriodicImage(int width, int height, int pitch, int scanDirection) {
    const cv::Mat cell = scanDirection == kAlongX ? RandomImage(pitch, height, 7) : RandomImage(width, pitch, 7);
    cv::Mat image(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.at<std::uint8_t>(y, x) = scanDirection == kAlongX ? cell.at<std::uint8_t>(y, x % pitch)
                                                                    : cell.at<std::uint8_t>(y % pitch, x);
        }
    }
    return image;
}

/* The documented result along X for a whole pitch p with 3p <= width: each pixel against
   x - p and x + p; in the first p columns against x + p and x + 2p, in the last p against
   x - p and x - 2p; the smaller absolute difference wins. */
cv::Mat ExpectedAlongX(const cv::Mat& image, int p) {
    cv::Mat expected(image.size(), CV_8UC1);
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            int first = x - p;
            int second = x + p;
            if (x < p) {
                first = x + 2 * p;
            } else if (x >= image.cols - p) {
                second = x - 2 * p;
            }
            const int v = image.at<std::uint8_t>(y, x);
            const int a = std::abs(v - image.at<std::uint8_t>(y, first));
            const int b = std::abs(v - image.at<std::uint8_t>(y, second));
            expected.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(std::min(a, b));
        }
    }
    return expected;
}

cv::Mat Expected(const cv::Mat& image, int p, int scanDirection) {
    if (scanDirection == kAlongX) {
        return ExpectedAlongX(image, p);
    }
    return ExpectedAlongX(image.t(), p).t();
}

/* An object whose srcImage holds the pixels, with size, pitch and scan axis set as Run sets
   them before it compares. Needs a ScratchDir: the pixels are read back through a file. */
class ComparisonFixture {
public:
    ComparisonFixture(const cv::Mat& pixels, int scanDirection, double pitch) : size_(pixels.size()) {
        ba_.imageSizeX = pixels.cols;
        ba_.imageSizeY = pixels.rows;
        ba_.scanDirection = scanDirection;
        (scanDirection == kAlongX ? ba_.pitchX : ba_.pitchY) = pitch;
        IL::AllocImage(ba_.milSystem, pixels.cols, pixels.rows, IL::kImageType8Bit,
                       IL::kImageAttributesProcessing, &ba_.srcImage);
        IL::PutImageData(ba_.srcImage, 0, 0, pixels.cols, pixels.rows, pixels.data);
    }
    ~ComparisonFixture() { IL::FreeImage(ba_.srcImage); }

    /* Runs Comparison and checks what every call must leave: no comparison object, no working
       image, the same srcImage. */
    void Compare() {
        const std::size_t imagesBefore = IL::LiveObjectCount(IL::ObjectKind::Image);
        const ImagingId source = ba_.srcImage;
        EXPECT_TRUE(ba_.Comparison());
        EXPECT_EQ(ba_.comparison, nullptr);
        EXPECT_EQ(ba_.srcImage, source);
        EXPECT_EQ(IL::LiveObjectCount(IL::ObjectKind::Image), imagesBefore);
    }

    /* srcImage's pixels, read back through a BMP export. */
    cv::Mat Source() const {
        const std::string file = "source.bmp";
        IL::ExportImageFile(file.c_str(), IL::kFileFormatBmp, ba_.srcImage);
        return cv::imread(file, cv::IMREAD_GRAYSCALE);
    }

    cv::Size size() const { return size_; }

private:
    BlobAnalysis ba_;
    cv::Size size_;
};

/* Number of pixels that differ between two images of one size; -1 when the sizes differ. */
int DifferingPixels(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) {
        return -1;
    }
    cv::Mat diff;
    cv::compare(a, b, diff, cv::CMP_NE);
    return cv::countNonZero(diff);
}

struct AxisCase {
    const char* name;
    int scanDirection;
};

const AxisCase kAxes[] = {{"along X", kAlongX}, {"along Y", kAlongY}};

} // namespace

TEST(Comparison, ExactRepetitionGivesZeroEverywhereBorderStripsIncluded) {
    ScratchDir dir;
    for (const AxisCase& axis : kAxes) {
        SCOPED_TRACE(axis.name);
        // 3p = 27 fits 30 pixels along the scan axis; the strips at both ends are 9 wide.
        const int width = axis.scanDirection == kAlongX ? 30 : 11;
        const int height = axis.scanDirection == kAlongX ? 11 : 30;
        ComparisonFixture fixture(PeriodicImage(width, height, 9, axis.scanDirection), axis.scanDirection, 9.0);
        fixture.Compare();
        const cv::Mat result = fixture.Source();
        ASSERT_EQ(result.size(), fixture.size());
        EXPECT_EQ(cv::countNonZero(result), 0);
    }
}

TEST(Comparison, EachPixelMeetsTheRepetitionsOnePitchAwayAndTwoInwardAtTheBorders) {
    ScratchDir dir;
    struct Case {
        int along;   // size along the scan axis
        int across;  // size across it
        int pitch;
    };
    // 3p well inside, 3p exactly the size, and the smallest pitch of 1.
    const Case cases[] = {{17, 6, 4}, {12, 5, 4}, {5, 3, 1}};
    for (const AxisCase& axis : kAxes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(axis.name) + ", size " + std::to_string(c.along) + ", pitch " +
                         std::to_string(c.pitch));
            const bool alongX = axis.scanDirection == kAlongX;
            const cv::Mat image = RandomImage(alongX ? c.along : c.across, alongX ? c.across : c.along, 11);
            ComparisonFixture fixture(image, axis.scanDirection, c.pitch);
            fixture.Compare();
            EXPECT_EQ(DifferingPixels(fixture.Source(), Expected(image, c.pitch, axis.scanDirection)), 0);
        }
    }
}

TEST(Comparison, DefectShowsAtItsPlaceOnlyNotOnePitchBeside) {
    ScratchDir dir;
    for (const AxisCase& axis : kAxes) {
        SCOPED_TRACE(axis.name);
        const bool alongX = axis.scanDirection == kAlongX;
        cv::Mat image = PeriodicImage(alongX ? 40 : 8, alongX ? 8 : 40, 6, axis.scanDirection);
        const cv::Point defect = alongX ? cv::Point(20, 3) : cv::Point(3, 20);
        image.at<std::uint8_t>(defect) = static_cast<std::uint8_t>(image.at<std::uint8_t>(defect) ^ 0x80);
        ComparisonFixture fixture(image, axis.scanDirection, 6.0);
        fixture.Compare();
        const cv::Mat result = fixture.Source();
        ASSERT_EQ(result.size(), image.size());
        EXPECT_EQ(result.at<std::uint8_t>(defect), 128);
        EXPECT_EQ(cv::countNonZero(result), 1);
    }
}

TEST(Comparison, PitchOutsideOneToAThirdComparesNothingAndLeavesZero) {
    ScratchDir dir;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The scan axis is 30 pixels long, so whole pitches 1 to 10 are usable.
    const double pitches[] = {0.0, 0.99, -0.5, -4.0, 11.0, 10.99 + 1.0, 1e300, -1e300, 3e9, nan, infinity, -infinity};
    for (const AxisCase& axis : kAxes) {
        for (double pitch : pitches) {
            SCOPED_TRACE(std::string(axis.name) + ", pitch " + std::to_string(pitch));
            const bool alongX = axis.scanDirection == kAlongX;
            ComparisonFixture fixture(RandomImage(alongX ? 30 : 7, alongX ? 7 : 30, 3), axis.scanDirection, pitch);
            fixture.Compare();
            const cv::Mat result = fixture.Source();
            ASSERT_EQ(result.size(), fixture.size());
            EXPECT_EQ(cv::countNonZero(result), 0);
        }
    }
}

TEST(Comparison, LargestUsablePitchStillCompares) {
    ScratchDir dir;
    // 10.99 truncates to 10 and 3 x 10 fits 30: compared, so a random image is not all 0.
    ComparisonFixture fixture(RandomImage(30, 7, 5), kAlongX, 10.99);
    fixture.Compare();
    EXPECT_GT(cv::countNonZero(fixture.Source()), 0);
}

TEST(Comparison, UnknownScanDirectionComparesNothing) {
    ScratchDir dir;
    ComparisonFixture fixture(RandomImage(30, 30, 5), 0, 5.0);
    fixture.Compare();
    EXPECT_EQ(cv::countNonZero(fixture.Source()), 0);
}
