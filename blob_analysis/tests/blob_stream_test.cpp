// BlobStream against the whole-image run: the same blobs with the same feature bits for every
// way of cutting the image into pushes, the codes of bad calls, and reuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ComparisonCases.h"
#include "ScratchDir.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/BlobStream.h"
#include "vellumor/Features.h"

namespace {

/* One blob: where its first pixel is and the bits of every feature's answer. */
struct BlobRow {
    long long line;
    int column;
    std::vector<std::uint32_t> bits;
    bool operator<(const BlobRow& o) const { return std::tie(line, column) < std::tie(o.line, o.column); }
    bool operator==(const BlobRow& o) const { return line == o.line && column == o.column && bits == o.bits; }
};

/* Features the stream measures: the 23 of the feature store. */
const std::vector<std::string>& StreamFeatures() {
    static const std::vector<std::string> names = {
        "M_AREA", "M_PERIMETER", "M_BOX_X_MIN", "M_BOX_Y_MIN", "M_BOX_X_MAX", "M_BOX_Y_MAX",
        "M_FERET_MIN_DIAMETER", "M_FERET_MAX_DIAMETER", "M_FERET_MEAN_DIAMETER", "M_CONVEX_PERIMETER",
        "M_COMPACTNESS", "M_NUMBER_OF_HOLES", "M_FERET_ELONGATION", "M_ROUGHNESS", "M_SUM_PIXEL",
        "M_MIN_PIXEL", "M_MAX_PIXEL", "M_MEAN_PIXEL", "M_SIGMA_PIXEL", "M_CENTER_OF_GRAVITY_X",
        "M_CENTER_OF_GRAVITY_Y", "M_SUM_PIXEL_SQUARED", "M_NUMBER_OF_RUNS"};
    return names;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    return text;
}

std::uint32_t Bits(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

using vellumor::Interpolation;

/* Comparison of a case: none, or along X (0) or Y (1) with a pitch, and the settings beyond the
   default ones (a second pitch compares along both axes). */
struct Comparison {
    bool compare;
    int direction;
    double pitch;
    int repeats = 1;
    Interpolation interpolation = Interpolation::Bilinear;
    double crossOffset = 0.0;
    double pitch2 = 0.0;
    double crossOffset2 = 0.0;

    vellumor::ComparisonSettings Settings() const {
        return CaseSettings(direction, pitch, repeats, interpolation, crossOffset, pitch2, crossOffset2);
    }
    /* Whether the case goes through the calls with settings. */
    bool BySettings() const { return compare && !vellumor::IsDefaultComparison(Settings()); }
};

std::vector<BlobRow> WholeImage(BlobAnalysis& ba, const std::vector<std::uint8_t>& image, int width, int height,
                                const Comparison& c, unsigned char threshold) {
    if (c.BySettings()) {
        ba.Run(image.data(), width, height, c.Settings(), 0, threshold);
    } else if (c.compare) {
        ba.Run(image.data(), width, height, c.direction, c.pitch, 0, threshold);
    } else {
        ba.OnlyBlobAnalysis(image.data(), width, height, 0, threshold);
    }
    std::vector<BlobRow> rows;
    for (int b = 0; b < ba.GetBlobCount(); ++b) {
        BlobRow row{static_cast<long long>(ba.GetBlobFeatureValue(b, "M_BOX_Y_MIN")), 0, {}};
        for (const std::string& name : StreamFeatures()) row.bits.push_back(Bits(ba.GetBlobFeatureValue(b, name.c_str())));
        rows.push_back(row);
    }
    return rows;
}

/* Cuts: 0 a single push, 1 one line at a time, otherwise random heights up to that many lines. */
std::vector<BlobRow> Streamed(BlobStream& stream, const std::vector<std::uint8_t>& image, int width, int height,
                              const Comparison& c, unsigned char threshold, int cut, unsigned seed,
                              std::string& problem) {
    const int begun = c.BySettings() ? stream.Begin(width, c.Settings(), threshold)
                      : c.compare    ? stream.Begin(width, c.direction, c.pitch, threshold)
                                     : stream.BeginWithoutComparison(width, threshold);
    std::vector<BlobRow> rows;
    if (begun != 0) {
        problem = "Begin gave " + std::to_string(begun);
        return rows;
    }
    auto collect = [&](int finished) {
        if (finished < 0 || finished != stream.FinishedCount()) {
            problem = "a call gave " + std::to_string(finished);
            return;
        }
        for (int b = 0; b < finished; ++b) {
            BlobRow row{stream.FinishedFirstLine(b), stream.FinishedFirstColumn(b), {}};
            for (const std::string& name : StreamFeatures()) {
                row.bits.push_back(Bits(stream.FinishedFeatureValue(b, name.c_str())));
            }
            if (b > 0 && row < rows.back()) problem = "a call's blobs are not in raster order";
            rows.push_back(row);
        }
    };
    std::mt19937 random(seed);
    int line = 0;
    while (line < height) {
        int lines = height - line;
        if (cut == 1) lines = 1;
        if (cut > 1) lines = std::min(lines, std::uniform_int_distribution<int>(1, cut)(random));
        collect(stream.Push(image.data() + static_cast<std::size_t>(line) * width, lines));
        line += lines;
    }
    collect(stream.End());
    std::stable_sort(rows.begin(), rows.end());
    return rows;
}

/* A periodic pattern along the axis (with noise that repeats too), bright and dark defects of many
   sizes and shapes, some on the first and last lines, and the shapes that merge late: a U, a
   comb whose teeth meet at the bottom, a spiral, and a bar as tall as the image. */
std::vector<std::uint8_t> Panel(int width, int height, double pitch, bool alongX, unsigned seed) {
    std::mt19937 random(seed);
    const int cell = std::max(1, static_cast<int>(std::ceil(pitch)));
    std::vector<int> noise(static_cast<std::size_t>(cell) * 64);
    for (int& n : noise) n = std::uniform_int_distribution<int>(-6, 6)(random);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double along = alongX ? x : y;
            const int across = alongX ? y : x;
            const double phase = std::fmod(along, pitch) / pitch;
            const int base = phase < 0.5 ? 90 : 140;
            const int n = noise[static_cast<std::size_t>(static_cast<int>(phase * cell) % cell) * 64 + across % 64];
            image[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(base + n);
        }
    }
    auto put = [&](int x, int y, int v) {
        if (x >= 0 && x < width && y >= 0 && y < height) image[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(v);
    };
    std::uniform_int_distribution<int> px(0, width - 1), py(0, height - 1), size(1, 7);
    for (int d = 0; d < width * height / 400; ++d) {
        const int x0 = px(random), y0 = py(random), w = size(random), h = size(random);
        const int v = d % 3 == 0 ? 10 : 250;
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) {
                if (std::uniform_int_distribution<int>(0, 3)(random) != 0) put(x, y, v);
            }
        }
    }
    for (int x = 0; x < width; x += 5) {  // the border lines
        put(x, 0, 250);
        put(x + 1, height - 1, 250);
    }
    const int cx = width / 2, cy = height / 2;
    for (int y = cy - 20; y <= cy + 20; ++y) {  // U
        put(cx - 10, y, 255);
        put(cx + 10, y, 255);
    }
    for (int x = cx - 10; x <= cx + 10; ++x) put(x, cy + 20, 255);
    for (int t = 0; t < 6; ++t) {  // comb
        for (int y = 5; y < 40; ++y) put(5 + 4 * t, y, 255);
    }
    for (int x = 5; x < 30; ++x) put(x, 40, 255);
    for (double a = 0; a < 6 * 3.14159; a += 0.01) {  // spiral
        put(width / 4 + static_cast<int>(std::lround(a * 2 * std::cos(a))),
            3 * height / 4 + static_cast<int>(std::lround(a * 2 * std::sin(a))), 255);
    }
    for (int y = 0; y < height; ++y) put(width - 3, y, 255);  // as tall as the image
    return image;
}

