// The analysis run end to end, the feature answers, the analysed image export and the
// image list file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "FeatureVocabulary.h"
#include "FileSizeLimit.h"
#include "ImagingLibrary.h"
#include "ScratchDir.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/Results.h"

namespace IL = ImagingLibrary;
namespace fs = std::filesystem;

namespace {

constexpr const char* kAreaAbove50 =
    "Operation=M_INCLUDE\nFeature=M_AREA\nCondition=M_GREATER\nCondLow=50\nCondHigh=M_NULL\n";
constexpr const char* kPlaceFeatures =
    "M_AREA\nM_BOX_X_MIN\nM_BOX_X_MAX\nM_BOX_Y_MIN\nM_BOX_Y_MAX\n"
    "M_CENTER_OF_GRAVITY_X\nM_CENTER_OF_GRAVITY_Y\nM_MEAN_PIXEL\nM_SIGMA_PIXEL\n";
const char* const kPlaceFeatureNames[] = {"M_AREA", "M_BOX_X_MIN", "M_BOX_X_MAX", "M_BOX_Y_MIN", "M_BOX_Y_MAX",
                                          "M_CENTER_OF_GRAVITY_X", "M_CENTER_OF_GRAVITY_Y", "M_MEAN_PIXEL",
                                          "M_SIGMA_PIXEL"};

constexpr unsigned char kFixed = 0;     // autoThreshold argument: use the fixed threshold
constexpr unsigned char kDefectThreshold = 70;

/* Pixels that a run takes from memory: width x height bytes, nothing more. */
struct Pixels {
    int width;
    int height;
    std::vector<unsigned char> bytes;
};

Pixels FromMat(const cv::Mat& image) {
    Pixels p{image.cols, image.rows, std::vector<unsigned char>(image.total())};
    std::copy(image.datastart, image.dataend, p.bytes.begin());
    return p;
}

/* Length of [a, a + 1) within [b0, b1). */
double Overlap(double a, double b0, double b1) {
    return std::max(0.0, std::min(a + 1.0, b1) - std::max(a, b0));
}

/* Share of pixel index i covered by cells of side 8 that start at 2 + k * pitch. */
double CellCover(int i, double pitch) {
    double cover = 0.0;
    for (int k = 0; 2.0 + k * pitch < i + 1.0; ++k) {
        cover += Overlap(i, 2.0 + k * pitch, 2.0 + k * pitch + 8.0);
    }
    return cover;
}

/* Bright square cells of side 8 (grey 140) on a dark background (grey 40), repeating with the
   given pitch along X and 12 along Y, drawn by area coverage, with noise of +-2 from a fixed seed. */
cv::Mat CellPattern(int width, int height, double pitchX) {
    std::mt19937 generator(2024);
    std::uniform_int_distribution<int> noise(-2, 2);
    cv::Mat image(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double level = 40.0 + 100.0 * CellCover(x, pitchX) * CellCover(y, 12.0) + noise(generator);
            image.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(std::lround(level));
        }
    }
    return image;
}

/* A too bright 9 x 9 patch over one cell and its gaps: area 81, centre at a whole pixel. */
const cv::Rect kDefect(61, 25, 9, 9);
/* The top-left cell, the first blob in raster order of the pattern itself. */
const cv::Rect kFirstCell(2, 2, 8, 8);

struct PatternCase {
    const char* name;
    int direction;  // the Run argument: 0 compares along X, any other along Y
    double pitch;
};

const PatternCase kPatterns[] = {
    {"along X, pitch 12", 0, 12.0},
    {"along X, pitch 12.5", 0, 12.5},
    {"along Y, pitch 12", 1, 12.0},
    {"along Y, pitch 12.5", 1, 12.5},
};

cv::Rect Transposed(const cv::Rect& r) {
    return cv::Rect(r.y, r.x, r.height, r.width);
}

