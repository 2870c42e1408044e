// The public details of AnalysisDetails.h: the vocabulary as hosts see it, the pitch rule of
// the comparison, blob table columns and the analysed image as pixels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FeatureVocabulary.h"
#include "ScratchDir.h"
#include "vellumor/AnalysisDetails.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/PixelBuffer.h"

namespace {

constexpr int kWidth = 12;
constexpr int kHeight = 6;

/* Three blobs of areas 2, 6 and 1 in raster order of their first pixel. */
std::vector<unsigned char> ThreeBlobs() {
    // The blobs do not touch even at a corner, so there are three of them whether or not diagonal
    // neighbours count as connected.
    std::vector<unsigned char> pixels(kWidth * kHeight, 0);
    auto set = [&](int x, int y) { pixels[y * kWidth + x] = 200; };
    set(1, 0), set(2, 0);
    for (int y = 2; y < 4; ++y)
        for (int x = 5; x < 8; ++x) set(x, y);
    set(10, 5);
    return pixels;
}

/* Lists the features and keeps every blob. */
void KeepEveryBlob(BlobAnalysis& ba, const ScratchDir& dir, const char* features) {
    // A blob has at least one pixel, so "area greater than 0" holds for each one. CondHigh=M_NULL
    // reads as 0. The rule fits on one line because entries are separated by any white space.
    ba.SelectFeature(dir.write("features.txt", features).c_str());
    ba.Select(dir.write("rule.txt", "Operation=M_INCLUDE Feature=M_AREA Condition=M_GREATER CondLow=0 CondHigh=M_NULL")
                  .c_str());
}

// Leaves ba holding the results of a finished run. Only three features are listed, so tests can
// also ask for one that was not measured.
void MeasureThreeBlobs(BlobAnalysis& ba, const ScratchDir& dir) {
    KeepEveryBlob(ba, dir, "M_AREA M_COMPACTNESS M_BOX_X_MIN");
    const std::vector<unsigned char> pixels = ThreeBlobs();
    ba.OnlyBlobAnalysis(pixels.data(), kWidth, kHeight, 0, 100);
}

TEST(AnalysisDetails, VocabularyIsTheLibrarysTableInOrderWithItsTypes) {
    ASSERT_EQ(vellumor::KnownFeatureCount(), static_cast<int>(FeatureVocabulary::kFeatureCount));
    // Name, type and index are checked together, so an index found by name must lead back to the
    // same row.
    for (int i = 0; i < vellumor::KnownFeatureCount(); ++i) {
        const FeatureVocabulary::FeatureEntry& entry = FeatureVocabulary::Entries()[i];
        EXPECT_STREQ(vellumor::KnownFeatureName(i), entry.name);
        EXPECT_EQ(vellumor::KnownFeatureIsInteger(i), FeatureVocabulary::IsInteger(entry)) << entry.name;
        EXPECT_EQ(vellumor::KnownFeatureIndex(entry.name), i) << entry.name;
    }
    // Near misses: wrong case, a trailing blank, the empty text, and a word that has a meaning
    // only as a rule bound. None may match.
    for (const char* unknown : {"m_area", "M_AREA ", "", "M_NULL"}) {
        EXPECT_EQ(vellumor::KnownFeatureIndex(unknown), -1) << '"' << unknown << '"';
    }
    EXPECT_EQ(vellumor::KnownFeatureIndex(nullptr), -1);
    // The two indices just outside the table, one on each side.
    for (int outside : {-1, vellumor::KnownFeatureCount()}) {
        EXPECT_EQ(vellumor::KnownFeatureName(outside), nullptr);
        EXPECT_FALSE(vellumor::KnownFeatureIsInteger(outside));
    }
}

TEST(AnalysisDetails, ComparedWholePitchNeedsThreePitchesInTheExtent) {
    struct Case { double pitch; int extent; int whole; };
    // The pitch is cut to a whole number before the extent is tested: 16.9 becomes 16 and 3 x 16 =
    // 48 fits, although 3 x 16.9 = 50.7 would not. An extent of 47 is one short, and 0.99 is cut
    // to 0. Converting 1e300 or NaN to int is undefined in C++, so those cases need to be ruled
    // out before any conversion.
    const Case cases[] = {{16.0, 48, 16}, {16.9, 48, 16}, {16.0, 47, 0}, {0.99, 100, 0}, {1.0, 3, 1},
                          {-4.0, 100, 0}, {1e300, 100, 0}, {std::nan(""), 100, 0}};
    for (const Case& c : cases) EXPECT_EQ(vellumor::ComparedWholePitch(c.pitch, c.extent), c.whole) << c.pitch;
}

TEST(AnalysisDetails, ColumnsHoldTheTablesValuesBlobByBlob) {
    ScratchDir dir;
    BlobAnalysis ba;
    MeasureThreeBlobs(ba, dir);
    ASSERT_EQ(ba.GetBlobCount(), 3);
    // The last two names are not in the feature list of the run, so the column and the
    // single-value getter must also agree on what they give for such names.
    for (const char* name : {"M_AREA", "M_COMPACTNESS", "M_BOX_X_MIN", "M_PERIMETER", "M_NOPE"}) {
        const int index = vellumor::KnownFeatureIndex(name);
        const bool integer = vellumor::KnownFeatureIsInteger(index);
        // Cells are raw 32-bit words because a column holds either integers or floats, depending
        // on the feature. Presetting all bits shows that the cell past the table is really
        // written, not just skipped.
        std::vector<std::uint32_t> column(4, 0xffffffffu);  // one more than the table: all bits clear
        vellumor::CopyBlobFeatureColumn(ba, name, column.data(), 4);
        for (int blob = 0; blob < 4; ++blob) {
            std::int32_t whole;
            float real;
            // Copying the bytes reads the word as either type without breaking the aliasing rules.
            std::memcpy(&whole, &column[blob], sizeof whole);
            std::memcpy(&real, &column[blob], sizeof real);
            // Blob 3 does not exist, so this also compares the getter's answer past the table with
            // the cleared cell.
            EXPECT_EQ(integer ? static_cast<float>(whole) : real, ba.GetBlobFeatureValue(blob, name)) << name << blob;
        }
        EXPECT_EQ(column[3], 0u) << name;
    }
    std::vector<std::int32_t> areas(3);
    vellumor::CopyBlobFeatureColumn(ba, "M_AREA", areas.data(), 3);
    EXPECT_EQ(areas, (std::vector<std::int32_t>{2, 6, 1}));
}

TEST(AnalysisDetails, IntegerColumnsStayExactWhereFloatsRound) {
    ScratchDir dir;
    BlobAnalysis ba;
    KeepEveryBlob(ba, dir, "M_SUM_PIXEL");
    // One blob of 100003 pixels of grey 201: a sum of 20100603, which a float cannot hold.
    const int width = 1000, height = 101;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height, 0);
    // Fills 100 whole rows and 3 pixels of the last one, which form a single connected blob. From
    // 16777216 to 33554432 floats are 2 apart, so the odd sum 20100603 falls between 20100602 and
    // 20100604.
    std::fill(pixels.begin(), pixels.begin() + 100003, 201);
    ba.OnlyBlobAnalysis(pixels.data(), width, height, 0, 100);
    ASSERT_EQ(ba.GetBlobCount(), 1);
    std::int32_t sum = 0;
    vellumor::CopyBlobFeatureColumn(ba, "M_SUM_PIXEL", &sum, 1);
    EXPECT_EQ(sum, 100003 * 201);
    EXPECT_NE(static_cast<double>(ba.GetBlobFeatureValue(0, "M_SUM_PIXEL")), 100003.0 * 201);
}

