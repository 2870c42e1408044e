// Threshold selection on plain histograms, and the binarization it drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ImagingLibrary.h"
#include "vellumor/BlobAnalysis.h"

namespace IL = ImagingLibrary;

namespace {

using Histogram = std::vector<std::int32_t>;

/* A 256-entry histogram with the given (level, count) pairs. */
Histogram Make(std::initializer_list<std::pair<int, std::int32_t>> levels) {
    // One entry for each 8-bit level; a level that is not listed keeps count 0.
    Histogram h(256, 0);
    for (const auto& [level, count] : levels) {
        // Assignment, not addition: a level listed twice keeps its last count.
        h[level] = count;
    }
    return h;
}

/* The threshold Binarize picks automatically for a histogram (no images involved). */
int AutomaticThreshold(const Histogram& h) {
    BlobAnalysis ba;
    std::copy(h.begin(), h.end(), ba.histogram);
    // The 1 selects the automatic threshold, so the 0 passed as fixed threshold has no influence
    // on the result.
    ba.Binarize(1, 0);
    return ba.threshold;
}

// Lowest or highest level with a nonzero count, found by walking inward from that end of the
// table. The histogram needs at least one nonzero count, because nothing else stops the walk.
int Occupied(const Histogram& h, bool lowest) {
    int level = lowest ? 0 : 255;
    while (h[level] == 0) {
        level += lowest ? 1 : -1;
    }
    return level;
}

// Runs the selection over just the occupied span, e.g. levels 40 and 200 give the range 40 to 200.
int Otsu(const Histogram& h) {
    BlobAnalysis ba;
    return ba.OtsuThreshold(Occupied(h, true), Occupied(h, false), h.data());
}

Histogram RandomHistogram(std::mt19937& generator) {
    Histogram h(256, 0);
    std::uniform_int_distribution<int> levelCount(2, 12);
    std::uniform_int_distribution<int> level(0, 255);
    std::uniform_int_distribution<std::int32_t> count(1, 5000);
    for (int n = levelCount(generator); n > 0; --n) {
        // Draws may hit the same level again and overwrite its count, so fewer levels than draws
        // can be occupied. Counts start at 1, which leaves at least one occupied level for
        // Occupied to find.
        h[level(generator)] = count(generator);
    }
    return h;
}

} // namespace

TEST(OtsuThreshold, PicksTheLevelTheCriterionGivesForTypicalHistograms) {
    struct Case {
        const char* label;
        Histogram histogram;
        int otsu;
        int threshold;
    };
    // In each row the threshold is the selected level minus 5. For the two modes, candidates 11 to
    // 199 separate {10, 11} from {200, 201} alike, so the lowest, 11, is selected and 11 - 5 = 6
    // results.
    const Case cases[] = {
        {"single level 200", Make({{200, 1000}}), 200, 195},
        {"levels 40 and 200", Make({{40, 300}, {200, 10}}), 40, 35},
        {"level 0 only", Make({{0, 7}}), 0, -5},
        {"level 255 only", Make({{255, 7}}), 255, 250},
        {"two modes", Make({{10, 100}, {11, 100}, {200, 100}, {201, 100}}), 11, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Otsu(c.histogram), c.otsu) << c.label;
        EXPECT_EQ(AutomaticThreshold(c.histogram), c.threshold) << c.label;
    }
}

TEST(OtsuThreshold, LowLevelsGiveANegativeThreshold) {
    const Histogram h = Make({{0, 50}, {1, 20}, {2, 30}, {3, 90}});
    const int otsu = Otsu(h);
    EXPECT_GE(otsu, 0);
    EXPECT_LE(otsu, 3);
    // The selected level is at most 3, so subtracting 5 gives at most -2; the threshold is signed
    // and not raised to 0.
    EXPECT_LT(AutomaticThreshold(h), 0);
}

TEST(OtsuThreshold, ConstantFactorChangesNothing) {
    std::mt19937 generator(100);
    for (int round = 0; round < 20; ++round) {
        Histogram h = RandomHistogram(generator);
        Histogram scaled = h;
        for (std::int32_t& count : scaled) {
            // A common factor leaves each level's share of the total unchanged, and with it the
            // choice. The largest count becomes 5000 * 7 = 35000, well within 32 bits.
            count *= 7;
        }
        EXPECT_EQ(Otsu(scaled), Otsu(h)) << "round " << round;
    }
}

TEST(OtsuThreshold, ResultIsAlwaysAnOccupiedLevel) {
    std::mt19937 generator(7);
    for (int round = 0; round < 50; ++round) {
        const Histogram h = RandomHistogram(generator);
        const int otsu = Otsu(h);
        // Both range checks are ASSERTs because the result indexes h below; a failure must end the
        // test before that access.
        ASSERT_GE(otsu, 0);
        ASSERT_LE(otsu, 255);
        // An empty candidate splits the counts exactly like the nearest occupied level below it,
        // so the lowest-on-ties rule favours the occupied one.
        EXPECT_NE(h[otsu], 0) << "round " << round << " picked " << otsu;
    }
}

