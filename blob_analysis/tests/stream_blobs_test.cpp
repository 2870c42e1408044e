// The line-by-line labelling on its own: lines past 2^31, the sums of merged blobs, and bands
// labelled on their own and joined.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "BlobFeatures.h"
#include "StreamBlobs.h"

namespace {

using ImagingLibrary::detail::FeatureIndex;
using ImagingLibrary::detail::FeaturesFromSums;
using ImagingLibrary::detail::FeaturesFromSumsGives;
using ImagingLibrary::detail::BandEdges;
using ImagingLibrary::detail::FinishedBlob;
using ImagingLibrary::detail::StreamBlobs;

/* The finished blobs of a picture ('#' foreground), one line at a time. */
std::vector<FinishedBlob> LabelPicture(const std::vector<std::string>& picture) {
    StreamBlobs blobs;
    blobs.Reset(static_cast<int>(picture[0].size()), 1, 0);
    std::vector<FinishedBlob> finished;
    for (const std::string& row : picture) {
        std::vector<std::uint8_t> line;
        for (char c : row) line.push_back(c == '#' ? 200 : 0);
        blobs.AddLine(line.data(), finished);
    }
    blobs.Finish(finished);
    return finished;
}

/* A picture and the first pixels (line, column) of its blobs in raster order. */
struct FirstPixelCase {
    const char* name;
    std::vector<std::string> picture;
    std::vector<std::pair<std::int64_t, int>> firstPixels;
};

// Blobs whose parts begin apart and merge later: the first pixel is the leftmost of the top line
// whichever part absorbs the others, and a part that begins lower never moves it, even when it
// lies further left.
const FirstPixelCase kFirstPixelCases[] = {
    {"v_arms_on_one_line", {"#...#", ".#.#.", "..#.."}, {{0, 0}}},
    {"comb_of_three_teeth", {"#.#.#", "#.#.#", "#####"}, {{0, 0}}},
    {"left_arm_drifts_right", {"#......#", ".#.....#", "..#....#", "...#...#", "....####"}, {{0, 0}}},
    {"right_arm_is_taller_and_bends_left", {"#...#", "#...#", "#..#.", "#.#..", "##..."}, {{0, 0}}},
    {"a_later_part_further_left", {"....#", "#...#", "#####"}, {{0, 4}}},
    {"a_later_part_joins_two_tops", {"..#.#", "#..#.", ".##.."}, {{0, 2}}},
    {"two_blobs_on_one_line", {"#..#", "#..#"}, {{0, 0}, {0, 3}}},
};

TEST(StreamBlobs, MergedPartsKeepTheFirstPixelOfTheirTopLine) {
    for (const FirstPixelCase& c : kFirstPixelCases) {
        std::vector<FinishedBlob> finished = LabelPicture(c.picture);
        std::vector<std::pair<std::int64_t, int>> got;
        for (const FinishedBlob& blob : finished) got.emplace_back(blob.sums.top, blob.firstColumn);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.firstPixels) << c.name;
    }
}

/* A 5 x 5 diamond and, beside it, a V whose arms meet two lines below their tops, from firstLine on. */
std::vector<FinishedBlob> Label(std::int64_t firstLine) {
    const char* const picture[] = {
        "..#.....#...#..",
        ".###.....#.#...",
        "#####.....#....",
        ".###...........",
        "..#............",
    };
    StreamBlobs blobs;
    blobs.Reset(15, 1, firstLine);
    std::vector<FinishedBlob> finished;
    for (const char* row : picture) {
        std::vector<std::uint8_t> line;
        for (const char* c = row; *c != 0; ++c) line.push_back(*c == '#' ? 200 : 0);
        blobs.AddLine(line.data(), finished);
    }
    blobs.Finish(finished);
    return finished;
}