struct StreamCase {
    const char* name;
    int width, height;
    Comparison comparison;
    unsigned char threshold;
    const char* rule;
};

const char* const kAreaRule = "Operation=M_INCLUDE Feature=M_AREA Condition=M_GREATER CondLow=2 CondHigh=M_NULL";
const char* const kFeretRule =
    "Operation=M_EXCLUDE Feature=M_FERET_MAX_DIAMETER Condition=M_LESS CondLow=4 CondHigh=M_NULL";
const char* const kGreyRule = "Operation=M_INCLUDE Feature=M_SIGMA_PIXEL Condition=M_IN_RANGE CondLow=1 CondHigh=200";

// Widths from a few pixels to wider than a band of the stream; pitches whole and fractional along X
// and Y (the top and bottom border strips included), heights just above three pitches, and
// images shorter than three pitches, which compare nothing.
const StreamCase kCases[] = {
    {"only_blobs", 97, 300, {false, 0, 0.0}, 200, kAreaRule},
    {"only_blobs_threshold_0", 13, 40, {false, 0, 0.0}, 0, kAreaRule},
    {"x_whole", 120, 200, {true, 0, 16.0}, 30, kAreaRule},
    {"x_fraction", 120, 200, {true, 0, 12.5}, 30, kFeretRule},
    {"y_whole", 90, 400, {true, 1, 16.0}, 30, kAreaRule},
    {"y_fraction", 90, 400, {true, 1, 12.5}, 30, kGreyRule},
    {"y_fraction_small", 64, 333, {true, 1, 3.3}, 25, kAreaRule},
    {"y_pitch_1", 40, 150, {true, 1, 1.0}, 20, kAreaRule},
    {"y_just_three_pitches", 70, 48, {true, 1, 16.0}, 30, kAreaRule},
    {"y_three_pitches_and_a_bit", 70, 52, {true, 1, 16.75}, 30, kAreaRule},
    {"y_shorter_than_three_pitches", 70, 40, {true, 1, 16.0}, 0, kAreaRule},
    {"y_wide", 40000, 120, {true, 1, 9.5}, 30, kAreaRule},
    // Settings: the lines a band keeps follow from the kernel's taps, the step, the cross offset
    // and the second axis; the B-spline's coefficients reach further still.
    {"y_repeats_fraction", 90, 400, {true, 1, 11.75, 2}, 30, kAreaRule},
    {"y_repeats_whole", 90, 400, {true, 1, 8.5, 2}, 30, kAreaRule},
    {"y_cubic", 90, 400, {true, 1, 12.5, 1, Interpolation::Cubic}, 30, kGreyRule},
    {"y_bspline", 90, 400, {true, 1, 12.5, 1, Interpolation::BSpline}, 30, kAreaRule},
    {"y_bspline_repeats_cross", 90, 400, {true, 1, 6.3, 3, Interpolation::BSpline, 0.45}, 30, kAreaRule},
    {"y_bilinear_cross", 90, 400, {true, 1, 12.5, 1, Interpolation::Bilinear, -0.5}, 30, kFeretRule},
    {"y_cubic_short", 70, 52, {true, 1, 16.75, 1, Interpolation::Cubic}, 30, kAreaRule},
    {"x_cubic", 120, 200, {true, 0, 12.5, 1, Interpolation::Cubic}, 30, kAreaRule},
    {"x_cubic_cross", 120, 200, {true, 0, 12.5, 1, Interpolation::Cubic, 0.4}, 30, kAreaRule},
    {"x_bspline_cross", 120, 200, {true, 0, 12.5, 2, Interpolation::BSpline, -1.3}, 30, kFeretRule},
    {"x_both_axes", 120, 300, {true, 0, 16.0, 1, Interpolation::Bilinear, 0.0, 12.5, 0.3}, 30, kAreaRule},
    {"y_both_axes_bspline", 120, 300, {true, 1, 12.5, 1, Interpolation::BSpline, 0.25, 16.0, 0.0}, 30, kAreaRule},
};

