// Defects from pieces (SetDefectGrouping and the defect answers) and the features measured on
// the original image (SIGNED_CONTRAST, ORIGINAL_*).
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "FeatureVocabulary.h"
#include "PeriodicPanels.h"
#include "ScratchDir.h"
#include "vellumor/BlobAnalysis.h"

namespace {

constexpr unsigned char kFixed = 0;
constexpr const char* kAnyArea =
    "Operation=M_INCLUDE\nFeature=M_AREA\nCondition=M_GREATER\nCondLow=0\nCondHigh=M_NULL\n";
constexpr const char* kOriginalFeatures =
    "M_AREA\nM_MEAN_PIXEL\nSIGNED_CONTRAST\nORIGINAL_MEAN_PIXEL\nORIGINAL_MIN_PIXEL\nORIGINAL_MAX_PIXEL\n"
    "ORIGINAL_SIGMA_PIXEL\nM_MIN_PIXEL\nM_MAX_PIXEL\nM_SIGMA_PIXEL\n";

std::string Features(std::size_t count) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i) list += std::string(FeatureVocabulary::Entries()[i].name) + "\n";
    return list;
}

void Configure(BlobAnalysis& ba, const ScratchDir& dir, const std::string& features) {
    ba.SelectFeature(dir.write("features.txt", features).c_str());
    ba.Select(dir.write("rule.txt", kAnyArea).c_str());
}

/* Columns of 100 and 140 that repeat every 16 pixels along X, with a 9 x 9 square 60 brighter
   at (20, 10) and one 60 darker at (70, 30). */
cv::Mat SquarePair() {
    cv::Mat image(60, 128, CV_8UC1);
    for (int x = 0; x < image.cols; ++x) image.col(x).setTo(x % 16 < 8 ? 100 : 140);
    image(cv::Rect(20, 10, 9, 9)) += 60;
    image(cv::Rect(70, 30, 9, 9)) -= 60;
    return image;
}

/* Float values of every blob of the last run for each listed name, compared bit for bit. */
std::vector<std::uint32_t> TableBits(BlobAnalysis& ba, std::size_t features) {
    std::vector<std::uint32_t> bits;
    for (int blob = 0; blob < ba.GetBlobCount(); ++blob) {
        for (std::size_t i = 0; i < features; ++i) {
            const float v = ba.GetBlobFeatureValue(blob, FeatureVocabulary::Entries()[i].name);
            std::uint32_t b = 0;
            std::memcpy(&b, &v, sizeof b);
            bits.push_back(b);
        }
    }
    return bits;
}

} // namespace

// ---- The original image ---------------------------------------------------

TEST(OriginalGrey, BrightAndDarkSquaresDifferBySignOnly) {
    ScratchDir dir;
    BlobAnalysis ba;
    Configure(ba, dir, kOriginalFeatures);
    const cv::Mat image = SquarePair();
    ba.Run(image.data, image.cols, image.rows, 0, 16.0, kFixed, 30);
    ASSERT_EQ(ba.GetBlobCount(), 2);
    for (int blob : {0, 1}) {
        EXPECT_EQ(ba.GetBlobFeatureValue(blob, "M_AREA"), 81.0f);
        EXPECT_EQ(ba.GetBlobFeatureValue(blob, "M_MEAN_PIXEL"), 60.0f);
    }
    EXPECT_EQ(ba.GetBlobFeatureValue(0, "SIGNED_CONTRAST"), 60.0f);
    EXPECT_EQ(ba.GetBlobFeatureValue(1, "SIGNED_CONTRAST"), -60.0f);
    // The bright square covers columns 20..28: 4 of 100 + 60 and 5 of 140 + 60.
    EXPECT_FLOAT_EQ(ba.GetBlobFeatureValue(0, "ORIGINAL_MEAN_PIXEL"), (4 * 160 + 5 * 200) / 9.0f);
    EXPECT_EQ(ba.GetBlobFeatureValue(0, "ORIGINAL_MIN_PIXEL"), 160.0f);
    EXPECT_EQ(ba.GetBlobFeatureValue(0, "ORIGINAL_MAX_PIXEL"), 200.0f);
    EXPECT_EQ(ba.GetBlobFeatureValue(1, "ORIGINAL_MIN_PIXEL"), 40.0f);
    EXPECT_EQ(ba.GetBlobFeatureValue(1, "ORIGINAL_MAX_PIXEL"), 80.0f);
    EXPECT_GT(ba.GetBlobFeatureValue(0, "ORIGINAL_SIGMA_PIXEL"), 19.0f);
    // The feature store is unchanged by the new names.
    EXPECT_EQ(ba.GetFeatureValue("SIGNED_CONTRAST"), 0.0f);
    EXPECT_EQ(ba.GetFeatureValue("M_AREA"), 81.0f);
}