TEST(StreamBlobs, LinesPast2To31KeepTheirNumbersAndTheShapesTheirMeasures) {
    const std::int64_t far = (std::int64_t{3} << 30) + 7;
    const std::vector<FinishedBlob> near = Label(7);
    const std::vector<FinishedBlob> beyond = Label(far);
    ASSERT_EQ(near.size(), 2u);
    ASSERT_EQ(beyond.size(), 2u);
    std::vector<double> nearValues, beyondValues;
    std::vector<ImagingLibrary::detail::BlobSums> nearSums, beyondSums;
    for (std::size_t b = 0; b < 2; ++b) {
        EXPECT_EQ(beyond[b].sums.top - far, near[b].sums.top - 7);
        EXPECT_EQ(beyond[b].sums.bottom - far, near[b].sums.bottom - 7);
        EXPECT_EQ(beyond[b].firstColumn, near[b].firstColumn);
        nearSums.push_back(near[b].sums);
        beyondSums.push_back(beyond[b].sums);
    }
    // The V finishes first (its last line comes first), with its first pixel at its left arm.
    EXPECT_EQ(near[0].firstColumn, 8);
    EXPECT_EQ(near[0].sums.area, 5);
    EXPECT_EQ(near[0].sums.runPairs, 4);  // no hole: runs - pairs = 1
    EXPECT_EQ(near[1].sums.area, 13);
    const auto all = FeaturesFromSumsGives();
    FeaturesFromSums(nearSums, all, 64, nearValues);
    FeaturesFromSums(beyondSums, all, 64, beyondValues);
    for (std::int32_t code : {ImagingLibrary::kBlobFeretMinDiameter, ImagingLibrary::kBlobFeretMaxDiameter,
                              ImagingLibrary::kBlobFeretMeanDiameter, ImagingLibrary::kBlobConvexPerimeter,
                              ImagingLibrary::kBlobRoughness, ImagingLibrary::kBlobPerimeter,
                              ImagingLibrary::kBlobNumberOfHoles}) {
        for (std::size_t b = 0; b < 2; ++b) {
            const std::size_t i = b * ImagingLibrary::detail::kBlobFeatureCount + FeatureIndex(code);
            EXPECT_EQ(beyondValues[i], nearValues[i]) << "code " << code << " blob " << b;
        }
    }
    // The centre's line: exact in 64 bits, (far + 2) for the diamond.
    const std::size_t centre = ImagingLibrary::detail::kBlobFeatureCount + FeatureIndex(ImagingLibrary::kBlobCenterOfGravityY);
    EXPECT_EQ(beyondValues[centre], static_cast<double>(far + 2));
}

/* Everything a finished blob is measured from, for comparing two labellings. */
auto Key(const FinishedBlob& b) {
    const auto& s = b.sums;
    std::vector<int> corners;
    for (const auto& p : s.endCorners) corners.insert(corners.end(), {p.x, p.y});
    return std::make_tuple(s.top, b.firstColumn, s.area, s.runs, s.verticalContacts, s.runPairs, s.sumX, s.sumY,
                           s.greySum, s.greySumSquared, s.greyMin, s.greyMax, s.left, s.right, s.bottom,
                           s.cornerBase, corners);
}

/* The finished blobs of an image, labelled in bands of the given heights (cycled) that are joined
   in order, or line by line when heights is empty; sorted by their first pixel. */
std::vector<decltype(Key(FinishedBlob{}))> Labelled(const std::vector<std::uint8_t>& image, int width,
                                                    std::int64_t firstLine, const std::vector<int>& heights) {
    const int lines = static_cast<int>(image.size()) / width;
    StreamBlobs whole, band;
    whole.Reset(width, 100, firstLine);
    std::vector<FinishedBlob> finished;
    BandEdges edges;
    for (int line = 0, cut = 0; line < lines; ++cut) {
        const int height = heights.empty() ? 1 : std::min(lines - line, heights[cut % heights.size()]);
        if (heights.empty()) {
            whole.AddLine(&image[static_cast<std::size_t>(line) * width], finished);
        } else {
            band.BeginBand(width, 100, firstLine + line);
            for (int y = line; y < line + height; ++y) band.AddLine(&image[static_cast<std::size_t>(y) * width], finished);
            band.TakeBand(edges);
            whole.AddBand(edges, finished);
        }
        line += height;
    }
    whole.Finish(finished);
    std::vector<decltype(Key(FinishedBlob{}))> keys;
    for (const FinishedBlob& blob : finished) keys.push_back(Key(blob));
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Random images from sparse specks to a foreground that is mostly one blob with many holes, with
// blobs that cross many band edges and merge far below where their parts began: labelled in bands
// of one line, of two, of random heights, and in one band, they give every sum and corner of the
// line-by-line labelling.
TEST(StreamBlobs, BandsLabelledOnTheirOwnAndJoinedGiveTheLineByLineBlobs) {
    const int width = 37;
    const int lines = 120;
    std::mt19937 random(3);
    for (const int percent : {5, 30, 55, 70}) {
        std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * lines);
        for (std::uint8_t& v : image) {
            v = std::uniform_int_distribution<int>(0, 99)(random) < percent
                    ? static_cast<std::uint8_t>(std::uniform_int_distribution<int>(100, 255)(random))
                    : 0;
        }
        for (int y = 0; y < lines; ++y) image[static_cast<std::size_t>(y) * width + width - 1] = 200;  // a tall bar
        for (const std::int64_t firstLine : {std::int64_t{0}, (std::int64_t{1} << 31) - 50}) {
            const auto byLine = Labelled(image, width, firstLine, {});
            ASSERT_FALSE(byLine.empty());
            std::vector<int> randomHeights;
            for (int i = 0; i < 40; ++i) randomHeights.push_back(std::uniform_int_distribution<int>(1, 9)(random));
            for (const std::vector<int>& heights : {std::vector<int>{1}, {2}, randomHeights, {lines}}) {
                EXPECT_EQ(Labelled(image, width, firstLine, heights), byLine)
                    << percent << "% foreground, bands of " << heights[0] << "..., first line " << firstLine;
            }
        }
    }
}

} // namespace