/* The test image of a case: the pattern with the defect, turned for a comparison along Y. */
cv::Mat DefectImage(const PatternCase& c) {
    cv::Mat image = CellPattern(150, 60, c.pitch);
    image(kDefect).setTo(250);
    return c.direction == 0 ? image : cv::Mat(image.t());
}

cv::Rect Oriented(const PatternCase& c, const cv::Rect& r) {
    return c.direction == 0 ? r : Transposed(r);
}

/* Writes the feature list and the rule into the directory and reads them into the object. */
void Configure(BlobAnalysis& ba, const ScratchDir& dir, const std::string& features,
               const std::string& rule = kAreaAbove50) {
    ba.SelectFeature(dir.write("features.txt", features).c_str());
    ba.Select(dir.write("rule.txt", rule).c_str());
}

/* The analysed image of the last run, read back through SaveAnalysedImage. */
cv::Mat AnalysedImage(BlobAnalysis& ba, const std::string& name = "analysed.bmp") {
    fs::create_directories(ba.analyzedImgDir);
    ba.SaveAnalysedImage(name.c_str());
    return cv::imread((fs::path(ba.analyzedImgDir) / name).string(), cv::IMREAD_GRAYSCALE);
}

std::vector<float> PlaceFeatures(BlobAnalysis& ba) {
    std::vector<float> values;
    for (const char* name : kPlaceFeatureNames) {
        values.push_back(ba.GetFeatureValue(name));
    }
    return values;
}

void ExpectBox(BlobAnalysis& ba, const cv::Rect& box) {
    EXPECT_EQ(ba.GetFeatureValue("M_AREA"), box.area());
    EXPECT_EQ(ba.GetFeatureValue("M_BOX_X_MIN"), box.x);
    EXPECT_EQ(ba.GetFeatureValue("M_BOX_X_MAX"), box.x + box.width - 1);
    EXPECT_EQ(ba.GetFeatureValue("M_BOX_Y_MIN"), box.y);
    EXPECT_EQ(ba.GetFeatureValue("M_BOX_Y_MAX"), box.y + box.height - 1);
}

/* One entry per feature slot: the vocabulary, which rules_test checks against its rows written out by hand. */
constexpr const auto& kSlots = FeatureVocabulary::kEntries;

/* Gives every slot a distinct value: slot i holds 1000 + i (int) or 0.25 + i (float). */
void FillSlots(BlobAnalysis& ba) {
    for (std::size_t i = 0; i < FeatureVocabulary::kStoredFeatureCount; ++i) {
        if (kSlots[i].intSlot != nullptr) {
            ba.*kSlots[i].intSlot = static_cast<std::int32_t>(1000 + i);
        } else {
            ba.*kSlots[i].floatSlot = 0.25f + static_cast<float>(i);
        }
    }
}

float ValueInSlot(const BlobAnalysis& ba, const FeatureVocabulary::FeatureEntry& slot) {
    return slot.intSlot != nullptr ? static_cast<float>(ba.*slot.intSlot) : ba.*slot.floatSlot;
}

void ExpectSlotsFilled(const BlobAnalysis& ba) {
    for (std::size_t i = 0; i < FeatureVocabulary::kStoredFeatureCount; ++i) {
        const float expected = kSlots[i].intSlot != nullptr ? 1000.0f + i : 0.25f + i;
        EXPECT_EQ(ValueInSlot(ba, kSlots[i]), expected) << kSlots[i].name;
    }
}

/* A dark 40 x 30 image with one bright rectangle: x 10..29, y 5..14. */
cv::Mat OneRectangle() {
    cv::Mat image(30, 40, CV_8UC1, cv::Scalar(40));
    image(cv::Rect(10, 5, 20, 10)).setTo(200);
    return image;
}

void RunOnlyBlobs(BlobAnalysis& ba, const cv::Mat& image, unsigned char threshold) {
    const Pixels p = FromMat(image);
    ba.OnlyBlobAnalysis(p.bytes.data(), p.width, p.height, kFixed, threshold);
}

} // namespace

