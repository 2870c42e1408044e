// TranslateImage: destination(x + dx, y + dy) = source(x, y). Whole shifts copy,
// fractional shifts interpolate bilinearly, and every destination pixel the
// shifted source does not fully cover keeps its old value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "ImagingLibrary.h"
#include "ImagingTestFixture.h"

using namespace ImagingLibrary;

namespace {

using imaging_test::Bytes;

// Moves small images with hand-computed pixels by whole, fractional and non-finite shifts and
// compares the complete destination with the expected pixels. The fixture supplies a rising
// source, whose distinct greys show where a pixel came from, and a destination filled with 7, a
// grey the source lacks, so an untouched pixel is recognisable. The table tests take a new
// destination for each case, because pixels left by one case would otherwise show up in the next.
// Other tests let source and destination share pixels, where the result must be as if the source
// had been read before any write.
class ImagingTranslate : public imaging_test::ImagingFixture {
protected:
    /* The 5 x 4 source 10, 20, ..., 200, row after row. */
    ImagingId ramp() {
        Bytes values;
        for (int i = 1; i <= 20; ++i) values.push_back(static_cast<std::uint8_t>(10 * i));
        return image(5, 4, values);
    }

    ImagingId sevens() { return image(5, 4, Bytes(20, 7)); }
};

struct ShiftCase {
    double dx, dy;
    std::int64_t flag;
    Bytes expected; // 5 x 4, uncovered pixels 7
};

TEST_F(ImagingTranslate, WholeShiftsCopyTheCoveredArea) {
    // A shift of dx = 1 puts source column 0 into destination column 1 and leaves column 0 at 7.
    // The shift of 1e12 does not fit a 32-bit integer and must end like the shift of 5, with
    // nothing covered.
    const ShiftCase cases[] = {
        {1, 0, kTranslateBilinear,
         {7, 10, 20, 30, 40, 7, 60, 70, 80, 90, 7, 110, 120, 130, 140, 7, 160, 170, 180, 190}},
        {-2, 1, kTranslateBilinear,
         {7, 7, 7, 7, 7, 30, 40, 50, 7, 7, 80, 90, 100, 7, 7, 130, 140, 150, 7, 7}},
        {0, -3, 0, {160, 170, 180, 190, 200, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
        {5, 0, kTranslateBilinear, Bytes(20, 7)},
        // Without the bilinear flag a fractional shift is rounded to whole pixels.
        {0.6, -0.4, 0,
         {7, 10, 20, 30, 40, 7, 60, 70, 80, 90, 7, 110, 120, 130, 140, 7, 160, 170, 180, 190}},
        {-1.4, 0, 0,
         {20, 30, 40, 50, 7, 70, 80, 90, 100, 7, 120, 130, 140, 150, 7, 170, 180, 190, 200, 7}},
        {1e12, 0, kTranslateBilinear, Bytes(20, 7)},
    };
    ImagingId source = ramp();
    for (const ShiftCase& c : cases) {
        ImagingId destination = sevens();
        TranslateImage(source, destination, c.dx, c.dy, c.flag);
        EXPECT_EQ(pixels(destination), c.expected) << c.dx << "," << c.dy << " flag " << c.flag;
    }
}

TEST_F(ImagingTranslate, FractionalShiftsInterpolateAndKeepUncoveredPixels) {
    // With dx = 0.3, destination (1, 0) reads source x = 0.7, which is 10 + 0.7 * 10 = 17. Column
    // 0 would read x = -0.7 and keeps its 7.
    const ShiftCase cases[] = {
        // Half a pixel right: the first column would need source column -1.
        {0.5, 0, kTranslateBilinear,
         {7, 15, 25, 35, 45, 7, 65, 75, 85, 95, 7, 115, 125, 135, 145, 7, 165, 175, 185, 195}},
        // Half a pixel down: the last column is covered in full.
        {0, 0.5, kTranslateBilinear,
         {7, 7, 7, 7, 7, 35, 45, 55, 65, 75, 85, 95, 105, 115, 125, 135, 145, 155, 165, 175}},
        {-0.5, 0, kTranslateBilinear,
         {15, 25, 35, 45, 7, 65, 75, 85, 95, 7, 115, 125, 135, 145, 7, 165, 175, 185, 195, 7}},
        // Destination (2, 0) reads source (0.75, 0.75) = 10 + 0.75 * 10 + 0.75 * 50.
        {1.25, -0.75, kTranslateBilinear,
         {7, 7, 55, 65, 75, 7, 7, 105, 115, 125, 7, 7, 155, 165, 175, 7, 7, 7, 7, 7}},
        {0.3, 0, kTranslateBilinear,
         {7, 17, 27, 37, 47, 7, 67, 77, 87, 97, 7, 117, 127, 137, 147, 7, 167, 177, 187, 197}},
    };
    ImagingId source = ramp();
    for (const ShiftCase& c : cases) {
        ImagingId destination = sevens();
        TranslateImage(source, destination, c.dx, c.dy, c.flag);
        EXPECT_EQ(pixels(destination), c.expected) << c.dx << "," << c.dy;
    }
}

TEST_F(ImagingTranslate, BilinearValuesRoundHalfUp) {
    ImagingId source = image(3, 1, {10, 21, 40});
    ImagingId destination = image(3, 1, {7, 7, 7});
    TranslateImage(source, destination, 0.5, 0, kTranslateBilinear);
    // The exact values are 15.5 and 30.5. Rounding half to even would give 16 and 30, so the
    // second pixel is the one that tells the two rules apart.
    EXPECT_EQ(pixels(destination), (Bytes{7, 16, 31}));
}

TEST_F(ImagingTranslate, SourceMayBeTheDestination) {
    ImagingId whole = image(4, 1, {1, 2, 3, 4});
    // A plain left-to-right copy in place would read pixels it had just written and give 1, 1, 1,
    // 1.
    TranslateImage(whole, whole, 1, 0, kTranslateBilinear);
    EXPECT_EQ(pixels(whole), (Bytes{1, 1, 2, 3}));
    ImagingId fractional = image(4, 1, {10, 20, 30, 40});
    // Here a right-to-left pass would go wrong: pixel 2 becomes 35 first, and pixel 1 would then
    // mix 20 with 35 instead of 30.
    TranslateImage(fractional, fractional, -0.5, 0, kTranslateBilinear);
    EXPECT_EQ(pixels(fractional), (Bytes{15, 25, 35, 40}));
}

TEST_F(ImagingTranslate, ShiftIntoItsOwnChild) {
    ImagingId parent = image(4, 1, {1, 2, 3, 4});
    ImagingId child = 0;
    // The child covers parent columns 1 to 3 and shares their pixels, so the two ids differ
    // although the memory overlaps.
    AllocChildImage(parent, 1, 0, 3, 1, &child);
    ASSERT_NE(child, 0);
    TranslateImage(parent, child, 0, 0, 0); // child(x) = parent(x), overlapping by one pixel
    EXPECT_EQ(pixels(parent), (Bytes{1, 1, 2, 3}));
    FreeImage(child);
}

TEST_F(ImagingTranslate, NonFiniteShiftsDoNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    ImagingId source = ramp();
    for (double bad : {nan, inf, -inf}) {
        ImagingId destination = sevens();
        TranslateImage(source, destination, bad, 0, kTranslateBilinear);
        // Each axis gets the bad value once, with and without the bilinear flag. One check serves
        // both calls, since neither may write.
        TranslateImage(source, destination, 0, bad, 0);
        EXPECT_EQ(pixels(destination), Bytes(20, 7)) << bad;
    }
}

} // namespace