TEST(OriginalGrey, SignHoldsForFractionalPitchesAlongBothAxesAndAtTheBorders) {
    struct Case {
        bool alongX;
        double pitch;
        int at; // position of the square's first pixel along the scan axis
    };
    for (const Case& c : {Case{true, 12.5, 40}, Case{false, 12.5, 40}, Case{true, 12.5, 2}, Case{false, 16.0, 84}}) {
        SCOPED_TRACE(std::string(c.alongX ? "X" : "Y") + " pitch " + std::to_string(c.pitch) + " at " +
                     std::to_string(c.at));
        periodic_panels::PanelSpec spec{96, 96, c.pitch, c.alongX, periodic_panels::Pattern::Grid, 0.8, 0.0, 0, 1};
        cv::Mat panel = periodic_panels::MakePanel(spec);
        for (int sign : {+1, -1}) {
            cv::Mat image = panel.clone();
            const cv::Rect square = c.alongX ? cv::Rect(c.at, 40, 6, 6) : cv::Rect(40, c.at, 6, 6);
            image(square).convertTo(image(square), CV_8U, 1.0, sign * 70.0);
            ScratchDir dir;
            BlobAnalysis ba;
            Configure(ba, dir, kOriginalFeatures);
            ba.Run(image.data, image.cols, image.rows, c.alongX ? 0 : 1, c.pitch, kFixed, 40);
            ASSERT_GE(ba.GetBlobCount(), 1);
            const float contrast = ba.GetBlobFeatureValue(0, "SIGNED_CONTRAST");
            EXPECT_GT(sign * contrast, 20.0f) << contrast;
        }
    }
}

TEST(OriginalGrey, WithoutComparisonTheOriginalIsTheImageAndTheContrastZero) {
    ScratchDir dir;
    BlobAnalysis ba;
    Configure(ba, dir, kOriginalFeatures);
    const cv::Mat image = SquarePair();
    ba.OnlyBlobAnalysis(image.data, image.cols, image.rows, kFixed, 150);
    ASSERT_GT(ba.GetBlobCount(), 0);
    for (int blob = 0; blob < ba.GetBlobCount(); ++blob) {
        EXPECT_EQ(ba.GetBlobFeatureValue(blob, "SIGNED_CONTRAST"), 0.0f);
        EXPECT_EQ(ba.GetBlobFeatureValue(blob, "ORIGINAL_MIN_PIXEL"), ba.GetBlobFeatureValue(blob, "M_MIN_PIXEL"));
        EXPECT_EQ(ba.GetBlobFeatureValue(blob, "ORIGINAL_MAX_PIXEL"), ba.GetBlobFeatureValue(blob, "M_MAX_PIXEL"));
        EXPECT_EQ(ba.GetBlobFeatureValue(blob, "ORIGINAL_SIGMA_PIXEL"), ba.GetBlobFeatureValue(blob, "M_SIGMA_PIXEL"));
    }
}

// Listing the new features makes the whole-pitch comparison go through its shifted copies; the
// 23 features must come out bit for bit as without them, for whole and fractional pitches.
TEST(OriginalGrey, ListingThemLeavesTheOtherFeaturesBitForBit) {
    const std::size_t stored = FeatureVocabulary::kStoredFeatureCount;
    for (double pitch : {16.0, 12.5}) {
        for (bool alongX : {true, false}) {
            SCOPED_TRACE(std::to_string(pitch) + (alongX ? " X" : " Y"));
            periodic_panels::PanelSpec spec{160, 120, pitch, alongX, periodic_panels::Pattern::Texture, 0.7, 2.0, 6, 7};
            const cv::Mat image = periodic_panels::MakePanel(spec);
            ScratchDir dir;
            BlobAnalysis plain;
            BlobAnalysis extended;
            Configure(plain, dir, Features(stored));
            Configure(extended, dir, Features(FeatureVocabulary::kFeatureCount));
            for (BlobAnalysis* ba : {&plain, &extended}) {
                ba->Run(image.data, image.cols, image.rows, alongX ? 0 : 1, pitch, kFixed, 12);
            }
            ASSERT_GT(plain.GetBlobCount(), 1);
            EXPECT_EQ(TableBits(plain, stored), TableBits(extended, stored));
            EXPECT_EQ(std::memcmp(plain.histogram, extended.histogram, sizeof plain.histogram), 0);
        }
    }
}

