// The blob table: every kept blob of a run, checked against OpenCV's 8-connected labelling
// of the analysed image, and the answers outside the table.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "FeatureVocabulary.h"
#include "ScratchDir.h"
#include "vellumor/BlobAnalysis.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned char kFixed = 0;      // autoThreshold argument: use the fixed threshold
constexpr unsigned char kThreshold = 100;
constexpr const char* kAreaAbove50 =
    "Operation=M_INCLUDE\nFeature=M_AREA\nCondition=M_GREATER\nCondLow=50\nCondHigh=M_NULL\n";
constexpr const char* kPlaceFeatures =
    "M_AREA\nM_BOX_X_MIN\nM_BOX_X_MAX\nM_BOX_Y_MIN\nM_BOX_Y_MAX\nM_CENTER_OF_GRAVITY_X\nM_CENTER_OF_GRAVITY_Y\n";

/* Every feature of the vocabulary, one per line. */
std::string AllFeatures() {
    std::string list;
    for (std::size_t i = 0; i < FeatureVocabulary::kFeatureCount; ++i) {
        list += std::string(FeatureVocabulary::Entries()[i].name) + "\n";
    }
    return list;
}

void Configure(BlobAnalysis& ba, const ScratchDir& dir, const std::string& features) {
    ba.SelectFeature(dir.write("features.txt", features).c_str());
    ba.Select(dir.write("rule.txt", kAreaAbove50).c_str());
}

void RunOnlyBlobs(BlobAnalysis& ba, const cv::Mat& image) {
    const cv::Mat dense = image.clone();
    ba.OnlyBlobAnalysis(dense.data, dense.cols, dense.rows, kFixed, kThreshold);
}

/* Bright shapes (grey 200) on grey 40: a ring with a hole, an L, two squares that touch only at
   a corner (one blob), a blob on the image border, and two blobs too small for the rule. */
cv::Mat Shapes() {
    cv::Mat image(80, 120, CV_8UC1, cv::Scalar(40));
    cv::rectangle(image, cv::Rect(70, 5, 20, 16), cv::Scalar(200), 3);  // ring
    image(cv::Rect(10, 10, 30, 4)).setTo(200);                        // L, bar
    image(cv::Rect(10, 14, 4, 20)).setTo(200);                        // L, leg
    image(cv::Rect(50, 40, 8, 8)).setTo(200);                         // corner-touching squares
    image(cv::Rect(58, 48, 8, 8)).setTo(200);
    image(cv::Rect(100, 60, 20, 20)).setTo(200);                      // on the border
    image(cv::Rect(20, 50, 5, 5)).setTo(200);                         // too small
    image.at<std::uint8_t>(70, 5) = 200;                              // too small
    return image;
}

/* Random bright rectangles of 2 to 14 pixels a side on a dark image with some noise. */
cv::Mat RandomShapes(unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> side(2, 14);
    std::uniform_int_distribution<int> x(0, 299);
    std::uniform_int_distribution<int> y(0, 199);
    std::uniform_int_distribution<int> grey(100, 255);
    cv::Mat image(200, 300, CV_8UC1, cv::Scalar(30));
    for (int i = 0; i < 250; ++i) {
        const cv::Rect r = cv::Rect(x(generator), y(generator), side(generator), side(generator)) &
                           cv::Rect(0, 0, image.cols, image.rows);
        image(r).setTo(grey(generator));
    }
    return image;
}

/* The analysed image of the last run, read back through SaveAnalysedImage. */
cv::Mat AnalysedImage(BlobAnalysis& ba) {
    fs::create_directories(ba.analyzedImgDir);
    ba.SaveAnalysedImage("analysed.bmp");
    return cv::imread((fs::path(ba.analyzedImgDir) / "analysed.bmp").string(), cv::IMREAD_GRAYSCALE);
}

/* One blob of OpenCV's labelling. */
struct ReferenceBlob {
    cv::Point first; // first pixel in raster order
    int area;
    cv::Rect box;
    cv::Point2d centre;
};

