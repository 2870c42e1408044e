// Blob features on small shapes with values worked out by hand, the holes and
// perimeter against a direct count on random images, the grey features and the
// measurement of only what is asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BlobEngine.h"
#include "BlobFeatures.h"
#include "BlobHull.h"
#include "GreyRun.h"
#include "ImagingLibrary.h"
#include "TextPicture.h"

using namespace ImagingLibrary;
using detail::BlobLabels;
using detail::FeatureIndex;
using detail::FeatureSet;
using detail::FeatureTable;
using detail::Foreground;
using detail::LabelBlobs;
using detail::MeasureFeatures;
using imaging_test::Picture;

namespace {

const double kPi = std::acos(-1.0);

FeatureSet AllFeatures() {
    FeatureSet all;
    all.set();
    return all;
}

/* The features of the one blob of a picture. */
FeatureTable MeasureAll(const cv::Mat& image, int angles = 64) {
    const BlobLabels blobs = LabelBlobs(image, Foreground::NonZero);
    EXPECT_EQ(blobs.count(), 1u);
    FeatureTable table;
    MeasureFeatures(blobs, image, AllFeatures(), angles, table);
    return table;
}

double Value(const FeatureTable& table, std::int32_t code, std::size_t blob = 0) {
    const std::vector<double>* values = table.find(code);
    if (!values || blob >= values->size()) {
        ADD_FAILURE() << "feature " << code << " missing";
        return std::nan("");
    }
    return (*values)[blob];
}

/* Feret extent of a w x h rectangle at angle theta. */
double RectangleExtent(double w, double h, double theta) {
    return w * std::abs(std::cos(theta)) + h * std::abs(std::sin(theta));
}

double RectangleFeretMean(double w, double h, int angles) {
    double sum = 0.0;
    for (int k = 0; k < angles; ++k) sum += RectangleExtent(w, h, k * kPi / angles);
    return sum / angles;
}

struct Expected {
    std::int32_t code;
    double value;
};

struct ShapeCase {
    const char* name;
    std::vector<std::string> rows;
    std::vector<Expected> expected;
};

std::vector<ShapeCase> ShapeCases() {
    const double s2 = std::sqrt(2.0);
    const double feret10x3 = RectangleExtent(10, 3, 6 * kPi / 64); // nearest sample to the diagonal
    const double lHull = 9.0 + std::sqrt(13.0);                    // 1 + sqrt(13) + 1 + 3 + 4
    const double diagonalHull = 4.0 + 6.0 * s2;
    return {
        {"rectangle 10x3",
         {"..............",
          "..##########..",
          "..##########..",
          "..##########..",
          ".............."},
         {{kBlobArea, 30}, {kBlobNumberOfRuns, 3}, {kBlobBoxXMin, 2}, {kBlobBoxXMax, 11},
          {kBlobBoxYMin, 1}, {kBlobBoxYMax, 3}, {kBlobCenterOfGravityX, 6.5}, {kBlobCenterOfGravityY, 2},
          {kBlobPerimeter, 26}, {kBlobConvexPerimeter, 26}, {kBlobCompactness, 676 / (120 * kPi)},
          {kBlobRoughness, 1}, {kBlobNumberOfHoles, 0}, {kBlobFeretMinDiameter, 3},
          {kBlobFeretMaxDiameter, feret10x3}, {kBlobFeretMeanDiameter, RectangleFeretMean(10, 3, 64)},
          {kBlobFeretElongation, feret10x3 / 3}}},
        {"L",
         {".....",
          ".#...",
          ".#...",
          ".#...",
          ".###.",
          "....."},
         {{kBlobArea, 6}, {kBlobNumberOfRuns, 4}, {kBlobBoxXMin, 1}, {kBlobBoxXMax, 3}, {kBlobBoxYMin, 1},
          {kBlobBoxYMax, 4}, {kBlobCenterOfGravityX, 1.5}, {kBlobCenterOfGravityY, 3}, {kBlobPerimeter, 14},
          {kBlobConvexPerimeter, lHull}, {kBlobRoughness, 14 / lHull}, {kBlobNumberOfHoles, 0},
          {kBlobCompactness, 196 / (24 * kPi)}}},
        {"ring with one hole",
         {".....",
          ".###.",
          ".#.#.",
          ".###.",
          "....."},
         {{kBlobArea, 8}, {kBlobNumberOfRuns, 4}, {kBlobPerimeter, 16}, {kBlobConvexPerimeter, 12},
          {kBlobNumberOfHoles, 1}, {kBlobCenterOfGravityX, 2}, {kBlobCenterOfGravityY, 2},
          {kBlobRoughness, 16.0 / 12.0}, {kBlobFeretMinDiameter, 3}, {kBlobFeretMaxDiameter, 3 * s2}}},
        {"diagonal line",
         {"......",
          ".#....",
          "..#...",
          "...#..",
          "....#.",
          "......"},
         {{kBlobArea, 4}, {kBlobNumberOfRuns, 4}, {kBlobPerimeter, 16}, {kBlobNumberOfHoles, 0},
          {kBlobConvexPerimeter, diagonalHull}, {kBlobFeretMaxDiameter, 4 * s2},
          {kBlobFeretMinDiameter, s2}, {kBlobFeretElongation, 4}, {kBlobCenterOfGravityX, 2.5}}},
        {"diamond encloses a hole through diagonals",
         {".....",
          "..#..",
          ".#.#.",
          "..#..",
          "....."},
         {{kBlobArea, 4}, {kBlobNumberOfHoles, 1}, {kBlobPerimeter, 16}, {kBlobNumberOfRuns, 4}}},
        {"single pixel",
         {".....",
          ".....",
          ".....",
          "..#..",
          "....."},
         {{kBlobArea, 1}, {kBlobNumberOfRuns, 1}, {kBlobBoxXMin, 2}, {kBlobBoxXMax, 2}, {kBlobBoxYMin, 3},
          {kBlobBoxYMax, 3}, {kBlobCenterOfGravityX, 2}, {kBlobCenterOfGravityY, 3}, {kBlobPerimeter, 4},
          {kBlobConvexPerimeter, 4}, {kBlobCompactness, 4 / kPi}, {kBlobRoughness, 1},
          {kBlobNumberOfHoles, 0}, {kBlobFeretMinDiameter, 1}, {kBlobFeretMaxDiameter, s2},
          {kBlobFeretMeanDiameter, RectangleFeretMean(1, 1, 64)}, {kBlobFeretElongation, s2}}},
        {"rectangle in the corner: the border bounds it",
         {"###..",
          "###..",
          "....."},
         {{kBlobArea, 6}, {kBlobPerimeter, 10}, {kBlobBoxXMin, 0}, {kBlobBoxYMin, 0}, {kBlobNumberOfHoles, 0},
          {kBlobConvexPerimeter, 10}}},
        {"gap open to the border is no hole",
         {"#.#",
          "###",
          "###"},
         {{kBlobArea, 8}, {kBlobNumberOfHoles, 0}, {kBlobNumberOfRuns, 4}, {kBlobPerimeter, 14}}},
        {"ring filling the image keeps its hole",
         {"###",
          "#.#",
          "###"},
         {{kBlobArea, 8}, {kBlobNumberOfHoles, 1}, {kBlobPerimeter, 16}}},
    };
}

TEST(BlobFeatureValues, ShapesMatchHandValues) {
    for (const ShapeCase& c : ShapeCases()) {
        SCOPED_TRACE(c.name);
        const FeatureTable table = MeasureAll(Picture(c.rows));
        for (const Expected& e : c.expected) {
            EXPECT_NEAR(Value(table, e.code), e.value, 1e-9) << "feature " << e.code;
        }
    }
}

TEST(BlobFeatureValues, FeretAngleCountSetsTheSampledAngles) {
    // Angles 0, 45, 90 and 135 degrees: extents 10, 13 / sqrt 2, 3, 13 / sqrt 2.
    const FeatureTable table = MeasureAll(Picture({"##########",
                                                   "##########",
                                                   "##########"}),
                                          4);
    EXPECT_NEAR(Value(table, kBlobFeretMaxDiameter), 10.0, 1e-9);
    EXPECT_NEAR(Value(table, kBlobFeretMinDiameter), 3.0, 1e-9);
    EXPECT_NEAR(Value(table, kBlobFeretMeanDiameter), (13.0 + 13.0 * std::sqrt(2.0)) / 4.0, 1e-9);
    EXPECT_NEAR(Value(table, kBlobFeretElongation), 10.0 / 3.0, 1e-9);
}

TEST(BlobFeatureValues, FeaturesBelongToTheirBlobInBlobOrder) {
    const BlobLabels blobs = LabelBlobs(Picture({"....#",
                                                 "##..#",
                                                 "##..#"}),
                                        Foreground::NonZero);
    ASSERT_EQ(blobs.count(), 2u);
    FeatureTable table;
    MeasureFeatures(blobs, cv::Mat(), AllFeatures(), 64, table);
    EXPECT_EQ(Value(table, kBlobArea, 0), 3);     // the column, first pixel (4, 0)
    EXPECT_EQ(Value(table, kBlobPerimeter, 0), 8);
    EXPECT_EQ(Value(table, kBlobArea, 1), 4);     // the square
    EXPECT_EQ(Value(table, kBlobPerimeter, 1), 8);
    EXPECT_EQ(Value(table, kBlobCenterOfGravityX, 1), 0.5);
}

/* Grey values on the L: 10, 20, 30, 40 down the bar, 200 and 255 along the foot. */
cv::Mat LGrey() {
    cv::Mat grey(6, 5, CV_8UC1, cv::Scalar(7)); // the background's 7 must not count
    grey.at<std::uint8_t>(1, 1) = 10;
    grey.at<std::uint8_t>(2, 1) = 20;
    grey.at<std::uint8_t>(3, 1) = 30;
    grey.at<std::uint8_t>(4, 1) = 40;
    grey.at<std::uint8_t>(4, 2) = 200;
    grey.at<std::uint8_t>(4, 3) = 255;
    return grey;
}

const std::vector<std::string> kL = {".....", ".#...", ".#...", ".#...", ".###.", "....."};

TEST(BlobGreyFeatures, SumsExtremesMeanAndPopulationSigma) {
    const BlobLabels blobs = LabelBlobs(Picture(kL), Foreground::NonZero);
    FeatureTable table;
    MeasureFeatures(blobs, LGrey(), AllFeatures(), 64, table);
    const double sumSquared = 100 + 400 + 900 + 1600 + 40000 + 65025;
    EXPECT_EQ(Value(table, kBlobSumPixel), 555);
    EXPECT_EQ(Value(table, kBlobSumPixelSquared), sumSquared);
    EXPECT_EQ(Value(table, kBlobMinPixel), 10);
    EXPECT_EQ(Value(table, kBlobMaxPixel), 255);
    EXPECT_EQ(Value(table, kBlobMeanPixel), 92.5);
    EXPECT_NEAR(Value(table, kBlobSigmaPixel), std::sqrt(sumSquared / 6 - 92.5 * 92.5), 1e-9);
}

TEST(BlobGreyFeatures, PixelsOutsideASmallerGreyImageCountAsZero) {
    const BlobLabels blobs = LabelBlobs(Picture(kL), Foreground::NonZero);
    FeatureTable table;
    MeasureFeatures(blobs, LGrey()(cv::Rect(0, 0, 3, 6)), AllFeatures(), 64, table); // drops (3, 4)
    EXPECT_EQ(Value(table, kBlobSumPixel), 300);
    EXPECT_EQ(Value(table, kBlobMinPixel), 0);
    EXPECT_EQ(Value(table, kBlobMaxPixel), 200);
    EXPECT_EQ(Value(table, kBlobMeanPixel), 50);
}

// Short runs are summed a vector at a time: sum, sum of squares and extremes must be those of a
// plain loop over the run for every length and position, up to the row's end and past it.
TEST(BlobGreyFeatures, RunSumsEqualAPlainLoopForEveryLengthAndPosition) {
    std::mt19937 generator(3);
    std::uniform_int_distribution<int> grey(0, 255);
    cv::Mat image(2, 40, CV_8UC1);
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) image.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(grey(generator));
    }
    for (int x0 = 0; x0 < image.cols; ++x0) {
        for (int x1 = x0; x1 < x0 + 20; ++x1) {
            std::int64_t sum = 5, sumSquared = 7;
            int minimum = 200, maximum = 60;
            detail::AddGreyRun(image, 1, x0, x1, sum, sumSquared, minimum, maximum);
            std::int64_t plainSum = 5, plainSquared = 7;
            int plainMin = x1 >= image.cols ? 0 : 200, plainMax = 60;
            for (int x = x0; x <= std::min(x1, image.cols - 1); ++x) {
                const int v = image.at<std::uint8_t>(1, x);
                plainSum += v;
                plainSquared += v * v;
                plainMin = std::min(plainMin, v);
                plainMax = std::max(plainMax, v);
            }
            EXPECT_EQ(sum, plainSum) << x0 << ".." << x1;
            EXPECT_EQ(sumSquared, plainSquared) << x0 << ".." << x1;
            EXPECT_EQ(minimum, plainMin) << x0 << ".." << x1;
            EXPECT_EQ(maximum, plainMax) << x0 << ".." << x1;
        }
    }
}