TEST(AnalysisRun, ReportsTheDefectAtItsPlaceWithoutAGhostOnePitchBeside) {
    ScratchDir dir;
    for (const PatternCase& c : kPatterns) {
        SCOPED_TRACE(c.name);
        BlobAnalysis ba;
        Configure(ba, dir, kPlaceFeatures);
        const Pixels p = FromMat(DefectImage(c));
        ba.Run(p.bytes.data(), p.width, p.height, c.direction, c.pitch, kFixed, kDefectThreshold);

        const cv::Rect defect = Oriented(c, kDefect);
        ExpectBox(ba, defect);
        EXPECT_EQ(ba.GetFeatureValue("M_CENTER_OF_GRAVITY_X"), defect.x + 4);
        EXPECT_EQ(ba.GetFeatureValue("M_CENTER_OF_GRAVITY_Y"), defect.y + 4);
        // Grey features are measured on the difference image: 250 against the undamaged pattern.
        const double undamaged = cv::mean(CellPattern(150, 60, c.pitch)(kDefect))[0];
        EXPECT_NEAR(ba.GetFeatureValue("M_MEAN_PIXEL"), 250.0 - undamaged, 3.0);
        // The analysed image holds the defect and nothing else.
        const cv::Mat analysed = AnalysedImage(ba);
        ASSERT_FALSE(analysed.empty());
        EXPECT_EQ(cv::countNonZero(analysed), defect.area());
        EXPECT_EQ(cv::boundingRect(analysed), defect);
    }
}

TEST(AnalysisRun, OnlyBlobAnalysisReportsThePatternItselfFirstCellFirst) {
    ScratchDir dir;
    for (const PatternCase& c : kPatterns) {
        SCOPED_TRACE(c.name);
        BlobAnalysis ba;
        Configure(ba, dir, kPlaceFeatures);
        RunOnlyBlobs(ba, DefectImage(c), kDefectThreshold);
        ExpectBox(ba, Oriented(c, kFirstCell));
        EXPECT_NEAR(ba.GetFeatureValue("M_MEAN_PIXEL"), 140.0, 2.0); // the cell's own grey level
        // Every cell is a blob of the analysed image, not just the defect.
        EXPECT_GT(cv::countNonZero(AnalysedImage(ba)), 20 * kFirstCell.area());
    }
}

