// Image buffers: allocation, child images, clear, copies, pixel data,
// arithmetic and binarization on small images with exact expected pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ImagingLibrary.h"
#include "ImagingTestFixture.h"

using namespace ImagingLibrary;

namespace {

using imaging_test::Bytes;

class ImagingImages : public imaging_test::ImagingFixture {};

TEST_F(ImagingImages, NewImagesAreZero) {
    EXPECT_EQ(pixels(image(3, 2)), Bytes(6, 0));
    ImagingId colour = 0;
    AllocColorImage(system_, 1, 2, 2, kImageType8Bit, kImageAttributesProcessing, &colour);
    ASSERT_NE(colour, 0);
    EXPECT_EQ(pixels(colour), Bytes(4, 0));
    // This image was not made by the fixture's image() helper, so the test frees it itself.
    FreeImage(colour);
}

// A value is rounded to the nearest level and clamped to 0 to 255: 127.4 gives 127, 127.5 gives
// 128, -3 gives 0 and 300 gives 255.
TEST_F(ImagingImages, ClearRoundsAndSaturates) {
    const struct { double value; int expected; } cases[] = {
        {0.0, 0}, {150.0, 150}, {127.4, 127}, {127.5, 128}, {-3.0, 0}, {300.0, 255}, {255.4, 255},
    };
    ImagingId id = image(2, 2);
    for (const auto& c : cases) {
        ClearImage(id, c.value);
        EXPECT_EQ(pixels(id), Bytes(4, static_cast<std::uint8_t>(c.expected))) << c.value;
    }
}

// The common area is 2 x 2, so the tall image receives 1, 2, 4, 5 and its last row keeps 9.
// Copying back puts the same four values where they came from, and the third column (3 and 6)
// stays.
TEST_F(ImagingImages, CopyImageCopiesTheOverlappingTopLeftArea) {
    ImagingId wide = image(3, 2, {1, 2, 3, 4, 5, 6});
    ImagingId tall = filled(2, 3, 9);
    CopyImage(wide, tall);
    EXPECT_EQ(pixels(tall), (Bytes{1, 2, 4, 5, 9, 9}));
    CopyImage(tall, wide);
    EXPECT_EQ(pixels(wide), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST_F(ImagingImages, CopyImageAtClipsOnEverySide) {
    const Bytes source{1, 2, 3, 4, 5, 6, 7, 8, 9}; // 3 x 3
    // The offset is where the source's top left pixel lands in the 4 x 4 target. At (-1, 0) the
    // source loses its first column, and at (3, -2) only its 7 is left, in the top right corner.
    // The two extreme offsets would overflow an int if the clipping added or subtracted widths
    // carelessly.
    const struct { int x, y; Bytes expected; } cases[] = {
        {1, 1, {0, 0, 0, 0, 0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9}},
        {-1, 0, {2, 3, 0, 0, 5, 6, 0, 0, 8, 9, 0, 0, 0, 0, 0, 0}},
        {3, -2, {0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {4, 0, Bytes(16, 0)},
        {-3, -3, Bytes(16, 0)},
        {2147483647, 0, Bytes(16, 0)},
        {-2147483647 - 1, 0, Bytes(16, 0)},
    };
    ImagingId from = image(3, 3, source);
    for (const auto& c : cases) {
        // A new zeroed target for each case keeps pixels of an earlier copy from hiding a missing
        // or misplaced write.
        ImagingId to = image(4, 4);
        CopyImageAt(from, to, c.x, c.y);
        EXPECT_EQ(pixels(to), c.expected) << c.x << "," << c.y;
    }
}

// Clipping must not change the step between data rows, which stays 3 bytes. At (2, 2) only 1 and 2
// fit in the last row; at (-1, -1) the first row and first column fall away, which leaves 5 and 6
// at the top left.
TEST_F(ImagingImages, PutImageDataReadsRowsOfItsWidthAndClips) {
    const Bytes data{1, 2, 3, 4, 5, 6}; // 3 x 2
    const struct { int x, y; Bytes expected; } cases[] = {
        {0, 0, {1, 2, 3, 0, 4, 5, 6, 0, 0, 0, 0, 0}},
        {2, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
        {-1, -1, {5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {4, 0, Bytes(12, 0)},
    };
    for (const auto& c : cases) {
        ImagingId id = image(4, 3);
        PutImageData(id, c.x, c.y, 3, 2, data.data());
        EXPECT_EQ(pixels(id), c.expected) << c.x << "," << c.y;
    }
}

// Sharing is checked in both directions. Clearing the child sets the middle two columns of the
// parent's rows 1 and 2. Writing 5, 6, 8, 9 into the parent's row 2 then shows 6 and 8 in the
// child's second row.
TEST_F(ImagingImages, ChildSharesItsParentsPixels) {
    ImagingId parent = image(4, 3);
    ImagingId child = 0;
    AllocChildImage(parent, 1, 1, 2, 2, &child);
    ASSERT_NE(child, 0);
    ClearImage(child, 7);
    EXPECT_EQ(pixels(parent), (Bytes{0, 0, 0, 0, 0, 7, 7, 0, 0, 7, 7, 0}));
    const Bytes row{5, 6, 8, 9};
    PutImageData(parent, 0, 2, 4, 1, row.data());
    EXPECT_EQ(pixels(child), (Bytes{7, 7, 6, 8}));
    FreeImage(child);
}

// A whole-image copy shares its source's pixels until one side is written: every way of writing
// either side leaves the other as it was.
/* Writes of each kind into an image of the pixels 1, 2, 3, 4, and what they leave there. */
const std::uint8_t nine = 9;
// The write functions are plain function pointers, so the lambdas can capture nothing and the byte
// for "put" lives at namespace scope. Binarize, translate and arithmetic run in place: they must
// read the old pixels 1, 2, 3, 4 although their target is the same image. Binarize turns 3 and 4
// into 255 because only they exceed 2, and the difference of an image with itself is 0.
const struct Writer {
    const char* name;
    void (*write)(ImagingId);
    Bytes written;
} writers[] = {
    {"put", [](ImagingId id) { PutImageData(id, 0, 0, 1, 1, &nine); }, {9, 2, 3, 4}},
    {"clear", [](ImagingId id) { ClearImage(id, 5); }, {5, 5, 5, 5}},
    {"binarize", [](ImagingId id) { BinarizeImage(id, id, kCondGreater, 2, 0); }, {0, 0, 255, 255}},
    {"translate", [](ImagingId id) { TranslateImage(id, id, 1, 0, 0); }, {1, 1, 2, 3}},
    {"arithmetic", [](ImagingId id) { ImageArithmetic(id, id, id, kArithAbsoluteDifference); }, {0, 0, 0, 0}},
};

TEST_F(ImagingImages, CopiesStayApartWhicheverSideIsWritten) {
    const Bytes original{1, 2, 3, 4};
    for (const auto& w : writers) {
        // Writing the source and writing the copy are separate cases, since an implementation
        // could detach only the side that was copied into.
        for (bool writeSource : {true, false}) {
            ImagingId source = image(4, 1, original);
            ImagingId copy = image(4, 1);
            CopyImage(source, copy);
            w.write(writeSource ? source : copy);
            EXPECT_EQ(pixels(writeSource ? copy : source), original) << w.name;
            EXPECT_EQ(pixels(writeSource ? source : copy), w.written) << w.name;
        }
    }
}

// An image that reads the caller's bytes in place never writes them: not when it is written, not
// through a copy shared from it, not through a child.
TEST_F(ImagingImages, BorrowedBytesAreNeverWritten) {
    const Bytes original{1, 2, 3, 4};
    for (const auto& w : writers) {
        for (const char* through : {"image", "copy", "child"}) {
            // The caller's bytes are made anew for each case, so any change found in them comes
            // from this one write.
            Bytes caller = original;
            ImagingId borrowing = image(4, 1);
            ASSERT_TRUE(BorrowImageData(borrowing, 4, 1, caller.data()));
            ImagingId target = borrowing;
            if (std::string(through) == "copy") {
                target = image(4, 1);
                CopyImage(borrowing, target);
            } else if (std::string(through) == "child") {
                AllocChildImage(borrowing, 0, 0, 4, 1, &target);
                // The child goes on the fixture's list, like the images that image() makes,
                // instead of being freed in the loop.
                images_.push_back(target);
            }
            w.write(target);
            EXPECT_EQ(caller, original) << w.name << " through the " << through;
            // The child covers the whole 4 x 1 image, so the same expected pixels hold for all
            // three routes. The write must take effect even though the caller's bytes stay as they
            // were.
            EXPECT_EQ(pixels(target), w.written) << w.name << " through the " << through;
        }
    }
}

// The size is compared by width and height, not by byte count: 2 x 2 is refused for a 4 x 1 image
// although both hold four bytes. A child is refused even when the size matches, and so is a null
// pointer.
TEST_F(ImagingImages, BorrowingTakesOnlyAWholeImageOfItsSize) {
    Bytes caller{1, 2, 3, 4};
    ImagingId parent = image(4, 1);
    ImagingId child = 0;
    AllocChildImage(parent, 0, 0, 2, 1, &child);
    images_.push_back(child);
    EXPECT_FALSE(BorrowImageData(parent, 2, 2, caller.data()));
    EXPECT_FALSE(BorrowImageData(child, 2, 1, caller.data()));
    EXPECT_FALSE(BorrowImageData(parent, 4, 1, nullptr));
    EXPECT_TRUE(BorrowImageData(image(2, 2), 2, 2, caller.data()));
}

// A child shows its parent's pixels as they are when it is used: after the parent is cleared or
// copied into, and a write through the child reaches the parent but not the copy's source.
TEST_F(ImagingImages, ChildSeesItsParentAsItIsAtEachUse) {
    ImagingId parent = image(4, 1, {1, 2, 3, 4});
    ImagingId child = 0;
    AllocChildImage(parent, 1, 0, 2, 1, &child);
    ASSERT_NE(child, 0);
    ClearImage(parent, 7);
    EXPECT_EQ(pixels(child), (Bytes{7, 7}));

    // Here the child exists before its parent takes over the pixels of another image. It must not
    // hold on to the buffer the parent had when the child was made, or clearing it would miss the
    // parent.
    ImagingId fresh = image(4, 1);
    ImagingId unused = 0;
    AllocChildImage(fresh, 1, 0, 2, 1, &unused);
    ASSERT_NE(unused, 0);
    ImagingId source = image(4, 1, {5, 6, 7, 8});
    CopyImage(source, fresh);
    ClearImage(unused, 0);
    // Clearing the child sets columns 1 and 2 of the parent, so 5, 6, 7, 8 becomes 5, 0, 0, 8,
    // while the source of the copy keeps all four values.
    EXPECT_EQ(pixels(fresh), (Bytes{5, 0, 0, 8}));
    EXPECT_EQ(pixels(source), (Bytes{5, 6, 7, 8}));
    FreeImage(unused);
    FreeImage(child);
}

TEST_F(ImagingImages, ChildOutsideItsParentIsRefused) {
    ImagingId parent = image(4, 3);
    // The parent is 4 x 3. At x = 3 a width of 2 would end at 5, and at y = 2 a height of 2 would
    // end at 4, both past the edge. The cases with 2147483647 would wrap to a negative end if
    // position and size were added as ints.
    const struct { int x, y, width, height; } cases[] = {
        {-1, 0, 2, 2}, {0, -1, 2, 2}, {3, 0, 2, 1}, {0, 2, 1, 2}, {0, 0, 0, 1}, {0, 0, 1, 0},
        {0, 0, 5, 3}, {2147483647, 0, 1, 1}, {1, 1, 2147483647, 1},
    };
    for (const auto& c : cases) {
        // The preset 99 shows that a refusal writes 0 to the output, not merely that it leaves the
        // output alone.
        ImagingId child = 99;
        AllocChildImage(parent, c.x, c.y, c.width, c.height, &child);
        EXPECT_EQ(child, 0) << c.x << "," << c.y << " " << c.width << "x" << c.height;
    }
    // A child exactly as large as its parent is the largest one allowed.
    ImagingId whole = 0;
    AllocChildImage(parent, 0, 0, 4, 3, &whole);
    EXPECT_NE(whole, 0);
    FreeImage(whole);
}

// Freeing the parent removes its identifier at once, but the pixels live on for as long as the
// child needs them, for reading and for writing.
TEST_F(ImagingImages, ChildKeepsPixelsAfterItsParentIsFreed) {
    ImagingId parent = 0;
    AllocImage(system_, 4, 4, kImageType8Bit, kImageAttributesProcessing, &parent);
    ClearImage(parent, 3);
    ImagingId child = 0;
    AllocChildImage(parent, 2, 2, 2, 2, &child);
    ASSERT_NE(child, 0);
    FreeImage(parent);
    EXPECT_EQ(detail::FindImage(parent), nullptr);
    EXPECT_EQ(pixels(child), Bytes(4, 3));
    ClearImage(child, 4);
    EXPECT_EQ(pixels(child), Bytes(4, 4));
    FreeImage(child);
}

// Only the 2 x 2 area common to both sources and the target is written; the rest of the 3 x 3
// target keeps 9. The second row of the difference is |0 - 255| = 255 and |255 - 1| = 254.
TEST_F(ImagingImages, ArithmeticOverTheCommonArea) {
    const Bytes a{10, 200, 0, 255}; // 2 x 2
    const Bytes b{30, 100, 255, 255, 1, 1};   // 3 x 2
    const struct { std::int32_t operation; Bytes expected; } cases[] = {
        {kArithAbsoluteDifference, {20, 100, 9, 255, 254, 9, 9, 9, 9}},
        {kArithMinimum, {10, 100, 9, 0, 1, 9, 9, 9, 9}},
    };
    ImagingId first = image(2, 2, a);
    ImagingId second = image(3, 2, b);
    for (const auto& c : cases) {
        ImagingId to = filled(3, 3, 9);
        ImageArithmetic(first, second, to, c.operation);
        EXPECT_EQ(pixels(to), c.expected) << c.operation;
    }
}

// The target may be either operand. The first call makes a 30, 30, and the second uses that
// result: the minimum of 30, 30 and 40, 20 is 30, 20.
TEST_F(ImagingImages, ArithmeticIntoOneOfItsSources) {
    ImagingId a = image(2, 1, {10, 50});
    ImagingId b = image(2, 1, {40, 20});
    ImageArithmetic(a, b, a, kArithAbsoluteDifference);
    EXPECT_EQ(pixels(a), (Bytes{30, 30}));
    ImageArithmetic(a, b, b, kArithMinimum);
    EXPECT_EQ(pixels(b), (Bytes{30, 20}));
}

TEST_F(ImagingImages, ArithmeticIgnoresBadOperandsAndOperations) {
    ImagingId a = image(2, 1, {10, 50});
    ImagingId b = image(2, 1, {40, 20});
    ImagingId to = filled(2, 1, 9);
    // Operands are passed as doubles, so a value must be exactly an identifier: a + 0.5 must not
    // be truncated to a, and 1e300 fits no identifier. The system's identifier is live but names
    // no image, and 18 is not an accepted operation.
    const struct { double first, second; std::int32_t operation; } cases[] = {
        {double(a), double(b), 18}, {a + 0.5, double(b), kArithMinimum},
        {double(a), -1.0, kArithMinimum}, {double(a), 1e300, kArithMinimum},
        {0.0, double(b), kArithMinimum}, {double(a), double(system_), kArithMinimum},
    };
    for (const auto& c : cases) {
        ImageArithmetic(c.first, c.second, to, c.operation);
        EXPECT_EQ(pixels(to), (Bytes{9, 9})) << c.first << " " << c.second << " " << c.operation;
    }
}

// Levels are compared with the bounds as given, without rounding: a range from 10.5 leaves out 10
// and takes 11, and nothing equals 10.5. Both ends of a range belong to it. Bounds beyond 0 to 255
// are valid and match every level or none.
TEST_F(ImagingImages, BinarizeEveryCondition) {
    const Bytes levels{0, 10, 11, 100, 200, 255};
    const std::uint8_t o = 0, I = 255;
    const struct { std::int32_t condition; double low, high; Bytes expected; } cases[] = {
        {kCondInRange, 10, 100, {o, I, I, I, o, o}},
        {kCondInRange, 10.5, 100, {o, o, I, I, o, o}},
        {kCondInRange, -5, 300, {I, I, I, I, I, I}},
        {kCondOutRange, 10, 100, {I, o, o, o, I, I}},
        {kCondOutRange, 10.5, 199.9, {I, I, o, o, I, I}},
        {kCondEqual, 11, 0, {o, o, I, o, o, o}},
        {kCondEqual, 10.5, 0, {o, o, o, o, o, o}},
        {kCondNotEqual, 11, 0, {I, I, o, I, I, I}},
        {kCondGreater, 100, 0, {o, o, o, o, I, I}},
        {kCondGreater, 300, 0, {o, o, o, o, o, o}},
        {kCondLess, 10, 0, {I, o, o, o, o, o}},
        {kCondLess, 10.5, 0, {I, I, o, o, o, o}},
        {kCondGreaterOrEqual, 100, 0, {o, o, o, I, I, I}},
        {kCondGreaterOrEqual, -5, 0, {I, I, I, I, I, I}},
        {kCondLessOrEqual, 11, 0, {I, I, I, o, o, o}},
        {kCondLessOrEqual, -1, 0, {o, o, o, o, o, o}},
    };
    ImagingId source = image(6, 1, levels);
    for (const auto& c : cases) {
        // The fill of 77 is neither 0 nor 255, so a pixel that was not written stands out.
        ImagingId to = filled(6, 1, 77);
        BinarizeImage(source, to, c.condition, c.low, c.high);
        EXPECT_EQ(pixels(to), c.expected) << c.condition << " " << c.low << " " << c.high;
    }
}

TEST_F(ImagingImages, BinarizeWithUnknownConditionWritesNothing) {
    ImagingId source = image(2, 1, {0, 200});
    ImagingId to = filled(2, 1, 77);
    BinarizeImage(source, to, 9, 0, 255);
    BinarizeImage(source, to, 0, 0, 255);
    EXPECT_EQ(pixels(to), (Bytes{77, 77}));
}

TEST_F(ImagingImages, BinarizeInPlace) {
    ImagingId id = image(3, 1, {5, 50, 244});
    BinarizeImage(id, id, kCondGreater, 40, 0);
    EXPECT_EQ(pixels(id), (Bytes{0, 255, 255}));
}

TEST_F(ImagingImages, OperationsOnFreedIdentifiersDoNothing) {
    ImagingId kept = filled(2, 2, 5);
    ImagingId freed = filled(2, 2, 6);
    FreeImage(freed);
    const Bytes data{1, 2, 3, 4};
    // Four kinds of bad identifier: one already freed, zero, a negative one, and a live one that
    // belongs to a system.
    for (ImagingId gone : {freed, ImagingId{0}, ImagingId{-7}, system_}) {
        ClearImage(gone, 1);
        CopyImage(gone, kept);
        CopyImage(kept, gone);
        CopyImageAt(gone, kept, 0, 0);
        TranslateImage(gone, kept, 1, 0, kTranslateBilinear);
        ImageArithmetic(gone, kept, kept, kArithMinimum);
        ImageArithmetic(kept, kept, gone, kArithMinimum);
        BinarizeImage(gone, kept, kCondGreater, 0, 0);
        PutImageData(gone, 0, 0, 2, 2, data.data());
        FreeImage(gone);
        ImagingId child = 99;
        AllocChildImage(gone, 0, 0, 1, 1, &child);
        EXPECT_EQ(child, 0);
    }
    EXPECT_EQ(pixels(kept), Bytes(4, 5));
    // The loop also passed the system's identifier to FreeImage, which must not have removed the
    // system.
    EXPECT_NE(detail::Find(system_, ObjectKind::System), nullptr);
}

} // namespace