TEST(BlobGreyFeatures, NoGreyImageMeasuresNoGreyFeature) {
    const BlobLabels blobs = LabelBlobs(Picture(kL), Foreground::NonZero);
    FeatureTable table;
    MeasureFeatures(blobs, cv::Mat(), AllFeatures(), 64, table);
    EXPECT_EQ(table.find(kBlobSumPixel), nullptr);
    EXPECT_EQ(table.find(kBlobSigmaPixel), nullptr);
    EXPECT_NE(table.find(kBlobArea), nullptr);
}

TEST(BlobFeatureSelection, OnlyTheWantedFeaturesAreMeasured) {
    const BlobLabels blobs = LabelBlobs(Picture(kL), Foreground::NonZero);
    FeatureSet wanted;
    wanted.set(FeatureIndex(kBlobArea));
    wanted.set(FeatureIndex(kBlobRoughness));
    FeatureTable table;
    MeasureFeatures(blobs, LGrey(), wanted, 64, table);
    EXPECT_EQ(table.measured, wanted);
    EXPECT_EQ(table.find(kBlobPerimeter), nullptr); // needed for the roughness, but not asked for
    EXPECT_EQ(table.find(kBlobConvexPerimeter), nullptr);
}

TEST(BlobFeatureSelection, CodesOutsideTheVocabularyHaveNoIndex) {
    EXPECT_EQ(FeatureIndex(0), -1);
    EXPECT_EQ(FeatureIndex(1), -1);
    EXPECT_EQ(FeatureIndex(47), -1);
    EXPECT_GE(FeatureIndex(kBlobNumberOfRuns), 0);
}

