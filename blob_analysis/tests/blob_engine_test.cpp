// Blob labelling on matrices: 8-connectivity, the raster order of the blobs,
// the foreground choice and the filling of kept blobs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BlobEngine.h"
#include "TextPicture.h"

using ImagingLibrary::detail::BlobLabels;
using ImagingLibrary::detail::FillKeptBlobs;
using ImagingLibrary::detail::Foreground;
using ImagingLibrary::detail::LabelBlobs;
using imaging_test::Picture;

namespace {

/* Blob index of each pixel, -1 outside the blobs. */
int BlobAt(const BlobLabels& blobs, int x, int y) {
    const std::int32_t label = blobs.labels.at<std::int32_t>(y, x);
    return label == 0 ? -1 : blobs.blobOf[label];
}

TEST(BlobLabelling, DiagonalNeighboursJoinOneBlob) {
    const BlobLabels blobs = LabelBlobs(Picture({"#...",
                                                 ".#..",
                                                 "..#.",
                                                 "...#"}),
                                        Foreground::NonZero);
    EXPECT_EQ(blobs.count(), 1u);
}

TEST(BlobLabelling, OrderFollowsFirstPixelNotBoxCorner) {
    // The diagonal starts at (5, 0) but reaches x = 0; the single pixel starts at (2, 0);
    // the bar starts on a lower row further left.
    const BlobLabels blobs = LabelBlobs(Picture({"..#..#..",
                                                 "....#...",
                                                 "...#....",
                                                 "..#.....",
                                                 ".#......",
                                                 "#.....##"}),
                                        Foreground::NonZero);
    ASSERT_EQ(blobs.count(), 3u);
    EXPECT_EQ(BlobAt(blobs, 2, 0), 0);
    EXPECT_EQ(BlobAt(blobs, 5, 0), 1);
    EXPECT_EQ(BlobAt(blobs, 0, 5), 1);
    EXPECT_EQ(BlobAt(blobs, 6, 5), 2);
}

TEST(BlobLabelling, LargeImageBlobsAppearInRasterOrder) {
    // Large enough for OpenCV to label in parallel stripes: a raster scan must meet the blobs
    // as 0, 1, 2, ... in this order.
    cv::Mat image(1500, 1300, CV_8UC1);
    std::mt19937 generator(7);
    std::bernoulli_distribution on(0.3);
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) image.at<std::uint8_t>(y, x) = on(generator) ? 1 : 0;
    }
    const BlobLabels blobs = LabelBlobs(image, Foreground::NonZero);
    ASSERT_GT(blobs.count(), 1000u);
    int next = 0;
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            const int blob = BlobAt(blobs, x, y);
            if (blob == next) ++next;
            ASSERT_LT(blob, next) << "blob " << blob << " met before blob " << next << " at " << x << "," << y;
        }
    }
    EXPECT_EQ(static_cast<std::size_t>(next), blobs.count());
}

// The run-based labelling must split the foreground exactly as OpenCV's 8-connected
// labelling does: same number of blobs, and two pixels share a blob in one exactly when
// they share one in the other.
TEST(BlobLabelling, PartitionEqualsOpenCvConnectedComponents) {
    std::mt19937 generator(11);
    for (double density : {0.05, 0.3, 0.55, 0.8}) {
        cv::Mat image(97, 131, CV_8UC1);
        std::bernoulli_distribution on(density);
        for (int y = 0; y < image.rows; ++y)
            for (int x = 0; x < image.cols; ++x) image.at<std::uint8_t>(y, x) = on(generator) ? 255 : 0;
        cv::Mat reference;
        const int referenceLabels = cv::connectedComponents(image, reference, 8, CV_32S);
        const BlobLabels blobs = LabelBlobs(image, Foreground::NonZero);
        ASSERT_EQ(blobs.count(), static_cast<std::size_t>(referenceLabels - 1)) << density;
        std::vector<int> blobOfReference(static_cast<std::size_t>(referenceLabels), -2);
        for (int y = 0; y < image.rows; ++y) {
            for (int x = 0; x < image.cols; ++x) {
                const int label = reference.at<std::int32_t>(y, x);
                const int blob = BlobAt(blobs, x, y);
                ASSERT_EQ(label == 0, blob == -1) << x << "," << y;
                if (label == 0) continue;
                int& seen = blobOfReference[static_cast<std::size_t>(label)];
                if (seen == -2) seen = blob;
                ASSERT_EQ(seen, blob) << "density " << density << " at " << x << "," << y;
            }
        }
    }
}