// Whatever the list names: a ring with a dot in its hole, and a V whose first pixel is not a corner
// of its box, each begin at their topmost row's leftmost pixel, in blob order.
TEST(AnalysisDetails, FirstPixelsOfKeptBlobsAreTheirTopmostLeftmostPixels) {
    ScratchDir dir;
    BlobAnalysis ba;
    KeepEveryBlob(ba, dir, "M_AREA");
    const int width = 20, height = 10;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height, 0);
    auto set = [&](int x, int y) { pixels[static_cast<std::size_t>(y) * width + x] = 200; };
    // One pass draws all four sides; the corners are set twice, which does no harm.
    for (int i = 1; i <= 7; ++i) {  // ring x, y 1..7
        set(i, 1), set(i, 7), set(1, i), set(7, i);
    }
    set(4, 4);                                     // the dot in its hole
    set(12, 2), set(13, 3), set(14, 4), set(15, 3), set(16, 2);  // a V
    set(10, 9);
    ba.OnlyBlobAnalysis(pixels.data(), width, height, 0, 100);
    // The V is joined only through diagonal neighbours. If those did not count, its five pixels
    // would be separate blobs and the total would be 8.
    ASSERT_EQ(ba.GetBlobCount(), 4);
    // Ordered by the row of the first pixel, so the V at row 2 comes before the dot at row 4,
    // though the dot lies inside the ring. Both arms of the V reach row 2, and the left one
    // decides.
    const int expected[4][2] = {{1, 1}, {12, 2}, {4, 4}, {10, 9}};
    for (int blob = 0; blob < 4; ++blob) {
        // Reset for each blob, so coordinates left from the previous one cannot satisfy the
        // checks.
        int x = -1, y = -1;
        EXPECT_TRUE(vellumor::KeptBlobFirstPixel(ba, blob, &x, &y));
        EXPECT_EQ(x, expected[blob][0]) << blob;
        EXPECT_EQ(y, expected[blob][1]) << blob;
    }
    // Starting from -1 shows that a refused index still writes 0 to both coordinates.
    int x = -1, y = -1;
    EXPECT_FALSE(vellumor::KeptBlobFirstPixel(ba, 4, &x, &y));
    EXPECT_FALSE(vellumor::KeptBlobFirstPixel(ba, -1, &x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST(AnalysisDetails, AnalysedImageComesOutWithItsSizeOnly) {
    ScratchDir dir;
    BlobAnalysis ba;
    // Before any run there is no image; the -1 start values show that the sizes are set to 0, not
    // left alone.
    int width = -1, height = -1;
    EXPECT_FALSE(vellumor::AnalysedImageSize(ba, &width, &height));
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    vellumor::PixelBuffer buffer;
    EXPECT_FALSE(vellumor::CopyAnalysedImage(ba, buffer));
    EXPECT_EQ(buffer.Data(), nullptr);
    MeasureThreeBlobs(ba, dir);
    ASSERT_TRUE(vellumor::AnalysedImageSize(ba, &width, &height));
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    // The 7 is a marker that is neither 0 nor 255, so any write by the refused copy below would
    // show.
    std::vector<unsigned char> pixels(kWidth * kHeight, 7);
    // A width one too small is refused outright; the copy is not cropped to fit.
    EXPECT_FALSE(vellumor::CopyAnalysedImage(ba, pixels.data(), kWidth - 1, kHeight));
    EXPECT_EQ(pixels, std::vector<unsigned char>(kWidth * kHeight, 7));
    ASSERT_TRUE(vellumor::CopyAnalysedImage(ba, pixels.data(), kWidth, kHeight));
    std::vector<unsigned char> expected = ThreeBlobs();
    // The analysed image is the binary one, so grey 200 is expected back as 255.
    for (unsigned char& p : expected) p = p != 0 ? 255 : 0;
    EXPECT_EQ(pixels, expected);
    // This overload takes no size from the caller; the buffer must end up with exactly the image's
    // bytes.
    ASSERT_TRUE(vellumor::CopyAnalysedImage(ba, buffer));
    ASSERT_EQ(buffer.Size(), expected.size());
    EXPECT_EQ(std::vector<unsigned char>(buffer.Data(), buffer.Data() + buffer.Size()), expected);
}

// A shared analysed image stays that of its run: the next run writes its own beside it.
TEST(AnalysisDetails, SharedAnalysedImageOutlivesTheNextRunUnchanged) {
    ScratchDir dir;
    BlobAnalysis ba;
    vellumor::PixelBuffer shared;
    EXPECT_FALSE(vellumor::ShareAnalysedImage(ba, shared));
    MeasureThreeBlobs(ba, dir);
    ASSERT_TRUE(vellumor::ShareAnalysedImage(ba, shared));
    std::vector<unsigned char> expected = ThreeBlobs();
    for (unsigned char& p : expected) p = p != 0 ? 255 : 0;
    ASSERT_EQ(shared.Size(), expected.size());
    // The second run has the same size but no blobs, so if it wrote into the shared pixels, the
    // 255s expected below would be gone.
    const std::vector<unsigned char> empty(kWidth * kHeight, 0);
    ba.OnlyBlobAnalysis(empty.data(), kWidth, kHeight, 0, 100);
    EXPECT_EQ(std::vector<unsigned char>(shared.Data(), shared.Data() + shared.Size()), expected);
    std::vector<unsigned char> now(kWidth * kHeight, 7);
    // Copying after the second run shows that the object has moved on to the new image while the
    // shared buffer keeps the old one.
    ASSERT_TRUE(vellumor::CopyAnalysedImage(ba, now.data(), kWidth, kHeight));
    EXPECT_EQ(now, empty);
}

} // namespace