// ---- holes and perimeter against a direct count ---------------------------

/* Holes of one blob: 4-connected components of the other pixels that no path of other
   pixels joins to the outside of the image. */
int CountHoles(const cv::Mat& labels, std::int32_t label) {
    const int w = labels.cols + 2;
    const int h = labels.rows + 2;
    std::vector<int> component(static_cast<std::size_t>(w) * h, -1);
    auto inBlob = [&](int x, int y) {
        return x >= 1 && y >= 1 && x <= labels.cols && y <= labels.rows &&
               labels.at<std::int32_t>(y - 1, x - 1) == label;
    };
    int components = 0;
    for (int start = 0; start < w * h; ++start) {
        if (component[start] >= 0 || inBlob(start % w, start / w)) continue;
        std::vector<int> stack{start};
        component[start] = components;
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            const int x = p % w;
            const int y = p / w;
            const int nx[4] = {x - 1, x + 1, x, x};
            const int ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
                const int q = ny[k] * w + nx[k];
                if (component[q] >= 0 || inBlob(nx[k], ny[k])) continue;
                component[q] = components;
                stack.push_back(q);
            }
        }
        ++components;
    }
    return components - 1; // the component of the padding frame is the outside
}

int CountPerimeter(const cv::Mat& labels, std::int32_t label) {
    auto at = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < labels.cols && y < labels.rows && labels.at<std::int32_t>(y, x) == label;
    };
    int sides = 0;
    for (int y = 0; y < labels.rows; ++y) {
        for (int x = 0; x < labels.cols; ++x) {
            if (!at(x, y)) continue;
            sides += !at(x - 1, y) + !at(x + 1, y) + !at(x, y - 1) + !at(x, y + 1);
        }
    }
    return sides;
}