/* OpenCV's 8-connected blobs of an image, put in raster order of their first pixels. */
std::vector<ReferenceBlob> ReferenceBlobs(const cv::Mat& image) {
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(image, labels, stats, centroids, 8, CV_32S);
    std::vector<ReferenceBlob> blobs(static_cast<std::size_t>(std::max(0, n - 1)));
    std::vector<bool> seen(blobs.size(), false);
    for (int y = 0; y < labels.rows; ++y) {
        for (int x = 0; x < labels.cols; ++x) {
            const int label = labels.at<std::int32_t>(y, x);
            if (label == 0 || seen[label - 1]) continue;
            seen[label - 1] = true;
            blobs[label - 1].first = {x, y};
        }
    }
    for (int label = 1; label < n; ++label) {
        ReferenceBlob& b = blobs[label - 1];
        b.area = stats.at<std::int32_t>(label, cv::CC_STAT_AREA);
        b.box = cv::Rect(stats.at<std::int32_t>(label, cv::CC_STAT_LEFT), stats.at<std::int32_t>(label, cv::CC_STAT_TOP),
                         stats.at<std::int32_t>(label, cv::CC_STAT_WIDTH),
                         stats.at<std::int32_t>(label, cv::CC_STAT_HEIGHT));
        b.centre = {centroids.at<double>(label, 0), centroids.at<double>(label, 1)};
    }
    std::sort(blobs.begin(), blobs.end(), [](const ReferenceBlob& a, const ReferenceBlob& b) {
        return a.first.y != b.first.y ? a.first.y < b.first.y : a.first.x < b.first.x;
    });
    return blobs;
}

/* The table of the last run equals OpenCV's labelling of its analysed image, blob for blob. */
void ExpectTableMatchesOpenCv(BlobAnalysis& ba) {
    const std::vector<ReferenceBlob> reference = ReferenceBlobs(AnalysedImage(ba));
    ASSERT_EQ(ba.GetBlobCount(), static_cast<int>(reference.size()));
    for (int i = 0; i < ba.GetBlobCount(); ++i) {
        const ReferenceBlob& r = reference[static_cast<std::size_t>(i)];
        SCOPED_TRACE("blob " + std::to_string(i));
        EXPECT_EQ(ba.GetBlobFeatureValue(i, "M_AREA"), r.area);
        EXPECT_EQ(ba.GetBlobFeatureValue(i, "M_BOX_X_MIN"), r.box.x);
        EXPECT_EQ(ba.GetBlobFeatureValue(i, "M_BOX_Y_MIN"), r.box.y);
        EXPECT_EQ(ba.GetBlobFeatureValue(i, "M_BOX_X_MAX"), r.box.x + r.box.width - 1);
        EXPECT_EQ(ba.GetBlobFeatureValue(i, "M_BOX_Y_MAX"), r.box.y + r.box.height - 1);
        // Integer features are rounded to the nearest, halves away from zero.
        EXPECT_EQ(ba.GetBlobFeatureValue(i, "M_CENTER_OF_GRAVITY_X"), std::round(r.centre.x));
        EXPECT_EQ(ba.GetBlobFeatureValue(i, "M_CENTER_OF_GRAVITY_Y"), std::round(r.centre.y));
    }
}

} // namespace

TEST(BlobTable, EveryKeptBlobMatchesOpenCvsLabellingOfTheAnalysedImage) {
    ScratchDir dir;
    BlobAnalysis ba;
    Configure(ba, dir, kPlaceFeatures);
    RunOnlyBlobs(ba, Shapes());
    EXPECT_EQ(ba.GetBlobCount(), 4); // ring, L, the touching squares, the border blob
    ExpectTableMatchesOpenCv(ba);
}

TEST(BlobTable, ManyRandomBlobsMatchOpenCvWithAndWithoutComparison) {
    ScratchDir dir;
    BlobAnalysis ba;
    Configure(ba, dir, kPlaceFeatures);
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const cv::Mat image = RandomShapes(seed);
        RunOnlyBlobs(ba, image);
        EXPECT_GT(ba.GetBlobCount(), 20);
        ExpectTableMatchesOpenCv(ba);
        ba.Run(image.data, image.cols, image.rows, 0, 37.0, kFixed, 40);
        EXPECT_GT(ba.GetBlobCount(), 20);
        ExpectTableMatchesOpenCv(ba);
    }
}