// ---- Defects from pieces ----------------------------------------------------

namespace {

/* On grey 20: a row of three 4 x 4 squares with gaps of 3 (the middle one with no hole, the
   others solid), a ring of 7 x 7 with a hole, 3 pixels right of the row's end; a pair of squares
   offset diagonally by a gap of 3 along both axes; a single square far from all. Grey of the
   pieces 200 + their column, so sums differ. */
cv::Mat Pieces(bool bridged) {
    cv::Mat image(70, 120, CV_8UC1, cv::Scalar(20));
    auto paint = [&](cv::Rect r) {
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x) image.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(150 + x);
    };
    paint({5, 5, 4, 4});
    paint({12, 5, 4, 4});
    paint({19, 5, 4, 4});
    if (bridged) {
        paint({9, 5, 3, 4});
        paint({16, 5, 3, 4});
    }
    paint({40, 30, 4, 4});       // diagonal pair: pixel centres (43, 33) and (47, 37), gap 3 both ways
    paint({47, 37, 4, 4});
    paint({90, 50, 5, 5});       // alone
    return image;
}

struct Defect {
    float area, pieces, boxXMin, boxXMax, sumPixel;
};

} // namespace

TEST(DefectGrouping, DistanceDecidesWhichPiecesFormOneDefect) {
    struct Case {
        double distance;
        std::vector<int> pieces; // per defect, in the order of their first pixels
    };
    // The row's gaps are 3 pixels; the diagonal pair's nearest pixel centres lie sqrt(32) apart,
    // which a gap of sqrt(32) - 1 = 4.66 reaches.
    const Case cases[] = {
        {0.0, {1, 1, 1, 1, 1, 1}}, {2.9, {1, 1, 1, 1, 1, 1}}, {3.0, {3, 1, 1, 1}},
        {4.6, {3, 1, 1, 1}},       {4.7, {3, 2, 1}},          {1e9, {6}},
        {-1.0, {1, 1, 1, 1, 1, 1}},
    };
    const cv::Mat image = Pieces(false);
    for (const Case& c : cases) {
        SCOPED_TRACE("distance " + std::to_string(c.distance));
        ScratchDir dir;
        BlobAnalysis ba;
        Configure(ba, dir, "M_AREA\n");
        ba.SetDefectGrouping(c.distance);
        ba.OnlyBlobAnalysis(image.data, image.cols, image.rows, kFixed, 100);
        ASSERT_EQ(ba.GetBlobCount(), 6);
        ASSERT_EQ(ba.GetDefectCount(), static_cast<int>(c.pieces.size()));
        std::vector<int> pieces;
        int blobs = 0;
        for (int d = 0; d < ba.GetDefectCount(); ++d) {
            pieces.push_back(ba.GetDefectBlobCount(d));
            blobs += pieces.back();
        }
        EXPECT_EQ(pieces, c.pieces);
        EXPECT_EQ(blobs, 6);
        float area = 0.0f;
        for (int d = 0; d < ba.GetDefectCount(); ++d) area += ba.GetDefectFeatureValue(d, "M_AREA");
        EXPECT_EQ(area, 16.0f * 5 + 25.0f);
        EXPECT_EQ(ba.GetDefectOfBlob(0), 0);
        EXPECT_EQ(ba.GetDefectOfBlob(6), -1);
        EXPECT_EQ(ba.GetDefectBlobCount(ba.GetDefectCount()), 0);
    }
}