TEST(BlobTopology, HolesAndPerimeterAgreeWithDirectCountOnRandomImages) {
    std::mt19937 generator(11);
    std::bernoulli_distribution on(0.55);
    FeatureSet wanted;
    wanted.set(FeatureIndex(kBlobNumberOfHoles));
    wanted.set(FeatureIndex(kBlobPerimeter));
    for (int trial = 0; trial < 40; ++trial) {
        cv::Mat image(9 + trial % 5, 11 + trial % 3, CV_8UC1);
        for (int y = 0; y < image.rows; ++y) {
            for (int x = 0; x < image.cols; ++x) image.at<std::uint8_t>(y, x) = on(generator) ? 255 : 0;
        }
        const BlobLabels blobs = LabelBlobs(image, Foreground::NonZero);
        FeatureTable table;
        MeasureFeatures(blobs, cv::Mat(), wanted, 64, table);
        for (std::size_t i = 0; i < blobs.count(); ++i) {
            SCOPED_TRACE("trial " + std::to_string(trial) + " blob " + std::to_string(i));
            EXPECT_EQ(Value(table, kBlobNumberOfHoles, i), CountHoles(blobs.labels, blobs.labelOf[i]));
            EXPECT_EQ(Value(table, kBlobPerimeter, i), CountPerimeter(blobs.labels, blobs.labelOf[i]));
        }
    }
}

} // namespace