TEST(BlobTable, BlobZeroAnswersExactlyWhatGetFeatureValueAnswersForEveryFeature) {
    ScratchDir dir;
    BlobAnalysis ba;
    Configure(ba, dir, AllFeatures());
    RunOnlyBlobs(ba, Shapes());
    ASSERT_GT(ba.GetBlobCount(), 1);
    for (std::size_t i = 0; i < FeatureVocabulary::kStoredFeatureCount; ++i) {
        const FeatureVocabulary::FeatureEntry& entry = FeatureVocabulary::Entries()[i];
        SCOPED_TRACE(entry.name);
        const float first = ba.GetBlobFeatureValue(0, entry.name);
        const float slot = ba.GetFeatureValue(entry.name);
        EXPECT_EQ(std::memcmp(&first, &slot, sizeof first), 0) << first << " against " << slot;
        for (int blob = 0; blob < ba.GetBlobCount(); ++blob) {
            const float v = ba.GetBlobFeatureValue(blob, entry.name);
            if (entry.intSlot != nullptr) {
                EXPECT_EQ(v, std::floor(v)) << "blob " << blob;
            }
        }
    }
}

TEST(BlobTable, AnswersZeroOutsideTheTableAndForNamesTheListDoesNotHold) {
    ScratchDir dir;
    BlobAnalysis ba;
    EXPECT_EQ(ba.GetBlobCount(), 0);
    EXPECT_EQ(ba.GetBlobFeatureValue(0, "M_AREA"), 0.0f);
    Configure(ba, dir, "M_AREA\nM_COMPACTNESS\n");
    RunOnlyBlobs(ba, Shapes());
    const int count = ba.GetBlobCount();
    ASSERT_EQ(count, 4);
    EXPECT_GT(ba.GetBlobFeatureValue(count - 1, "M_AREA"), 50.0f);
    EXPECT_GT(ba.GetBlobFeatureValue(count - 1, "M_COMPACTNESS"), 0.0f);
    struct Case {
        int blob;
        const char* name;
    };
    const Case zeroCases[] = {
        {-1, "M_AREA"}, {count, "M_AREA"}, {1 << 30, "M_AREA"}, {0, nullptr}, {0, ""}, {0, "m_area"},
        {0, "M_NOT_A_FEATURE"}, {0, "M_PERIMETER"}, // known but not listed
    };
    for (const Case& c : zeroCases) {
        EXPECT_EQ(ba.GetBlobFeatureValue(c.blob, c.name), 0.0f) << c.blob << " " << (c.name ? c.name : "null");
    }
}

TEST(BlobTable, RunKeepingNoneEmptiesTheTableAndKeepsTheSlots) {
    ScratchDir dir;
    BlobAnalysis ba;
    Configure(ba, dir, kPlaceFeatures);
    RunOnlyBlobs(ba, Shapes());
    ASSERT_EQ(ba.GetBlobCount(), 4);
    const float firstArea = ba.GetFeatureValue("M_AREA");
    RunOnlyBlobs(ba, cv::Mat(80, 120, CV_8UC1, cv::Scalar(40))); // nothing reaches the threshold
    EXPECT_EQ(ba.GetBlobCount(), 0);
    EXPECT_EQ(ba.GetBlobFeatureValue(0, "M_AREA"), 0.0f);
    EXPECT_EQ(ba.GetFeatureValue("M_AREA"), firstArea);
    ba.Run("missing.bmp", 0, 12.0, kFixed, kThreshold); // an unreadable file is a failed run, not an empty one
    EXPECT_EQ(ba.GetBlobCount(), -1);
}

TEST(BlobTable, AFeatureListChangedAfterTheRunDoesNotChangeItsTable) {
    ScratchDir dir;
    BlobAnalysis ba;
    Configure(ba, dir, "M_AREA\n");
    RunOnlyBlobs(ba, Shapes());
    const float area = ba.GetBlobFeatureValue(1, "M_AREA");
    ASSERT_GT(area, 0.0f);
    Configure(ba, dir, "M_PERIMETER\n");
    EXPECT_EQ(ba.GetBlobFeatureValue(1, "M_AREA"), area);
    EXPECT_EQ(ba.GetBlobFeatureValue(1, "M_PERIMETER"), 0.0f);
}
