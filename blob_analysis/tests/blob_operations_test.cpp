// The blob operations of the imaging layer through their identifiers: retrieval
// (types, rounding, saturation, capacity), selection by every operation and
// condition, filling, the controls and the objects' lifetime.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "BlobFeatures.h"
#include "ImagingLibrary.h"
#include "ResultConversion.h"
#include "ImagingTestFixture.h"

using namespace ImagingLibrary;

namespace {

// Output buffers are prefilled with this value, so a slot the library did not write can be told
// from one it did. It works only while no expected result equals -777.
constexpr std::int32_t kSentinel = -777;

// Tests chain the helpers: image() builds pixels, list() and result() allocate objects,
// calculate() joins them, and ints() or floats() reads a column back. Each id allocated by list()
// or result() is also recorded in blobObjects_.
class BlobOperations : public imaging_test::ImagingFixture {
protected:
    /* An image from rows of text: '#' is 255, a digit d is 25 * d, anything else 0. */
    ImagingId image(const std::vector<std::string>& rows) {
        // The width comes from the first row alone, so rows must not be empty and all rows need
        // the same length. Pixels are appended without padding, and a shorter row would shift
        // those after it.
        const int width = static_cast<int>(rows[0].size());
        const int height = static_cast<int>(rows.size());
        imaging_test::Bytes bytes;
        for (const std::string& row : rows) {
            // For example '2' becomes 50 and '9' becomes 225, the largest digit value, which still
            // fits a byte. '0' gives 0, the same as '.'.
            for (char c : row) bytes.push_back(c == '#' ? 255 : (c >= '0' && c <= '9') ? 25 * (c - '0') : 0);
        }
        // The qualified name is needed because the overload declared here hides the inherited ones
        // of the same name.
        return ImagingFixture::image(width, height, bytes);
    }

    ImagingId list(const std::vector<std::int32_t>& features) {
        ImagingId id = 0;
        AllocBlobFeatureList(system_, &id);
        // EXPECT rather than ASSERT, because the fatal macros need a function that returns void. A
        // failed allocation is reported here and the test carries on with id 0.
        EXPECT_NE(id, 0);
        for (std::int32_t f : features) SelectBlobFeature(id, f);
        blobObjects_.push_back(id);
        return id;
    }

    ImagingId result() {
        ImagingId id = 0;
        AllocBlobResult(system_, &id);
        EXPECT_NE(id, 0);
        blobObjects_.push_back(id);
        return id;
    }

    /* Labels an image with the features and returns the result. */
    ImagingId calculate(ImagingId ident, const std::vector<std::int32_t>& features, ImagingId grey = 0) {
        const ImagingId r = result();
        // A grey id of 0 stands for "measure the labelled image itself". The feature list is
        // allocated anew on each call.
        CalculateBlobs(ident, grey ? grey : ident, list(features), r);
        return r;
    }

    // Reads one feature as 32-bit integers and returns just the values written, so one comparison
    // in a test covers the count, the values and their order. The buffer has one slot more than
    // the capacity passed on, as a guard behind the end.
    static std::vector<std::int32_t> ints(ImagingId r, std::int32_t feature, std::size_t capacity = 8) {
        std::vector<std::int32_t> out(capacity + 1, kSentinel);
        // The request is a single number, the feature code plus the type code.
        const std::size_t n = GetBlobResult(r, feature + kResultTypeInt32, out.data(), capacity);
        EXPECT_EQ(out[capacity], kSentinel) << "wrote past the capacity";
        // Starts at the returned count, so a call that writes more values than it reports is
        // caught even within the capacity.
        for (std::size_t i = n; i < out.size(); ++i) EXPECT_EQ(out[i], kSentinel) << "wrote past the count";
        out.resize(n);
        return out;
    }