namespace {

/* Convex hull perimeter and largest sampled Feret extent over all four corners of every pixel. */
void HullFromAllCorners(const cv::Mat& labels, std::int32_t label, int angles, double& perimeter,
                        double& feretMax) {
    std::vector<cv::Point> corners;
    for (int y = 0; y < labels.rows; ++y) {
        for (int x = 0; x < labels.cols; ++x) {
            if (labels.at<std::int32_t>(y, x) != label) continue;
            for (int k = 0; k < 4; ++k) corners.emplace_back(x + k % 2, y + k / 2);
        }
    }
    std::vector<cv::Point> hull;
    cv::convexHull(corners, hull);
    perimeter = 0.0;
    for (std::size_t i = 0; i < hull.size(); ++i) {
        const cv::Point d = hull[(i + 1) % hull.size()] - hull[i];
        perimeter += std::hypot(d.x, d.y);
    }
    feretMax = 0.0;
    for (int k = 0; k < angles; ++k) {
        const double c = std::cos(k * kPi / angles);
        const double s = std::sin(k * kPi / angles);
        double lo = 1e300;
        double hi = -1e300;
        for (const cv::Point& p : corners) {
            lo = std::min(lo, p.x * c + p.y * s);
            hi = std::max(hi, p.x * c + p.y * s);
        }
        feretMax = std::max(feretMax, hi - lo);
    }
}

TEST(BlobTopology, HullAgreesWithHullOfAllPixelCornersOnRandomImages) {
    std::mt19937 generator(5);
    std::bernoulli_distribution on(0.5);
    FeatureSet wanted;
    wanted.set(FeatureIndex(kBlobConvexPerimeter));
    wanted.set(FeatureIndex(kBlobFeretMaxDiameter));
    for (int trial = 0; trial < 30; ++trial) {
        cv::Mat image(10 + trial % 4, 12, CV_8UC1);
        for (int y = 0; y < image.rows; ++y) {
            for (int x = 0; x < image.cols; ++x) image.at<std::uint8_t>(y, x) = on(generator) ? 255 : 0;
        }
        const BlobLabels blobs = LabelBlobs(image, Foreground::NonZero);
        FeatureTable table;
        MeasureFeatures(blobs, cv::Mat(), wanted, 16, table);
        for (std::size_t i = 0; i < blobs.count(); ++i) {
            SCOPED_TRACE("trial " + std::to_string(trial) + " blob " + std::to_string(i));
            double perimeter = 0.0;
            double feretMax = 0.0;
            HullFromAllCorners(blobs.labels, blobs.labelOf[i], 16, perimeter, feretMax);
            EXPECT_NEAR(Value(table, kBlobConvexPerimeter, i), perimeter, 1e-9);
            EXPECT_NEAR(Value(table, kBlobFeretMaxDiameter, i), feretMax, 1e-9);
        }
    }
}

} // namespace

namespace {

/* The monotone chain over sorted points: the hull's vertices without collinear points, from the
   first point on, duplicates of a point counted once. */
std::vector<cv::Point> MonotoneChain(std::vector<cv::Point> corners) {
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    auto cross = [](const cv::Point& o, const cv::Point& a, const cv::Point& b) {
        return static_cast<long long>(a.x - o.x) * (b.y - o.y) - static_cast<long long>(a.y - o.y) * (b.x - o.x);
    };
    std::vector<cv::Point> hull(2 * corners.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], corners[i]) <= 0) --k;
        hull[k++] = corners[i];
    }
    for (std::size_t i = corners.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], corners[i]) <= 0) --k;
        hull[k++] = corners[i];
    }
    hull.resize(k - 1);
    return hull;
}