TEST(OtsuThreshold, TiesKeepTheLowestCandidate) {
    // Every candidate from 40 to 199 splits the two levels alike and scores the same.
    const Histogram h = Make({{40, 5}, {200, 5}});
    BlobAnalysis ba;
    EXPECT_EQ(ba.OtsuThreshold(40, 200, h.data()), 40);
    // Candidates 41 to 199 split these five levels alike.
    const Histogram three = Make({{40, 5}, {41, 5}, {200, 5}, {201, 5}, {202, 5}});
    EXPECT_EQ(Otsu(three), 41);
}

TEST(OtsuThreshold, RangeOutsideTheTableIsClampedAndReversedRangeReturnsLow) {
    const Histogram h = Make({{40, 5}, {200, 5}});
    BlobAnalysis ba;
    EXPECT_EQ(ba.OtsuThreshold(60, 50, h.data()), 60);
    const int wide = ba.OtsuThreshold(-1000, 1000, h.data());
    EXPECT_GE(wide, 0);
    EXPECT_LE(wide, 255);
    // Both ends clamp to 255, which leaves that single level as the answer although its count is
    // 0.
    EXPECT_EQ(ba.OtsuThreshold(300, 400, h.data()), 255);
}

TEST(OtsuThreshold, EmptyHistogramReturnsLow) {
    const Histogram h(256, 0);
    BlobAnalysis ba;
    // Calls OtsuThreshold directly, since the Otsu helper would search an empty table for an
    // occupied level.
    EXPECT_EQ(ba.OtsuThreshold(12, 30, h.data()), 12);
}

// ---- Binarize on images -------------------------------------------------------

namespace {

// 16 * 16 gives 256 pixels, exactly enough for a ramp holding each 8-bit value once.
constexpr int kSide = 16;

// Each test gets a fresh object, calls Load once, then Binarize, and reads the outcome through
// BinaryLevels. Load allocates both images and TearDown frees them, so a second Load in one test
// would lose the first pair of ids.
class BinarizeTest : public ::testing::Test {
protected:
    /* Makes srcImage from the pixels, fills histogram from it and allocates an empty binaryImage. */
    void Load(const std::vector<unsigned char>& pixels) {
        IL::AllocImage(ba.milSystem, kSide, kSide, IL::kImageType8Bit, IL::kImageAttributesProcessing, &ba.srcImage);
        IL::PutImageData(ba.srcImage, 0, 0, kSide, kSide, pixels.data());
        IL::AllocImage(ba.milSystem, kSide, kSide, IL::kImageType8Bit, IL::kImageAttributesProcessing,
                       &ba.binaryImage);
        // The automatic threshold is computed from this field, so it must be filled before
        // Binarize runs.
        Counts(ba.srcImage, ba.histogram);
    }
    void TearDown() override {
        IL::FreeImage(ba.srcImage);
        IL::FreeImage(ba.binaryImage);
    }
    // Counts needs room for 256 values, one per level; the histogram result lives only for the
    // duration of the call.
    void Counts(ImagingId image, std::int32_t* counts) {
        ImagingId result = 0;
        IL::AllocHistogramResult(ba.milSystem, 256, IL::kResultHistogram, &result);
        IL::ComputeHistogram(image, result);
        IL::GetResultValues(result, 0, counts);
        IL::FreeResult(result);
    }
    /* Pixels of the binary image at 255 and at 0. */
    std::pair<std::int32_t, std::int32_t> BinaryLevels() {
        std::int32_t counts[256] = {};
        Counts(ba.binaryImage, counts);
        // The pairs the tests expect add up to all 256 pixels, so a match also proves that no
        // other value occurs.
        return {counts[255], counts[0]};
    }

    BlobAnalysis ba;
};

} // namespace

TEST_F(BinarizeTest, FixedThresholdMarksPixelsBelowItWith255) {
    std::vector<unsigned char> ramp(kSide * kSide);
    for (int i = 0; i < kSide * kSide; ++i) {
        ramp[i] = static_cast<unsigned char>(i);
    }
    Load(ramp);
    ba.Binarize(0, 128);
    EXPECT_EQ(ba.threshold, 128);
    // Values 0 to 127 are marked; the pixel equal to 128 is not, as the comparison is strict.
    EXPECT_EQ(BinaryLevels(), std::make_pair(128, 128));
}

TEST_F(BinarizeTest, AutomaticThresholdIgnoresTheFixedOne) {
    std::vector<unsigned char> pixels(kSide * kSide, 200);
    for (int i = 0; i < 40; ++i) {
        pixels[i] = 40;
    }
    Load(pixels);
    ba.Binarize(1, 100);
    EXPECT_EQ(ba.threshold, 35);
    // With 35 every pixel is at or above the threshold; with 100 the forty dark pixels would be marked.
    EXPECT_EQ(BinaryLevels(), std::make_pair(0, kSide * kSide));
}

TEST_F(BinarizeTest, FixedThresholdZeroMarksNothingAnd255MarksAllButTheTop) {
    std::vector<unsigned char> pixels(kSide * kSide, 0);
    pixels[0] = 255;
    Load(pixels);
    ba.Binarize(0, 0);
    EXPECT_EQ(BinaryLevels(), std::make_pair(0, kSide * kSide));
    ba.Binarize(0, 255);
    // The 255 zero pixels lie below 255 and are marked, while the one pixel at 255 is not below it
    // and becomes 0.
    EXPECT_EQ(BinaryLevels(), std::make_pair(kSide * kSide - 1, 1));
}