    static std::vector<float> floats(ImagingId r, std::int32_t feature, std::size_t capacity = 8) {
        std::vector<float> out(capacity, -1.0f);
        // The call runs before the resize, so the buffer still has its full capacity while it is
        // filled. The -1 fillers behind the count are then cut off.
        out.resize(GetBlobResult(r, feature + kResultTypeFloat, out.data(), capacity));
        return out;
    }
};

using V = std::vector<std::int32_t>;

// Three blobs; in blob order their areas are 1, 5 and 3.
const std::vector<std::string> kThreeBlobs = {"#.....#",
                                              "......#",
                                              ".###..#",
                                              "......#",
                                              "......#"};

TEST_F(BlobOperations, IntegerRequestRoundsToNearest) {
    // Centre of gravity x of the 2 x 2 square: 0.5; of the three-pixel corner: 14 / 3.
    const ImagingId r = calculate(image({"##...#",
                                         "##..##"}),
                                  {kBlobCenterOfGravityX, kBlobCompactness});
    // 0.5 becoming 1 excludes both truncation and rounding halves to even, which would give 0. 14
    // / 3 = 4.67 becomes 5.
    EXPECT_EQ(ints(r, kBlobCenterOfGravityX), (V{1, 5}));
    // Compactness 64 / (16 pi) = 1.27 and 64 / (12 pi) = 1.70.
    EXPECT_EQ(ints(r, kBlobCompactness), (V{1, 2}));
    // The same column read as floats must still have its fractions, so rounding belongs to the
    // integer request and not to the stored measurement.
    const std::vector<float> compactness = floats(r, kBlobCompactness);
    // Fatal, because the next lines index both elements.
    ASSERT_EQ(compactness.size(), 2u);
    EXPECT_FLOAT_EQ(compactness[0], static_cast<float>(4.0 / std::acos(-1.0)));
    EXPECT_FLOAT_EQ(compactness[1], static_cast<float>(16.0 / (3.0 * std::acos(-1.0))));
}

TEST_F(BlobOperations, IntegerRequestSaturatesAt32Bits) {
    // 200 x 200 pixels of 255: the sum of squares 2 601 000 000 exceeds INT32_MAX.
    const std::vector<std::string> rows(200, std::string(200, '#'));
    const ImagingId r = calculate(image(rows), {kBlobSumPixelSquared, kBlobSumPixel});
    // 40 000 pixels times 255 squared (65 025) is 2 601 000 000, above the limit of 2 147 483 647,
    // so the limit itself is expected and not a wrapped negative number.
    EXPECT_EQ(ints(r, kBlobSumPixelSquared), (V{std::numeric_limits<std::int32_t>::max()}));
    EXPECT_EQ(ints(r, kBlobSumPixel), (V{10200000}));
    // Floats of this size lie 256 apart, so the literal is itself rounded to the nearest float;
    // exact equality holds because the result is rounded the same way.
    EXPECT_EQ(floats(r, kBlobSumPixelSquared), (std::vector<float>{2601000000.0f}));
}

// Integer columns are rounded many values at a time; each value must come out as the rule for
// one value gives it (halves away from zero, saturation, NaN as 0), wherever it sits in a block.
TEST(IntegerConversion, BlockRoundsEachValueAsTheRuleForOneValue) {
    const double inf = std::numeric_limits<double>::infinity();
    // The values sit on the edges of the rule. 0.49999999999999994 is the largest double below
    // 0.5: adding 0.5 and taking the floor would give 1 instead of 0. 2147483647.4 still rounds to
    // the maximum, while 2147483647.5 would round past it and must saturate.
    const std::vector<double> cases = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, 0.49999999999999994, -0.49999999999999994,
                                       4.999999999999999, 7.25, -7.75, 1e9 + 0.5, -1e9 - 0.5, 2147483646.5,
                                       2147483647.4, 2147483647.5, -2147483648.4, -2147483648.5, 3e9, -3e9,
                                       inf, -inf, std::nan("")};
    for (std::size_t blockSize : {1u, 2u, 3u, 8u}) {
        for (std::size_t at = 0; at < cases.size(); ++at) {
            // Value `at` among well-behaved neighbours, in every position of a block of this size.
            for (std::size_t position = 0; position < blockSize; ++position) {
                // The neighbours convert to 4 while the output starts at 0, so a neighbour that is
                // skipped or disturbed by the special value shows up.
                std::vector<double> block(blockSize, 3.5);
                block[position] = cases[at];
                std::vector<std::int32_t> out(blockSize, 0);
                detail::SaturatedInt32Block(block.data(), block.size(), out.data());
                for (std::size_t i = 0; i < blockSize; ++i) {
                    // The converted integers are compared, so the NaN case works here although NaN
                    // never equals itself.
                    EXPECT_EQ(out[i], detail::SaturatedInt32(block[i])) << "value " << block[i] << " at " << i;
                }
            }
        }
    }
    // The loops above prove only that the two functions agree. These fixed results pin the rule
    // itself, for example 2.5 to 3, where rounding halves to even would give 2.
    EXPECT_EQ(detail::SaturatedInt32(2.5), 3);
    EXPECT_EQ(detail::SaturatedInt32(-2.5), -3);
    EXPECT_EQ(detail::SaturatedInt32(2147483647.5), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(detail::SaturatedInt32(-2147483648.5), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(detail::SaturatedInt32(std::nan("")), 0);
}

TEST_F(BlobOperations, WritesAtMostCapacityInBlobOrder) {
    const ImagingId r = calculate(image(kThreeBlobs), {kBlobArea});
    EXPECT_EQ(ints(r, kBlobArea, 8), (V{1, 5, 3}));
    // With room for two, the third blob is dropped and the returned count is 2, the number written
    // rather than the number of blobs.
    EXPECT_EQ(ints(r, kBlobArea, 2), (V{1, 5}));
    EXPECT_EQ(ints(r, kBlobArea, 0), V{});
}

TEST_F(BlobOperations, WritesNothingForUnlistedUnknownOrUntypedRequests) {
    // The codes 0 and 99 are put in the list on purpose: listing a code that is no feature must
    // neither spoil the area column nor make 99 retrievable.
    const ImagingId r = calculate(image(kThreeBlobs), {kBlobArea, 0, 99});
    EXPECT_EQ(ints(r, kBlobPerimeter), V{});
    EXPECT_EQ(ints(r, 99), V{});
    std::int32_t out[2] = {kSentinel, kSentinel};
    // The next four calls each break one part of a request: no type, two types at once, no result
    // object and no buffer. Each must return 0.
    EXPECT_EQ(GetBlobResult(r, kBlobArea, out, 2), 0u);
    EXPECT_EQ(GetBlobResult(r, kBlobArea + kResultTypeInt32 + kResultTypeFloat, out, 2), 0u);
    EXPECT_EQ(GetBlobResult(0, kBlobArea + kResultTypeInt32, out, 2), 0u);
    EXPECT_EQ(GetBlobResult(r, kBlobArea + kResultTypeInt32, nullptr, 2), 0u);
    EXPECT_EQ(out[0], kSentinel);
}

TEST_F(BlobOperations, ImageWithoutBlobsWritesNothing) {
    // A calculation that finds nothing and a result that was never calculated look the same to the
    // reader: a count of 0 and an untouched buffer.
    const ImagingId r = calculate(image({"....", "...."}), {kBlobArea});
    EXPECT_EQ(ints(r, kBlobArea), V{});
    EXPECT_EQ(ints(result(), kBlobArea), V{}); // never calculated
}

TEST_F(BlobOperations, GreyFeaturesComeFromTheGreyImage) {
    const ImagingId ident = image({"##..", "...#"});
    const ImagingId grey = image({"2491", "9994"}); // 50 100 225 25 / 225 225 225 100
    const ImagingId r = calculate(ident, {kBlobSumPixel, kBlobMaxPixel, kBlobMinPixel}, grey);
    // The first blob covers grey values 50 and 100, which sum to 150; the second covers the single
    // 100. The 225s lie outside both blobs, so reading a wrong pixel would show, as would
    // measuring the 255s of the labelled image.
    EXPECT_EQ(ints(r, kBlobSumPixel), (V{150, 100}));
    EXPECT_EQ(ints(r, kBlobMaxPixel), (V{100, 100}));
    EXPECT_EQ(ints(r, kBlobMinPixel), (V{50, 100}));
}

// One condition with its limits and the expected outcome. Conditions that need a single limit take
// it from low, and their rows leave high at 0.
struct SelectionCase {
    std::int32_t condition;
    double low, high;
    V meeting; // areas of the blobs that meet the condition, in blob order
};

TEST_F(BlobOperations, EveryOperationAndConditionKeepsTheRightBlobs) {
    // Limits are placed on actual areas to fix the boundaries. The range 3 to 5 keeps both 3 and
    // 5, so its ends are inclusive, and an area of 3 is therefore not outside 3 to 4.
    const SelectionCase cases[] = {
        {kCondInRange, 3, 5, {5, 3}},        {kCondOutRange, 3, 4, {1, 5}},
        {kCondEqual, 3, 0, {3}},             {kCondNotEqual, 3, 0, {1, 5}},
        {kCondGreater, 3, 0, {5}},           {kCondLess, 3, 0, {1}},
        {kCondGreaterOrEqual, 3, 0, {5, 3}}, {kCondLessOrEqual, 3, 0, {1, 3}},
    };
    const V all = {1, 5, 3};
    for (const SelectionCase& c : cases) {
        // The complement, still in blob order. Finding blobs by area works because the three areas
        // differ.
        V others;
        for (std::int32_t a : all) {
            if (std::find(c.meeting.begin(), c.meeting.end(), a) == c.meeting.end()) others.push_back(a);
        }
        for (std::int32_t op : {kBlobInclude, kBlobIncludeOnly, kBlobExclude, kBlobExcludeOnly, kBlobDelete}) {
            SCOPED_TRACE("condition " + std::to_string(c.condition) + " operation " + std::to_string(op));
            // Selection changes the result object, so each pair of condition and operation starts
            // from a new calculation with all blobs kept.
            const ImagingId r = calculate(image(kThreeBlobs), {kBlobArea});
            SelectBlobs(r, op, kBlobArea, c.condition, c.low, c.high);
            // From that starting point the two include operations keep the blobs that meet the
            // condition, while both exclude operations and delete leave the others.
            const bool keepsMeeting = op == kBlobInclude || op == kBlobIncludeOnly;
            EXPECT_EQ(ints(r, kBlobArea), keepsMeeting ? c.meeting : others);
        }
    }
}

TEST_F(BlobOperations, ZeroCodesChangeNothing) {
    const ImagingId r = calculate(image(kThreeBlobs), {kBlobArea});
    // Narrows to the blob of area 5 first. The calls that follow name areas below 3, so if a zero
    // code were not ignored, the blob of area 1 could alter the kept set.
    SelectBlobs(r, kBlobInclude, kBlobArea, kCondGreater, 3, 0);
    ASSERT_EQ(ints(r, kBlobArea), (V{5}));
    SelectBlobs(r, 0, kBlobArea, kCondLess, 3, 0);
    SelectBlobs(r, kBlobInclude, 0, kCondLess, 3, 0);
    SelectBlobs(r, kBlobInclude, kBlobArea, 0, 3, 0);
    EXPECT_EQ(ints(r, kBlobArea), (V{5}));
    const ImagingId fresh = calculate(image(kThreeBlobs), {kBlobArea});
    SelectBlobs(fresh, 0, 0, 0, 0, 0);
    EXPECT_EQ(ints(fresh, kBlobArea), (V{1, 5, 3}));
}

TEST_F(BlobOperations, ExampleRuleKeepsOnlyBlobsOfMoreThan50Pixels) {
    std::vector<std::string> rows(12, std::string(30, '.'));
    // The blobs use columns 0 to 4, 10 to 15 and 20 to 22, so none touch. The first has exactly 50
    // pixels to show that the comparison is strict.
    for (int y = 0; y < 10; ++y) rows[y].replace(0, 5, "#####");   // 50 pixels
    for (int y = 0; y < 10; ++y) rows[y].replace(10, 6, "######"); // 60 pixels
    rows[11].replace(20, 3, "###");                                // 3 pixels
    const ImagingId r = calculate(image(rows), {kBlobArea});
    SelectBlobs(r, kBlobInclude, kBlobArea, kCondGreater, 50.0, 0.0);
    EXPECT_EQ(ints(r, kBlobArea), (V{60}));
}

TEST_F(BlobOperations, SelectionMeasuresAnUnlistedFeatureButDoesNotReportIt) {
    // Perimeters: 4 (single pixel), 12 (1 x 5 bar), 8 (1 x 3 bar).
    const ImagingId r = calculate(image(kThreeBlobs), {kBlobArea});
    // Perimeter is not in the list given to the calculation, yet the selection can use it: 4
    // fails, 12 and 8 pass, which leaves areas 5 and 3.
    SelectBlobs(r, kBlobInclude, kBlobPerimeter, kCondGreaterOrEqual, 8, 0);
    EXPECT_EQ(ints(r, kBlobArea), (V{5, 3}));
    EXPECT_EQ(ints(r, kBlobPerimeter), V{});
}

TEST_F(BlobOperations, FillWritesKeptBlobsWithSaturatedValue) {
    const ImagingId ident = image({"#..#",
                                   "#..#"});
    const ImagingId r = calculate(ident, {kBlobArea});
    const ImagingId target = image({"1111",
                                    "1111"});
    // Drops the left column, whose box starts at x = 0, and keeps the right one at x = 3.
    SelectBlobs(r, kBlobExclude, kBlobBoxXMin, kCondEqual, 0, 0);
    FillBlobs(r, target, kFillKeptBlobs, 300.0);
    FillBlobs(r, target, kFillKeptBlobs + 1, 0.0); // another criterion: nothing
    // The target is nonzero everywhere, so it labels as one blob. Maximum 255 shows that 300 was
    // saturated and that the later fill with 0 did nothing; minimum 25 shows that pixels outside
    // the kept blob survived.
    const ImagingId check = calculate(target, {kBlobArea, kBlobMaxPixel, kBlobMinPixel});
    EXPECT_EQ(ints(check, kBlobMaxPixel), (V{255}));
    EXPECT_EQ(ints(check, kBlobMinPixel), (V{25}));

    const ImagingId smaller = image({"11"});
    FillBlobs(r, smaller, kFillKeptBlobs, -5.0); // kept blob lies outside: nothing, no overrun
    // Both columns have area 2, so this include brings back the left blob excluded earlier. Only
    // its pixel (0, 0) lies inside the 2 x 1 image, and -5 saturates to 0 there.
    SelectBlobs(r, kBlobInclude, kBlobArea, kCondEqual, 2, 0);
    FillBlobs(r, smaller, kFillKeptBlobs, -5.0);
    const ImagingId clipped = calculate(smaller, {kBlobArea, kBlobBoxXMin});
    EXPECT_EQ(ints(clipped, kBlobBoxXMin), (V{1})); // (0, 0) became 0
}

TEST_F(BlobOperations, ForegroundControl256LabelsTheZeroPixels) {
    const ImagingId ident = image({"#..#",
                                   "####"});
    const ImagingId r = result();
    BlobControl(r, kBlobControlForeground, 256.0);
    // Must leave the foreground setting made just before as it is; otherwise the area below would
    // be 6 instead of 2.
    BlobControl(r, kBlobControlNoOp, 1.0);
    CalculateBlobs(ident, ident, list({kBlobArea, kBlobBoxXMin}), r);
    EXPECT_EQ(ints(r, kBlobArea), (V{2}));
    EXPECT_EQ(ints(r, kBlobBoxXMin), (V{1}));

    // The same result object is used again: the new calculation replaces the old blobs and follows
    // the changed control. The nonzero pixels are 2 in the upper row and 4 in the lower, connected
    // as one blob of 6.
    BlobControl(r, kBlobControlForeground, 255.0);
    CalculateBlobs(ident, ident, list({kBlobArea}), r);
    EXPECT_EQ(ints(r, kBlobArea), (V{6}));
}

TEST_F(BlobOperations, FeretAngleControlSetsTheSampledAngles) {
    // 10 x 3 rectangle at 0, 45, 90, 135 degrees: 10, 9.19, 3, 9.19.
    const std::vector<std::string> rows(3, std::string(10, '#'));
    const ImagingId ident = image(rows);
    const ImagingId four = result();
    BlobControl(four, kBlobControlFeretAngles, 4.0);
    CalculateBlobs(ident, ident, list({kBlobFeretMeanDiameter}), four);
    const std::vector<float> mean = floats(four, kBlobFeretMeanDiameter);
    ASSERT_EQ(mean.size(), 1u);
    // At 45 and 135 degrees the width is (10 + 3) / sqrt(2), and the two together make 13 sqrt(2).
    // With 10 + 3 from the other two angles the mean is about 7.85.
    EXPECT_FLOAT_EQ(mean[0], static_cast<float>((13.0 + 13.0 * std::sqrt(2.0)) / 4.0));
    const ImagingId two = result();
    BlobControl(two, kBlobControlFeretAngles, 2.0); // 0 and 90 degrees
    CalculateBlobs(ident, ident, list({kBlobFeretMeanDiameter}), two);
    EXPECT_EQ(floats(two, kBlobFeretMeanDiameter), (std::vector<float>{6.5f}));
}

// A run measures the kept blobs of its filter from the filter's labelling instead of labelling
// the image they were filled into; both must give the same blobs and every feature bit for bit.
TEST_F(BlobOperations, KeptBlobsMeasureAsTheImageTheyAreFilledInto) {
    // The fixed seed and the raw generator output give the same image with every standard library,
    // which a distribution object would not guarantee.
    std::mt19937 generator(3);
    const int width = 90;
    const int height = 70;
    imaging_test::Bytes bytes(static_cast<std::size_t>(width) * height);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(generator() % 100 < 35 ? generator() % 90 : 200);
    const ImagingId grey = ImagingFixture::image(width, height, bytes);
    // Every feature that needs no original image (those have codes from 101 on).
    std::vector<std::int32_t> all;
    for (std::int32_t code = 0; code < 100; ++code) {
        if (detail::FeatureIndex(code) >= 0) all.push_back(code);
    }
    // Keeps the loop from quietly covering fewer features. A new feature with a code below 100
    // needs this number raised.
    ASSERT_EQ(all.size(), 23u);
    // The limits keep every blob, drop the small ones, and keep none, since the image has only
    // 6300 pixels.
    for (double minimumArea : {0.0, 3.0, 1e9}) {
        SCOPED_TRACE("areas above " + std::to_string(minimumArea));
        const ImagingId filter = result();
        BlobControl(filter, kBlobControlForeground, 256.0); // the dark pixels (below 90) are the blobs
        CalculateBlobs(grey, grey, list({kBlobArea}), filter);
        SelectBlobs(filter, kBlobInclude, kBlobArea, kCondGreater, minimumArea, 0);
        const ImagingId filled = ImagingFixture::image(width, height);
        FillBlobs(filter, filled, kFillKeptBlobs, 255);

        const ImagingId relabelled = calculate(filled, all, grey);
        const ImagingId taken = result();
        CalculateKeptBlobs(filter, grey, list(all), taken);
        // Fatal, because the count sizes the buffers for both results below.
        ASSERT_EQ(GetBlobNumber(taken), GetBlobNumber(relabelled));
        EXPECT_EQ(GetBlobNumber(taken), minimumArea > 1e8 ? 0u : GetBlobNumber(filter));
        const std::size_t n = GetBlobNumber(taken);
        if (minimumArea == 0.0) {
            // Guards against an image with so few blobs that the comparison would prove little.
            ASSERT_GT(n, 20u);
        }
        for (std::int32_t code : all) {
            for (std::int32_t type : {kResultTypeInt32, kResultTypeFloat}) {
                // Raw 32-bit words hold either type, so floats are compared bit by bit and even
                // 0.0 and -0.0 would differ. The extra slot keeps the buffer pointer valid when no
                // blob is kept.
                std::vector<std::uint32_t> a(n + 1, 0), b(n + 1, 0);
                EXPECT_EQ(GetBlobResult(taken, code + type, a.data(), n), n);
                EXPECT_EQ(GetBlobResult(relabelled, code + type, b.data(), n), n);
                EXPECT_EQ(a, b) << "feature " << code << " type " << type;
            }
        }
    }
}

TEST_F(BlobOperations, KeptBlobsOfAResultNeverCalculatedChangeNothing) {
    const ImagingId earlier = calculate(image(kThreeBlobs), {kBlobArea});
    // The source has no labelling to take blobs from, so the destination must keep its earlier
    // measurements instead of being emptied.
    CalculateKeptBlobs(result(), 0, list({kBlobArea}), earlier);
    EXPECT_EQ(ints(earlier, kBlobArea), (V{1, 5, 3}));
}

TEST_F(BlobOperations, LiveCountsFollowAllocAndFreeOfBothKinds) {
    // Counts are compared with these starting values, so objects that already exist do not matter.
    const std::size_t lists = LiveObjectCount(ObjectKind::BlobFeatureList);
    const std::size_t results = LiveObjectCount(ObjectKind::BlobResult);
    ImagingId l = 0;
    ImagingId r = 0;
    // Allocated directly and not through the helpers, because this test frees the ids itself and
    // they must not be recorded in blobObjects_ as well.
    AllocBlobFeatureList(system_, &l);
    AllocBlobResult(system_, &r);
    EXPECT_EQ(LiveObjectCount(ObjectKind::BlobFeatureList), lists + 1);
    EXPECT_EQ(LiveObjectCount(ObjectKind::BlobResult), results + 1);
    const ImagingId img = image({"#"});
    const std::size_t images = LiveObjectCount(ObjectKind::Image);
    FreeBlobObject(img); // not a blob object
    EXPECT_EQ(LiveObjectCount(ObjectKind::Image), images);
    FreeBlobObject(l);
    FreeBlobObject(r);
    EXPECT_EQ(LiveObjectCount(ObjectKind::BlobFeatureList), lists);
    EXPECT_EQ(LiveObjectCount(ObjectKind::BlobResult), results);
    // Starts at a nonzero value, so the 0 expected below proves that the failed allocation
    // overwrote the id.
    ImagingId none = 5;
    AllocBlobResult(0, &none);
    EXPECT_EQ(none, 0);
}

} // namespace