/* The vertices of the convex hull of a blob's pixel corners, collinear points left out: the one
   set of points that spans the hull, whichever algorithm finds it. */
std::vector<cv::Point> StrictHullOfPixels(const cv::Mat& labels, std::int32_t label) {
    std::vector<cv::Point> corners;
    for (int y = 0; y < labels.rows; ++y) {
        for (int x = 0; x < labels.cols; ++x) {
            if (labels.at<std::int32_t>(y, x) != label) continue;
            for (int k = 0; k < 4; ++k) corners.emplace_back(x + k % 2, y + k / 2);
        }
    }
    std::sort(corners.begin(), corners.end(),
              [](const cv::Point& a, const cv::Point& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    return MonotoneChain(corners);
}

/* The Feret diameters by their definition, one direction after the other: the extent of the
   hull vertices' projections x cos + y sin, then the smallest, the largest and the mean. */
void PlainFeret(const std::vector<cv::Point>& hull, int angles, double& smallest, double& largest, double& mean) {
    smallest = std::numeric_limits<double>::infinity();
    largest = 0.0;
    double sum = 0.0;
    for (int k = 0; k < angles; ++k) {
        const double theta = k * kPi / angles;
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (const cv::Point& p : hull) {
            lo = std::min(lo, p.x * c + p.y * s);
            hi = std::max(hi, p.x * c + p.y * s);
        }
        smallest = std::min(smallest, hi - lo);
        largest = std::max(largest, hi - lo);
        sum += hi - lo;
    }
    mean = sum / angles;
}

} // namespace

// The measurement runs several directions and several blobs side by side; its diameters must be
// the plain formula's to the last bit, for the usual 64 angles and for a count that leaves
// directions over from the vector blocks.
TEST(BlobTopology, FeretDiametersEqualThePlainFormulaBitForBit) {
    std::mt19937 generator(17);
    std::bernoulli_distribution on(0.45);
    FeatureSet wanted;
    for (std::int32_t code : {kBlobFeretMinDiameter, kBlobFeretMaxDiameter, kBlobFeretMeanDiameter}) {
        wanted.set(FeatureIndex(code));
    }
    for (int angles : {64, 7}) {
        for (int trial = 0; trial < 12; ++trial) {
            cv::Mat image(15 + trial, 40, CV_8UC1);
            for (int y = 0; y < image.rows; ++y) {
                for (int x = 0; x < image.cols; ++x) image.at<std::uint8_t>(y, x) = on(generator) ? 255 : 0;
            }
            const BlobLabels blobs = LabelBlobs(image, Foreground::NonZero);
            FeatureTable table;
            MeasureFeatures(blobs, cv::Mat(), wanted, angles, table);
            ASSERT_GT(blobs.count(), 4u);
            for (std::size_t i = 0; i < blobs.count(); ++i) {
                SCOPED_TRACE(std::to_string(angles) + " angles, trial " + std::to_string(trial) + ", blob " +
                             std::to_string(i));
                double smallest = 0.0, largest = 0.0, mean = 0.0;
                PlainFeret(StrictHullOfPixels(blobs.labels, blobs.labelOf[i]), angles, smallest, largest, mean);
                EXPECT_EQ(Value(table, kBlobFeretMinDiameter, i), smallest);
                EXPECT_EQ(Value(table, kBlobFeretMaxDiameter, i), largest);
                EXPECT_EQ(Value(table, kBlobFeretMeanDiameter, i), mean);
            }
        }
    }
}

namespace {

/* The hull's vertices as the measurement orders them: the monotone chain over every pixel corner
   of a blob (from its runs) sorted by y and then x, so from the top-left corner along the right
   side and back. */
std::vector<cv::Point> HullInRasterOrder(const BlobLabels& blobs, std::int32_t label) {
    std::vector<cv::Point> corners;
    for (const detail::BlobRun& run : blobs.runs) {
        if (run.label != label) continue;
        for (int x = run.x0; x <= run.x1; ++x) {
            for (int k = 0; k < 4; ++k) corners.emplace_back(x + k % 2, run.y + k / 2);
        }
    }
    std::sort(corners.begin(), corners.end(),
              [](const cv::Point& a, const cv::Point& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return MonotoneChain(corners);
}

double PlainPerimeter(const std::vector<cv::Point>& hull) {
    double perimeter = 0.0;
    for (std::size_t i = 0; i < hull.size(); ++i) {
        const cv::Point d = hull[(i + 1) % hull.size()] - hull[i];
        perimeter += std::sqrt(static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y);
    }
    return perimeter;
}

/* Small blobs of random shape (up to 8 x 8) and 3 x 3 and 5 x 5 diamonds, one per cell of 11
   pixels along a row that starts at column x0; with discs, also two large discs (hulls of many
   vertices) among them. */
cv::Mat SmallBlobRow(int x0, int cells, bool discs, std::mt19937& generator) {
    cv::Mat image = cv::Mat::zeros(discs ? 56 : 12, x0 + 11 * cells + 1, CV_8UC1);
    std::bernoulli_distribution on(0.6);
    std::uniform_int_distribution<int> side(1, 8);
    std::uniform_int_distribution<int> kind(0, 9);
    for (int cell = 0; cell < cells; ++cell) {
        const int left = x0 + 11 * cell + 1;
        const int top = 1 + cell % 3;
        const int k = kind(generator);
        if (k < 2) {
            const int r = k + 1;
            for (int dy = -r; dy <= r; ++dy) {
                for (int dx = -(r - std::abs(dy)); dx <= r - std::abs(dy); ++dx) {
                    image.at<std::uint8_t>(top + r + dy, left + r + dx) = 255;
                }
            }
        } else {
            const int w = side(generator);
            const int h = side(generator);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) image.at<std::uint8_t>(top + y, left + x) = on(generator) ? 255 : 0;
            }
        }
    }
    if (discs) {
        cv::circle(image, {x0 + 11 * cells / 3, 34}, 20, 255, cv::FILLED);
        cv::circle(image, {x0 + 11 * cells * 2 / 3, 34}, 13, 255, cv::FILLED);
    }
    return image;
}

} // namespace

// The hulls of small blobs are measured several at a time and their sides built from the row
// ends; perimeter and Feret diameters must still be the plain formulas' to the last bit, near
// the origin and far from it (where the projections round at larger magnitudes).
TEST(BlobTopology, HullFeaturesOfSmallBlobsEqualThePlainFormulasBitForBit) {
    FeatureSet wanted;
    for (std::int32_t code : {kBlobConvexPerimeter, kBlobFeretMinDiameter, kBlobFeretMaxDiameter,
                              kBlobFeretMeanDiameter}) {
        wanted.set(FeatureIndex(code));
    }
    std::mt19937 generator(29);
    for (const int x0 : {0, 1 << 20}) {
        const cv::Mat image = SmallBlobRow(x0, 120, x0 == 0, generator);
        const BlobLabels blobs = LabelBlobs(image, Foreground::NonZero, detail::LabelImage::Skip);
        ASSERT_GT(blobs.count(), 120u);
        for (int angles : {64, 7}) {
            FeatureTable table;
            MeasureFeatures(blobs, cv::Mat(), wanted, angles, table);
            for (std::size_t i = 0; i < blobs.count(); ++i) {
                SCOPED_TRACE("x0 " + std::to_string(x0) + ", " + std::to_string(angles) + " angles, blob " +
                             std::to_string(i));
                const std::vector<cv::Point> hull = HullInRasterOrder(blobs, blobs.labelOf[i]);
                double smallest = 0.0, largest = 0.0, mean = 0.0;
                PlainFeret(hull, angles, smallest, largest, mean);
                EXPECT_EQ(Value(table, kBlobConvexPerimeter, i), PlainPerimeter(hull));
                EXPECT_EQ(Value(table, kBlobFeretMinDiameter, i), smallest);
                EXPECT_EQ(Value(table, kBlobFeretMaxDiameter, i), largest);
                EXPECT_EQ(Value(table, kBlobFeretMeanDiameter, i), mean);
            }
        }
    }
}

namespace {

/* A blob given by the columns of its runs, one run per row from row `top` down. */
struct RowBlob {
    int top;
    std::vector<std::pair<int, int>> rows; // x0, x1 (inclusive) of each row
};

/* Its end corners as the measurement takes them: on each line from the top to the line below
   the last row, the smallest and the largest x of the pixel corners there. */
std::vector<cv::Point> EndCorners(const RowBlob& blob) {
    std::vector<cv::Point> corners;
    for (std::size_t line = 0; line <= blob.rows.size(); ++line) {
        int lo = std::numeric_limits<int>::max();
        int hi = std::numeric_limits<int>::min();
        for (std::size_t r : {line - 1, line}) {
            if (r >= blob.rows.size()) continue; // line - 1 wraps round for the top line
            lo = std::min(lo, blob.rows[r].first);
            hi = std::max(hi, blob.rows[r].second + 1);
        }
        corners.emplace_back(lo, blob.top + static_cast<int>(line));
        corners.emplace_back(hi, blob.top + static_cast<int>(line));
    }
    return corners;
}

/* The hull of all its pixel corners, in the measurement's vertex order. */
std::vector<cv::Point> HullOfRows(const RowBlob& blob) {
    std::vector<cv::Point> corners;
    for (std::size_t r = 0; r < blob.rows.size(); ++r) {
        const int y = blob.top + static_cast<int>(r);
        for (int x = blob.rows[r].first; x <= blob.rows[r].second + 1; ++x) {
            corners.emplace_back(x, y);
            corners.emplace_back(x, y + 1);
        }
    }
    std::sort(corners.begin(), corners.end(),
              [](const cv::Point& a, const cv::Point& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return MonotoneChain(corners);
}

} // namespace

// Blobs of a shape that recurs have their diameters computed only from the vertices that can be
// extreme on each direction; that must hold to the last bit wherever the blob lies, up to the
// largest 32-bit coordinates, with shapes coming in turn (and going out of the look-up), for the
// usual angles, a count that leaves directions over, and counts the shapes are not kept for.
TEST(BlobTopology, FeretOfRecurringShapesEqualsThePlainFormulaAnywhere) {
    const std::vector<std::vector<std::pair<int, int>>> shapes = {
        {{1, 1}, {0, 2}, {1, 1}},                                  // 3 x 3 diamond
        {{2, 2}, {1, 3}, {0, 4}, {1, 3}, {2, 2}},                  // 5 x 5 diamond
        {{0, 1}, {0, 1}, {0, 1}},                                  // 2 x 3 rectangle
        {{0, 4}},                                                  // 5 x 1
        {{0, 0}, {0, 0}, {0, 3}},                                  // L
        {{3, 3}, {2, 4}, {0, 6}, {2, 3}},                          // skewed
        {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}},  // diagonal line
        {{0, 9}, {4, 5}},                                          // T
        {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}}, // 9 rows: 20 corners
    };
    std::mt19937 generator(41);
    std::uniform_int_distribution<int> shapeOf(0, static_cast<int>(shapes.size()) - 1);
    std::uniform_int_distribution<int> coordinate(0, std::numeric_limits<int>::max() - 32);
    std::vector<RowBlob> blobs;
    for (int i = 0; i < 3000; ++i) {
        RowBlob blob{coordinate(generator), shapes[static_cast<std::size_t>(shapeOf(generator))]};
        const int left = i % 3 == 0 ? i : coordinate(generator); // some near the origin
        for (auto& row : blob.rows) row = {row.first + left, row.second + left};
        if (i % 3 == 0) blob.top = i % 50;
        blobs.push_back(blob);
    }
    for (int angles : {64, 7, 256, 300}) {
        detail::HullMeter meter(angles, true);
        std::vector<detail::HullMeasures> measured(blobs.size());
        for (std::size_t i = 0; i < blobs.size(); ++i) {
            const std::vector<cv::Point> corners = EndCorners(blobs[i]);
            meter.measure(corners.data(), corners.size(), measured[i]);
        }
        meter.flush();
        for (std::size_t i = 0; i < blobs.size(); ++i) {
            SCOPED_TRACE(std::to_string(angles) + " angles, blob " + std::to_string(i));
            const std::vector<cv::Point> hull = HullOfRows(blobs[i]);
            double smallest = 0.0, largest = 0.0, mean = 0.0;
            PlainFeret(hull, angles, smallest, largest, mean);
            ASSERT_EQ(measured[i].feretMin, smallest);
            ASSERT_EQ(measured[i].feretMax, largest);
            ASSERT_EQ(measured[i].feretMean, mean);
            ASSERT_EQ(measured[i].perimeter, PlainPerimeter(hull));
        }
    }
}