class BlobStreamExactness : public ::testing::TestWithParam<StreamCase> {};

TEST_P(BlobStreamExactness, EveryCutFinishesTheWholeImagesBlobsWithTheSameBits) {
    const StreamCase& c = GetParam();
    ScratchDir dir;
    BlobAnalysis ba;
    ba.SelectFeature(dir.write("features.txt", Joined(StreamFeatures())).c_str());
    ba.Select(dir.write("rule.txt", c.rule).c_str());
    const bool alongX = c.comparison.compare && c.comparison.direction == 0;
    const double pitch = c.comparison.compare ? c.comparison.pitch : 16.0;
    const std::vector<std::uint8_t> image = Panel(c.width, c.height, pitch, alongX, 7);
    std::vector<BlobRow> whole = WholeImage(ba, image, c.width, c.height, c.comparison, c.threshold);
    ASSERT_GT(whole.size(), 0u);
    BlobStream stream(ba);
    // Cuts into pushes, band lines (0: the default) and threads. With several threads the lines of
    // one push go to as many bands, so that blobs cross band edges inside a push too.
    for (auto [cut, band, threads] : {std::tuple{0, 0, 1}, {1, 1, 1}, {3, 7, 1}, {40, 64, 1}, {500, 0, 1}, {0, 256, 3},
                                      {500, 512, 8}, {1, 5, 8}, {0, 0, 2}, {0, 0, 3}, {0, 0, 8}, {60, 0, 2},
                                      {90, 9, 3}, {200, 0, 8}}) {
        stream.SetBandLines(band);
        stream.SetThreads(threads);
        std::string problem;
        std::vector<BlobRow> streamed = Streamed(stream, image, c.width, c.height, c.comparison, c.threshold, cut,
                                                 static_cast<unsigned>(cut), problem);
        EXPECT_EQ(problem, "") << "cut " << cut << " band " << band << " threads " << threads;
        ASSERT_EQ(streamed.size(), whole.size()) << "cut " << cut;
        for (std::size_t b = 0; b < whole.size(); ++b) {
            ASSERT_EQ(streamed[b].bits, whole[b].bits) << "cut " << cut << " band " << band << ", blob " << b << " of line "
                                                       << streamed[b].line;
            ASSERT_EQ(streamed[b].line, whole[b].line) << "cut " << cut << ", blob " << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BlobStreamExactness, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

/* A configured object for the call tests: area and centre, blobs above 2 pixels. */
struct Configured {
    ScratchDir dir;
    BlobAnalysis ba;
    Configured() {
        ba.SelectFeature(dir.write("features.txt", "M_AREA M_CENTER_OF_GRAVITY_Y").c_str());
        ba.Select(dir.write("rule.txt", kAreaRule).c_str());
    }
};

TEST(BlobStreamCalls, BadArgumentsGetTheirCodes) {
    Configured c;
    BlobStream stream(c.ba);
    const double nan = std::nan("");
    struct BeginCase {
        int width, direction;
        double pitch;
        int code;
    };
    const BeginCase cases[] = {
        {0, 1, 16.0, BlobStream::kBadWidth},       {-5, 1, 16.0, BlobStream::kBadWidth},
        {BlobStream::kMaxWidth + 1, 1, 16.0, BlobStream::kBadWidth},
        {100, 1, nan, BlobStream::kBadPitch},      {100, 1, INFINITY, BlobStream::kBadPitch},
        {100, 1, 0.0, BlobStream::kBadPitch},      {100, 1, -3.0, BlobStream::kBadPitch},
        {100, 1, 0.5, BlobStream::kBadPitch},      {100, 0, 34.0, BlobStream::kBadPitch},
        {100, 1, 1e6, BlobStream::kBadPitch},      {100, 2, 16.0, BlobStream::kBadDirection},
        {100, -1, 16.0, BlobStream::kBadDirection}, {100, 0, 33.9, 0}, {100, 1, 1e4, 0},
    };
    for (const BeginCase& b : cases) {
        EXPECT_EQ(stream.Begin(b.width, b.direction, b.pitch, 30), b.code)
            << b.width << " " << b.direction << " " << b.pitch;
    }
    EXPECT_EQ(stream.BeginWithoutComparison(0, 30), BlobStream::kBadWidth);
    // Settings that cannot compare a stream of lines 100 pixels wide.
    const Comparison settingsCases[] = {
        {true, 1, 16.0, 0},                                             // repeats below 1
        {true, 1, 16.0, 1, static_cast<Interpolation>(7)},              // unknown kernel
        {true, 1, 4.0, 1, Interpolation::Cubic, 4.5},                   // cross offset above the pitch
        {true, 1, 4.0, 1, Interpolation::Cubic, nan},
        {true, 0, 20.0, 2},                                             // a step of 40: beyond a third of the width
        {true, 1, 16.0, 1, Interpolation::Bilinear, 0.0, 40.0},         // second pitch beyond a third of the width
    };
    for (const Comparison& b : settingsCases) {
        EXPECT_EQ(stream.Begin(100, b.Settings(), 30), BlobStream::kBadSettings) << b.pitch << " " << b.repeats;
    }
    Comparison secondPitchAlone{true, 1, 16.0};
    vellumor::ComparisonSettings alone = secondPitchAlone.Settings();
    alone.crossOffset2 = 0.5;  // without both axes
    EXPECT_EQ(stream.Begin(100, alone, 30), BlobStream::kBadSettings);
    EXPECT_EQ(stream.Begin(100, Comparison{true, 1, 40000.0, 2}.Settings(), 30), BlobStream::kBadPitch);  // a step of 80000 lines
    EXPECT_EQ(stream.Begin(100, Comparison{true, 2, 16.0, 2}.Settings(), 30), BlobStream::kBadDirection);
    EXPECT_EQ(stream.Begin(100, Comparison{true, 1, 5.5, 3, Interpolation::BSpline, 0.5, 9.0}.Settings(), 30), 0);

    BlobStream fresh(c.ba);
    const std::vector<std::uint8_t> line(100, 0);
    EXPECT_EQ(fresh.Push(line.data(), 1), BlobStream::kNotStarted);
    EXPECT_EQ(fresh.End(), BlobStream::kNotStarted);
    ASSERT_EQ(fresh.Begin(100, 1, 16.0, 30), 0);
    EXPECT_EQ(fresh.Push(nullptr, 1), BlobStream::kNullPixels);
    EXPECT_EQ(fresh.Push(nullptr, 0), 0);
    EXPECT_EQ(fresh.Push(line.data(), -1), BlobStream::kBadLineCount);
    EXPECT_EQ(fresh.End(), 0);
    EXPECT_EQ(fresh.Push(line.data(), 1), BlobStream::kNotStarted);
    EXPECT_EQ(fresh.End(), BlobStream::kNotStarted);
}

TEST(BlobStreamCalls, AStreamTooShortForItsSettingsDoesNotEndUntilItHoldsTheirLines) {
    ScratchDir dir;
    BlobAnalysis ba;
    ba.SelectFeature(dir.write("features.txt", Joined(StreamFeatures())).c_str());
    ba.Select(dir.write("rule.txt", kAreaRule).c_str());
    const Comparison c{true, 1, 12.5, 2};  // compares over three steps of 25 lines
    const int width = 90;
    const std::vector<std::uint8_t> image = Panel(width, 200, c.pitch, false, 3);
    BlobAnalysis whole;
    whole.Run(image.data(), width, 74, c.Settings(), 0, 30);
    ASSERT_EQ(whole.imageSizeX, 0) << "a run refuses the 74 lines";

    BlobStream stream(ba);
    std::vector<BlobRow> streamed;
    const auto collect = [&](int finished) {
        for (int b = 0; b < finished; ++b) {
            streamed.push_back({stream.FinishedFirstLine(b), 0, {}});
            for (const std::string& name : StreamFeatures()) {
                streamed.back().bits.push_back(Bits(stream.FinishedFeatureValue(b, name.c_str())));
            }
        }
    };
    ASSERT_EQ(stream.Begin(width, c.Settings(), 30), 0);
    collect(stream.Push(image.data(), 74));
    EXPECT_EQ(stream.End(), BlobStream::kTooShort);
    // The refused End changed nothing: with the rest of the lines the stream ends as the whole run does.
    collect(stream.Push(image.data() + 74 * width, 200 - 74));
    const int last = stream.End();
    ASSERT_GE(last, 0);
    collect(last);
    std::stable_sort(streamed.begin(), streamed.end());
    const std::vector<BlobRow> expected = WholeImage(ba, image, width, 200, c, 30);
    ASSERT_EQ(streamed.size(), expected.size());
    ASSERT_GT(expected.size(), 0u);
    for (std::size_t b = 0; b < expected.size(); ++b) {
        EXPECT_EQ(streamed[b].bits, expected[b].bits) << b;
        EXPECT_EQ(streamed[b].line, expected[b].line) << b;
    }
    // The default comparison compares nothing there, as Run does, and ends.
    ASSERT_EQ(stream.Begin(width, 1, 12.5, 30), 0);
    ASSERT_GE(stream.Push(image.data(), 30), 0);
    EXPECT_GE(stream.End(), 0);
}

TEST(BlobStreamCalls, AnUnconfiguredObjectIsRefused) {
    ScratchDir dir;
    BlobAnalysis bare;
    EXPECT_EQ(BlobStream(bare).Begin(10, 1, 2.0, 30), BlobStream::kNoFeatureList);
    bare.SelectFeature(dir.write("features.txt", "M_AREA").c_str());
    EXPECT_EQ(BlobStream(bare).BeginWithoutComparison(10, 30), BlobStream::kNoRule);
    bare.Select(dir.write("rule.txt", kAreaRule).c_str());
    EXPECT_EQ(BlobStream(bare).BeginWithoutComparison(10, 30), 0);
    // Features of the image before the comparison: a stream keeps no such image.
    bare.SelectFeature(dir.write("features.txt", "M_AREA SIGNED_CONTRAST").c_str());
    EXPECT_EQ(BlobStream(bare).BeginWithoutComparison(10, 30), BlobStream::kFeatureNotStreamable);
}

/* Every finished blob of a stream over an image, pushed in pieces of `piece` lines, with a refused
   call after every push when `refuse` is set; checks that each refusal left the finished blobs. */
std::vector<BlobRow> StreamWithRefusals(BlobStream& stream, const std::vector<std::uint8_t>& image, int width,
                                        int height, bool refuse) {
    std::vector<BlobRow> rows;
    auto take = [&](int n) {
        for (int b = 0; b < n; ++b) {
            rows.push_back({stream.FinishedFirstLine(b), stream.FinishedFirstColumn(b),
                            {Bits(stream.FinishedFeatureValue(b, "M_AREA")),
                             Bits(stream.FinishedFeatureValue(b, "M_CENTER_OF_GRAVITY_Y"))}});
        }
    };
    EXPECT_EQ(stream.Begin(width, 1, 12.5, 30), 0);
    for (int line = 0; line < height; line += 37) {
        const int n = stream.Push(image.data() + static_cast<std::size_t>(line) * width, std::min(37, height - line));
        EXPECT_GE(n, 0);
        if (refuse) {
            EXPECT_EQ(stream.Push(nullptr, 2), BlobStream::kNullPixels);
            EXPECT_EQ(stream.Push(image.data(), -2), BlobStream::kBadLineCount);
            EXPECT_EQ(stream.Begin(0, 1, 12.5, 30), BlobStream::kBadWidth);  // the stream goes on
            EXPECT_EQ(stream.Begin(width, Comparison{true, 1, 12.5, 0}.Settings(), 30), BlobStream::kBadSettings);
            EXPECT_EQ(stream.FinishedCount(), n);
        }
        take(n);
    }
    const int n = stream.End();
    EXPECT_GE(n, 0);
    take(n);
    std::stable_sort(rows.begin(), rows.end());
    return rows;
}

TEST(BlobStreamCalls, ARefusedCallChangesNothingAndAnObjectServesManyStreams) {
    Configured c;
    const int width = 80, height = 300;
    const std::vector<std::uint8_t> image = Panel(width, height, 12.5, false, 3);
    BlobStream plain(c.ba);
    const std::vector<BlobRow> expected = StreamWithRefusals(plain, image, width, height, false);
    ASSERT_GT(expected.size(), 5u);
    BlobStream stream(c.ba);
    EXPECT_EQ(StreamWithRefusals(stream, image, width, height, true), expected);
    // The same object again, after a stream abandoned half way by Begin.
    ASSERT_EQ(stream.Begin(width, 1, 12.5, 30), 0);
    ASSERT_GE(stream.Push(image.data(), 100), 0);
    EXPECT_EQ(StreamWithRefusals(stream, image, width, height, false), expected);
    // A finished blob reads 0 for a feature the list does not name, and nothing outside the table.
    ASSERT_EQ(stream.Begin(width, 1, 12.5, 30), 0);
    const int n = stream.Push(image.data(), height);
    ASSERT_GT(n, 0);
    EXPECT_EQ(stream.FinishedFeatureValue(0, "M_PERIMETER"), 0.0f);
    EXPECT_EQ(static_cast<float>(stream.FinishedIntegerFeatureValue(0, "M_AREA")), stream.FinishedFeatureValue(0, "M_AREA"));
    EXPECT_GT(stream.FinishedIntegerFeatureValue(0, "M_AREA"), 2);
    EXPECT_EQ(stream.FinishedFeatureValue(n, "M_AREA"), 0.0f);
    EXPECT_EQ(stream.FinishedFirstLine(-1), -1);
}

TEST(BlobStreamCalls, ManyStreamsOnManyThreadsGiveTheWholeImageBlobs) {
    Configured c;
    const int width = 64, height = 240;
    std::vector<std::vector<std::uint8_t>> images;
    std::vector<std::vector<BlobRow>> expected;
    for (unsigned t = 0; t < 6; ++t) {
        images.push_back(Panel(width, height, 9.5, false, 100 + t));
        BlobStream one(c.ba);
        expected.push_back(StreamWithRefusals(one, images.back(), width, height, false));
    }
    std::vector<std::vector<BlobRow>> got(images.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < images.size(); ++t) {
        threads.emplace_back([&, t] {
            BlobStream stream(c.ba);
            for (int round = 0; round < 3; ++round) got[t] = StreamWithRefusals(stream, images[t], width, height, false);
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(got, expected);
}

} // namespace