// The rows are scanned many pixels at a time: the runs must be the maximal stretches of
// foreground pixels of a plain scan, also where they cross or fill a 64-pixel word, end at the
// row's end, and for rows of every width around a word.
TEST(BlobLabelling, RunsAreTheMaximalStretchesOfEachRow) {
    std::mt19937 generator(23);
    for (int width : {1, 2, 63, 64, 65, 127, 128, 129, 200}) {
        for (double density : {0.0, 0.2, 0.7, 0.97, 1.0}) {
            cv::Mat image(6, width, CV_8UC1);
            std::bernoulli_distribution on(density);
            for (int y = 0; y < image.rows; ++y) {
                for (int x = 0; x < width; ++x) image.at<std::uint8_t>(y, x) = on(generator) ? 7 : 0;
            }
            for (const Foreground foreground : {Foreground::NonZero, Foreground::Zero}) {
                std::vector<std::vector<int>> expected; // y, x0, x1 of each run in raster order
                for (int y = 0; y < image.rows; ++y) {
                    for (int x = 0; x < width;) {
                        const auto in = [&](int c) { return (image.at<std::uint8_t>(y, c) != 0) == (foreground == Foreground::NonZero); };
                        if (!in(x)) {
                            ++x;
                            continue;
                        }
                        int end = x;
                        while (end + 1 < width && in(end + 1)) ++end;
                        expected.push_back({y, x, end});
                        x = end + 1;
                    }
                }
                const BlobLabels blobs = LabelBlobs(image, foreground, ImagingLibrary::detail::LabelImage::Skip);
                std::vector<std::vector<int>> runs;
                for (const auto& run : blobs.runs) runs.push_back({run.y, run.x0, run.x1});
                EXPECT_EQ(runs, expected) << "width " << width << ", density " << density;
            }
        }
    }
}

TEST(BlobLabelling, ZeroForegroundLabelsTheZeroPixels) {
    const cv::Mat image = Picture({"##.#",
                                   "####",
                                   ".###"});
    const BlobLabels zero = LabelBlobs(image, Foreground::Zero);
    ASSERT_EQ(zero.count(), 2u);
    EXPECT_EQ(BlobAt(zero, 2, 0), 0);
    EXPECT_EQ(BlobAt(zero, 0, 2), 1);
    EXPECT_EQ(BlobAt(zero, 0, 0), -1);
    EXPECT_EQ(LabelBlobs(image, Foreground::NonZero).count(), 1u);
}

TEST(BlobLabelling, ImageWithoutForegroundHasNoBlobs) {
    EXPECT_EQ(LabelBlobs(cv::Mat::zeros(4, 5, CV_8UC1), Foreground::NonZero).count(), 0u);
    EXPECT_EQ(LabelBlobs(cv::Mat(4, 5, CV_8UC1, cv::Scalar(9)), Foreground::Zero).count(), 0u);
    EXPECT_EQ(LabelBlobs(cv::Mat(), Foreground::NonZero).count(), 0u);
}

TEST(BlobFilling, WritesOnlyKeptBlobsClippedToTarget) {
    const BlobLabels blobs = LabelBlobs(Picture({"#..#",
                                                 "#..#",
                                                 "...#"}),
                                        Foreground::NonZero);
    ASSERT_EQ(blobs.count(), 2u);
    cv::Mat target(2, 4, CV_8UC1, cv::Scalar(7)); // one row less than the labels
    FillKeptBlobs(blobs, {false, true}, 200, target);
    const std::uint8_t expected[2][4] = {{7, 7, 7, 200}, {7, 7, 7, 200}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) EXPECT_EQ(target.at<std::uint8_t>(y, x), expected[y][x]) << x << "," << y;
    }
}

// Runs of every length from 1 to 20 pixels, one gap apart: each is filled exactly, no pixel beside it.
TEST(BlobFilling, RunsOfEveryLengthAreFilledExactly) {
    // Runs of 1 to 20 pixels, in a row with room after the last and in one that ends with it.
    for (int width : {240, 231}) {
        cv::Mat image = cv::Mat::zeros(2, width, CV_8UC1);
        int x = 1;
        for (int length = 1; length <= 20; ++length) {
            image(cv::Rect(x, length % 2, length, 1)).setTo(1);
            x += length + 1;
        }
        const BlobLabels blobs = LabelBlobs(image, Foreground::NonZero);
        ASSERT_EQ(blobs.count(), 20u);
        for (bool allKept : {false, true}) {
            cv::Mat target(image.size(), CV_8UC1, cv::Scalar(7));
            FillKeptBlobs(blobs, std::vector<bool>(20, true), 200, target, allKept);
            cv::Mat expected(image.size(), CV_8UC1, cv::Scalar(7));
            expected.setTo(200, image);
            EXPECT_EQ(cv::countNonZero(target != expected), 0) << "width " << width;
        }
    }
}

} // namespace