// A defect is one blob made of its pieces: where bridging the gaps adds pixels only inside the
// pieces' convex hull, the hull features and the box equal those of the bridged blob; area, sums,
// perimeter, runs and holes are the pieces' sums; a defect of one piece is its blob.
TEST(DefectGrouping, ADefectMeasuresAsTheUnionOfItsPieces) {
    ScratchDir dir;
    BlobAnalysis grouped;
    BlobAnalysis bridged;
    BlobAnalysis pieces;
    for (BlobAnalysis* ba : {&grouped, &bridged, &pieces}) Configure(*ba, dir, Features(FeatureVocabulary::kFeatureCount));
    grouped.SetDefectGrouping(3.0);
    const cv::Mat image = Pieces(false);
    const cv::Mat joined = Pieces(true);
    grouped.OnlyBlobAnalysis(image.data, image.cols, image.rows, kFixed, 100);
    pieces.OnlyBlobAnalysis(image.data, image.cols, image.rows, kFixed, 100);
    bridged.OnlyBlobAnalysis(joined.data, joined.cols, joined.rows, kFixed, 100);
    ASSERT_EQ(grouped.GetDefectCount(), 4);
    ASSERT_EQ(grouped.GetDefectBlobCount(0), 3);
    for (const char* name : {"M_BOX_X_MIN", "M_BOX_X_MAX", "M_BOX_Y_MIN", "M_BOX_Y_MAX", "M_FERET_MAX_DIAMETER",
                             "M_FERET_MIN_DIAMETER", "M_FERET_MEAN_DIAMETER", "M_CONVEX_PERIMETER",
                             "M_FERET_ELONGATION", "M_CENTER_OF_GRAVITY_Y"}) {
        EXPECT_EQ(grouped.GetDefectFeatureValue(0, name), bridged.GetBlobFeatureValue(0, name)) << name;
    }
    for (const char* name : {"M_AREA", "M_SUM_PIXEL", "M_SUM_PIXEL_SQUARED", "M_PERIMETER", "M_NUMBER_OF_RUNS",
                             "M_NUMBER_OF_HOLES"}) {
        float sum = 0.0f;
        for (int blob = 0; blob < 3; ++blob) sum += pieces.GetBlobFeatureValue(blob, name);
        EXPECT_EQ(grouped.GetDefectFeatureValue(0, name), sum) << name;
    }
    EXPECT_EQ(grouped.GetDefectFeatureValue(0, "M_NUMBER_OF_HOLES"), 0.0f);
    EXPECT_EQ(grouped.GetDefectFeatureValue(0, "M_MIN_PIXEL"), 155.0f);
    EXPECT_EQ(grouped.GetDefectFeatureValue(0, "M_MAX_PIXEL"), 172.0f);
    // The centre of gravity of all 48 pixels: columns 5..8, 12..15, 19..22 give a mean x of 13.5.
    EXPECT_EQ(grouped.GetDefectFeatureValue(0, "M_CENTER_OF_GRAVITY_X"), 14.0f); // rounded to whole
    // The lone square (blob 5) is defect 3, with every feature of its blob.
    for (std::size_t i = 0; i < FeatureVocabulary::kFeatureCount; ++i) {
        const char* name = FeatureVocabulary::Entries()[i].name;
        EXPECT_EQ(grouped.GetDefectFeatureValue(3, name), pieces.GetBlobFeatureValue(5, name)) << name;
    }
    // The blob table is untouched by grouping.
    EXPECT_EQ(grouped.GetBlobCount(), 6);
    EXPECT_EQ(grouped.GetBlobFeatureValue(1, "M_AREA"), 16.0f);
}

TEST(DefectGrouping, HolesOfThePiecesAddUp) {
    cv::Mat image(40, 60, CV_8UC1, cv::Scalar(0));
    cv::rectangle(image, cv::Rect(5, 5, 7, 7), cv::Scalar(200), 1);   // ring: one hole
    cv::rectangle(image, cv::Rect(14, 5, 7, 7), cv::Scalar(200), 1);  // ring: one hole, gap 2
    image(cv::Rect(23, 5, 3, 3)).setTo(200);                           // solid, gap 2
    ScratchDir dir;
    BlobAnalysis ba;
    Configure(ba, dir, "M_NUMBER_OF_HOLES\nM_AREA\n");
    ba.SetDefectGrouping(2.0);
    ba.OnlyBlobAnalysis(image.data, image.cols, image.rows, kFixed, 100);
    ASSERT_EQ(ba.GetBlobCount(), 3);
    ASSERT_EQ(ba.GetDefectCount(), 1);
    EXPECT_EQ(ba.GetDefectFeatureValue(0, "M_NUMBER_OF_HOLES"), 2.0f);
}

TEST(DefectGrouping, NoBlobGivesNoDefectAndAnswersZero) {
    ScratchDir dir;
    BlobAnalysis ba;
    EXPECT_EQ(ba.GetDefectCount(), 0);
    Configure(ba, dir, "M_AREA\n");
    ba.SetDefectGrouping(5.0);
    const cv::Mat image(30, 30, CV_8UC1, cv::Scalar(10));
    ba.OnlyBlobAnalysis(image.data, image.cols, image.rows, kFixed, 100);
    EXPECT_EQ(ba.GetDefectCount(), 0);
    EXPECT_EQ(ba.GetDefectFeatureValue(0, "M_AREA"), 0.0f);
    EXPECT_EQ(ba.GetDefectBlobCount(0), 0);
}