TEST(AnalysisRun, FileVariantsGiveTheFeaturesOfTheMemoryVariants) {
    ScratchDir dir;
    const PatternCase& c = kPatterns[1];
    const cv::Mat image = DefectImage(c);
    const Pixels p = FromMat(image);
    BlobAnalysis memory;
    Configure(memory, dir, kPlaceFeatures);
    memory.Run(p.bytes.data(), p.width, p.height, c.direction, c.pitch, kFixed, kDefectThreshold);
    const std::vector<float> compared = PlaceFeatures(memory);
    memory.OnlyBlobAnalysis(p.bytes.data(), p.width, p.height, kFixed, kDefectThreshold);
    const std::vector<float> asGiven = PlaceFeatures(memory);
    ASSERT_NE(compared, asGiven);

    for (const char* file : {"pattern.bmp", "pattern.png"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(cv::imwrite(file, image));
        BlobAnalysis ba;
        Configure(ba, dir, kPlaceFeatures);
        ba.Run(file, c.direction, c.pitch, kFixed, kDefectThreshold);
        EXPECT_EQ(PlaceFeatures(ba), compared);
        EXPECT_EQ(ba.imageSizeX, image.cols);
        EXPECT_EQ(ba.imageSizeY, image.rows);
        ba.OnlyBlobAnalysis(file, kFixed, kDefectThreshold);
        EXPECT_EQ(PlaceFeatures(ba), asGiven);
    }
}

TEST(AnalysisRun, HistogramCountsTheImageAsGivenOrItsDifferenceImage) {
    ScratchDir dir;
    BlobAnalysis ba;
    Configure(ba, dir, "M_AREA\n");
    RunOnlyBlobs(ba, OneRectangle(), 100);
    EXPECT_EQ(ba.histogram[40], 1200 - 200);
    EXPECT_EQ(ba.histogram[200], 200);
    EXPECT_EQ(ba.threshold, 100);
    // The cells repeat with pitch 12 along X, so only the noise of +-2 per pixel differs.
    const Pixels p = FromMat(CellPattern(36, 24, 12.0));
    ba.Run(p.bytes.data(), p.width, p.height, 0, 12.0, kFixed, 100);
    std::int32_t small = 0;
    for (int level = 0; level <= 4; ++level) {
        small += ba.histogram[level];
    }
    EXPECT_EQ(small, 36 * 24);
}

TEST(AnalysisRun, PitchOutsideOneToAThirdAnalysesADifferenceImageOfZero) {
    ScratchDir dir;
    const double pitches[] = {0.0, 0.5, -12.0, 51.0, 1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()};
    const PatternCase along{"along X", 0, 12.0};
    const Pixels p = FromMat(DefectImage(along)); // 150 wide: whole pitches up to 50 compare
    for (double pitch : pitches) {
        SCOPED_TRACE(pitch);
        BlobAnalysis ba;
        Configure(ba, dir, kPlaceFeatures);
        FillSlots(ba);
        ba.Run(p.bytes.data(), p.width, p.height, 0, pitch, kFixed, kDefectThreshold);
        EXPECT_EQ(ba.histogram[0], p.width * p.height);
        ExpectSlotsFilled(ba); // no blob at all
        EXPECT_EQ(cv::countNonZero(AnalysedImage(ba)), 0);
    }
}

TEST(AnalysisRun, DirectionZeroSetsPitchXAndAnyOtherPitchY) {
    ScratchDir dir;
    BlobAnalysis ba;
    Configure(ba, dir, "M_AREA\n");
    const Pixels p = FromMat(OneRectangle());
    ba.pitchY = 7.0;
    ba.Run(p.bytes.data(), p.width, p.height, 0, 12.5, kFixed, 100);
    EXPECT_EQ(ba.scanDirection, 1);
    EXPECT_EQ(ba.pitchX, 12.5);
    EXPECT_EQ(ba.pitchY, 7.0);
    ba.Run(p.bytes.data(), p.width, p.height, 3, 9.0, kFixed, 100);
    EXPECT_EQ(ba.scanDirection, 2);
    EXPECT_EQ(ba.pitchX, 12.5);
    EXPECT_EQ(ba.pitchY, 9.0);
    ba.OnlyBlobAnalysis(p.bytes.data(), p.width, p.height, kFixed, 100);
    EXPECT_EQ(ba.scanDirection, 2);
    EXPECT_EQ(ba.pitchX, 12.5);
    EXPECT_EQ(ba.pitchY, 9.0);
}

TEST(AnalysisRun, NullOrEmptyMemoryImageChangesNothing) {
    ScratchDir dir;
    BlobAnalysis ba;
    Configure(ba, dir, kPlaceFeatures);
    RunOnlyBlobs(ba, OneRectangle(), 100);
    FillSlots(ba);
    const ImagingId analysed = ba.analysedImage;
    const std::size_t images = IL::LiveObjectCount(IL::ObjectKind::Image);
    const unsigned char byte[1] = {200};
    struct Case {
        const unsigned char* pixels;
        int width;
        int height;
    };
    const Case cases[] = {{nullptr, 640, 480}, {byte, 0, 1}, {byte, 1, 0}, {byte, -1, 1}, {byte, 1, -5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        ba.Run(c.pixels, c.width, c.height, 0, 5.0, kFixed, 100);
        ba.OnlyBlobAnalysis(c.pixels, c.width, c.height, kFixed, 100);
        ExpectSlotsFilled(ba);
        EXPECT_EQ(ba.scanDirection, 0);
        EXPECT_EQ(ba.pitchX, 0.0);
        EXPECT_EQ(ba.imageSizeX, 40);
        EXPECT_EQ(ba.imageSizeY, 30);
        EXPECT_EQ(ba.analysedImage, analysed);
        EXPECT_EQ(IL::LiveObjectCount(IL::ObjectKind::Image), images);
    }
}

TEST(AnalysisRun, TwoRunsLeaveExactlyOneAnalysedImage) {
    ScratchDir dir;
    const std::size_t before = IL::LiveObjectCount(IL::ObjectKind::Image);
    {
        BlobAnalysis ba;
        Configure(ba, dir, kPlaceFeatures);
        const Pixels p = FromMat(DefectImage(kPatterns[0]));
        ba.Run(p.bytes.data(), p.width, p.height, 0, 12.0, kFixed, kDefectThreshold);
        ba.OnlyBlobAnalysis(p.bytes.data(), p.width, p.height, kFixed, kDefectThreshold);
        ba.Run(p.bytes.data(), p.width, p.height, 0, 12.0, kFixed, kDefectThreshold);
        EXPECT_EQ(IL::LiveObjectCount(IL::ObjectKind::Image), before + 1);
        EXPECT_EQ(IL::LiveObjectCount(IL::ObjectKind::BlobResult), 0u);
        EXPECT_EQ(IL::LiveObjectCount(IL::ObjectKind::BlobFeatureList), 0u);
        EXPECT_EQ(IL::LiveObjectCount(IL::ObjectKind::HistogramResult), 0u);
    }
    EXPECT_EQ(IL::LiveObjectCount(IL::ObjectKind::Image), before);
}

TEST(AnalysisRun, UnreadableFileRunsThroughAndLeavesNoImage) {
    ScratchDir dir;
    const std::size_t before = IL::LiveObjectCount(IL::ObjectKind::Image);
    BlobAnalysis ba;
    Configure(ba, dir, kPlaceFeatures);
    RunOnlyBlobs(ba, OneRectangle(), 100);
    FillSlots(ba);
    ba.Run("missing.bmp", 0, 12.0, kFixed, 100);
    ba.OnlyBlobAnalysis(nullptr, kFixed, 100);
    EXPECT_EQ(ba.imageSizeX, 0);
    EXPECT_EQ(ba.imageSizeY, 0);
    EXPECT_EQ(ba.analysedImage, 0); // the earlier one is freed, no new one could be made
    ExpectSlotsFilled(ba);
    EXPECT_EQ(IL::LiveObjectCount(IL::ObjectKind::Image), before);
    fs::create_directory("AnalyzedImage");
    ba.SaveAnalysedImage("none.bmp");
    EXPECT_TRUE(fs::is_empty("AnalyzedImage"));
}

// One limit for both sources: a memory image or a file beyond it reads as an unreadable file,
// where it once ran into the memory the run's images need.
TEST(AnalysisRun, ImageBeyondThePixelLimitRunsAsAnUnreadableFile) {
    ScratchDir dir;
    const std::size_t before = IL::LiveObjectCount(IL::ObjectKind::Image);
    BlobAnalysis ba;
    Configure(ba, dir, kPlaceFeatures);
    const cv::Mat rectangle = OneRectangle();
    const Pixels p = FromMat(rectangle);
    cv::imwrite("rectangle.png", rectangle);
    const std::uint64_t pixels = static_cast<std::uint64_t>(p.width) * p.height;
    for (const std::uint64_t limit : {pixels - 1, std::uint64_t{1}}) {
        SCOPED_TRACE(limit);
        RunOnlyBlobs(ba, rectangle, 100);
        FillSlots(ba);
        vellumor::SetMaxImagePixels(limit);
        ba.Run(p.bytes.data(), p.width, p.height, 0, 5.0, kFixed, 100);
        EXPECT_EQ(ba.imageSizeX, 0);
        EXPECT_EQ(ba.analysedImage, 0);
        ba.OnlyBlobAnalysis("rectangle.png", kFixed, 100);
        EXPECT_EQ(ba.imageSizeX, 0);
        EXPECT_EQ(ba.imageSizeY, 0);
        EXPECT_EQ(ba.analysedImage, 0);
        ExpectSlotsFilled(ba);
        EXPECT_EQ(IL::LiveObjectCount(IL::ObjectKind::Image), before);
        vellumor::SetMaxImagePixels(0);
    }
    // Within a raised limit, a memory image whose run needs more memory than any machine has is
    // refused before a byte of it is read (the buffer here holds one row only).
    vellumor::SetMaxImagePixels(std::uint64_t{1} << 62);
    const std::vector<unsigned char> row(1 << 20, 200);
    ba.OnlyBlobAnalysis(row.data(), 1 << 20, 1 << 20, kFixed, 100);
    EXPECT_EQ(ba.imageSizeX, 0);
    EXPECT_EQ(ba.analysedImage, 0);
    ExpectSlotsFilled(ba);
    // At the limit both run again.
    vellumor::SetMaxImagePixels(pixels);
    ba.OnlyBlobAnalysis(p.bytes.data(), p.width, p.height, kFixed, 100);
    EXPECT_EQ(ba.imageSizeX, p.width);
    ba.OnlyBlobAnalysis("rectangle.png", kFixed, 100);
    EXPECT_EQ(ba.imageSizeY, p.height);
    vellumor::SetMaxImagePixels(0);
}

TEST(AnalysisRun, NoBlobKeepsEverySlot) {
    ScratchDir dir;
    BlobAnalysis ba;
    Configure(ba, dir, kPlaceFeatures);
    FillSlots(ba);
    RunOnlyBlobs(ba, OneRectangle(), 255); // nothing reaches 255
    ExpectSlotsFilled(ba);
}

TEST(FeatureValue, EachNameAnswersItsOwnSlot) {
    BlobAnalysis ba;
    FillSlots(ba);
    for (std::size_t i = 0; i < FeatureVocabulary::kStoredFeatureCount; ++i) {
        const float expected = kSlots[i].intSlot != nullptr ? 1000.0f + i : 0.25f + i;
        EXPECT_EQ(ba.GetFeatureValue(kSlots[i].name), expected) << kSlots[i].name;
    }
}

TEST(FeatureValue, UnknownLowerCaseOrNullNameAnswersZero) {
    BlobAnalysis ba;
    FillSlots(ba);
    for (const char* name : {"m_area", "M_Area", "M_AREA ", "AREA", "", "M_NUMBER_OF_RUNS_"}) {
        EXPECT_EQ(ba.GetFeatureValue(name), 0.0f) << '"' << name << '"';
    }
    EXPECT_EQ(ba.GetFeatureValue(nullptr), 0.0f);
}

TEST(FeatureValue, BoxYMaxAndBoxXMaxAreRetrievedIntoTheirOwnSlots) {
    ScratchDir dir;
    BlobAnalysis ba;
    Configure(ba, dir, "M_BOX_Y_MAX\nM_BOX_X_MAX\n");
    RunOnlyBlobs(ba, OneRectangle(), 100);
    EXPECT_EQ(ba.blobBoxYMax, 14);
    EXPECT_EQ(ba.blobBoxXMax, 29);
    EXPECT_EQ(ba.GetFeatureValue("M_BOX_Y_MAX"), 14.0f);
    EXPECT_EQ(ba.GetFeatureValue("M_BOX_X_MAX"), 29.0f);
}

TEST(FeatureValue, UnlistedFeaturesKeepTheirSlotsAndATwiceListedOneIsRetrieved) {
    ScratchDir dir;
    BlobAnalysis ba;
    Configure(ba, dir, "M_AREA\nM_COMPACTNESS\nM_AREA\nM_NOT_A_FEATURE\n");
    FillSlots(ba);
    const float filledCompactness = ba.blobCompactness;
    RunOnlyBlobs(ba, OneRectangle(), 100);
    EXPECT_EQ(ba.GetFeatureValue("M_AREA"), 200.0f);
    // Perimeter 60 of a 20 x 10 rectangle: 60^2 / (4 pi 200), retrieved as a float.
    EXPECT_NEAR(ba.GetFeatureValue("M_COMPACTNESS"), 1.4324f, 1e-3f);
    // Put the two listed slots back: every other slot must still hold its filled value.
    ba.blobArea = 1000;
    ba.blobCompactness = filledCompactness;
    ExpectSlotsFilled(ba);
}

TEST(FeatureValue, EmptyFeatureListChangesNoSlot) {
    ScratchDir dir;
    BlobAnalysis ba;
    Configure(ba, dir, "");
    FillSlots(ba);
    RunOnlyBlobs(ba, OneRectangle(), 100);
    const Pixels p = FromMat(DefectImage(kPatterns[0]));
    ba.Run(p.bytes.data(), p.width, p.height, 0, 12.0, kFixed, kDefectThreshold);
    ExpectSlotsFilled(ba);
}

TEST(SaveAnalysedImage, WritesIntoTheFolderAndTakesTheNameLiterally) {
    ScratchDir dir;
    fs::create_directory("AnalyzedImage");
    BlobAnalysis ba;
    Configure(ba, dir, "M_AREA\n");
    RunOnlyBlobs(ba, OneRectangle(), 100);
    ba.SaveAnalysedImage("part1.bmp");
    // A "\\" in the name is a character of it: "..\\victim.bmp" stays in the folder.
    dir.write("victim.bmp", "input");
    ba.SaveAnalysedImage("..\\victim.bmp");
    EXPECT_EQ(ScratchDir::read("victim.bmp"), "input");
    EXPECT_TRUE(fs::is_regular_file("AnalyzedImage/..\\victim.bmp"));
    ASSERT_TRUE(fs::exists("AnalyzedImage/part1.bmp"));
    const cv::Mat saved = cv::imread("AnalyzedImage/part1.bmp", cv::IMREAD_GRAYSCALE);
    ASSERT_EQ(saved.size(), cv::Size(40, 30));
    EXPECT_EQ(cv::countNonZero(saved), 200);
    EXPECT_EQ(cv::boundingRect(saved), cv::Rect(10, 5, 20, 10));
}

// On a full disk the export replaced the old image with a truncated BMP: now the old one stays,
// and neither a half-written file nor a temporary one is left.
TEST(SaveAnalysedImage, FullDiskLeavesTheOldImageWhole) {
    ScratchDir dir;
    fs::create_directory("AnalyzedImage");
    BlobAnalysis ba;
    Configure(ba, dir, "M_AREA\n");
    cv::Mat big(120, 160, CV_8UC1, cv::Scalar(40));
    big(cv::Rect(20, 20, 50, 30)).setTo(200);
    RunOnlyBlobs(ba, OneRectangle(), 100);
    ba.SaveAnalysedImage("part.bmp");
    const std::string before = ScratchDir::read("AnalyzedImage/part.bmp");
    ASSERT_FALSE(before.empty());
    RunOnlyBlobs(ba, big, 100);
    {
        const FileSizeLimit full(4096);
        ba.SaveAnalysedImage("part.bmp");
    }
    EXPECT_EQ(ScratchDir::read("AnalyzedImage/part.bmp"), before);
    EXPECT_EQ(std::distance(fs::directory_iterator("AnalyzedImage"), fs::directory_iterator()), 1);
    ba.SaveAnalysedImage("part.bmp");  // with room again, the new image replaces the old
    EXPECT_EQ(cv::imread("AnalyzedImage/part.bmp", cv::IMREAD_GRAYSCALE).size(), cv::Size(160, 120));
}

TEST(SaveAnalysedImage, ExportSaysWhetherItWrote) {
    ScratchDir dir;
    fs::create_directory("AnalyzedImage");
    BlobAnalysis ba;
    EXPECT_FALSE(vellumor::ExportAnalysedImage(ba, "part.bmp")) << "before any run";
    Configure(ba, dir, "M_AREA\n");
    RunOnlyBlobs(ba, OneRectangle(), 100);
    EXPECT_TRUE(vellumor::ExportAnalysedImage(ba, "part.bmp"));
    EXPECT_TRUE(fs::is_regular_file("AnalyzedImage/part.bmp"));
    EXPECT_FALSE(vellumor::ExportAnalysedImage(ba, nullptr));
    {
        const FileSizeLimit full(64);
        EXPECT_FALSE(vellumor::ExportAnalysedImage(ba, "part.bmp")) << "full disk";
    }
    ba.SetAnalyzedImgDir("NoSuchFolder");
    EXPECT_FALSE(vellumor::ExportAnalysedImage(ba, "part.bmp")) << "missing folder";
}

TEST(SaveAnalysedImage, BeforeAnyRunWritesNothing) {
    ScratchDir dir;
    fs::create_directory("AnalyzedImage");
    BlobAnalysis ba;
    ba.SaveAnalysedImage("part1.bmp");
    EXPECT_TRUE(fs::is_empty("AnalyzedImage"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ImageList, NamesAreAppendedOnEveryRead) {
    ScratchDir dir;
    const std::string list = dir.write("list.txt", "a.bmp b.bmp\nc.bmp\n");
    BlobAnalysis ba;
    ba.LoadInputImageFileText(list.c_str());
    ASSERT_EQ(ba.imageFileCount, 3);
    ba.LoadInputImageFileText(list.c_str());
    ASSERT_EQ(ba.imageFileCount, 6);
    const char* expected[] = {"a.bmp", "b.bmp", "c.bmp", "a.bmp", "b.bmp", "c.bmp"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(ba.imageFileList[i], expected[i]);
    }
    EXPECT_EQ(ba.imageFileList[6], nullptr);
}

TEST(ImageList, AnyWhiteSpaceSeparatesAndLongNamesStayWhole) {
    ScratchDir dir;
    const std::string longName(1500, 'n');
    const std::string list = dir.write("list.txt", "\t one.png\r\n\n  " + longName + "\t\ttwo.png");
    BlobAnalysis ba;
    ba.LoadInputImageFileText(list.c_str());
    ASSERT_EQ(ba.imageFileCount, 3);
    EXPECT_STREQ(ba.imageFileList[0], "one.png");
    EXPECT_EQ(std::string(ba.imageFileList[1]), longName);
    EXPECT_STREQ(ba.imageFileList[2], "two.png");
}

TEST(ImageList, NamesPastTheFiveThousandthAreIgnored) {
    ScratchDir dir;
    std::string text;
    for (int i = 0; i < 5003; ++i) {
        text += "image" + std::to_string(i) + ".bmp\n";
    }
    const std::string list = dir.write("list.txt", text);
    BlobAnalysis ba;
    ba.LoadInputImageFileText(list.c_str());
    ASSERT_EQ(ba.imageFileCount, 5000);
    EXPECT_STREQ(ba.imageFileList[4999], "image4999.bmp");
    ba.LoadInputImageFileText(list.c_str());
    EXPECT_EQ(ba.imageFileCount, 5000);
}

TEST(ImageList, UnopenableFileLeavesTheListUnchanged) {
    ScratchDir dir;
    BlobAnalysis ba;
    ba.LoadInputImageFileText(dir.write("list.txt", "kept.bmp").c_str());
    ba.LoadInputImageFileText("does-not-exist.txt");
    ba.LoadInputImageFileText(nullptr);
    ASSERT_EQ(ba.imageFileCount, 1);
    EXPECT_STREQ(ba.imageFileList[0], "kept.bmp");
}
