// Calibration file: the parser either gives settings or names the problem; settings it gives lie
// within what an inspection takes (a finite pitch of at least 1, a threshold 0..255, a region of
// at least one pixel, cross offsets within their pitch); the text written for them parses again
// and is written the same way a second time; a run with them on a small periodic image either
// analyses it or refuses it as unusable, never anything between; and where it analyses it (without
// a region), a stream with the same settings finishes the same blobs, pushed whole or a few lines at
// a time.
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "BlobSupport.h"
#include "HarnessSupport.h"
#include "Harnesses.h"
#include "vellumor/BlobStream.h"
#include "vellumor/Calibration.h"
#include "vellumor/Comparison.h"

namespace fuzzing {

namespace {

constexpr int kSide = 40;

/* Cells of pitch 5 along both axes with one dark spot, so that a comparison finds a blob. */
std::vector<unsigned char> PeriodicImage() {
    std::vector<unsigned char> pixels(kSide * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) pixels[y * kSide + x] = static_cast<unsigned char>(60 + 20 * (x % 5) + 9 * (y % 5));
    }
    pixels[20 * kSide + 21] = 0;
    return pixels;
}

void CheckBounds(const vellumor::CalibrationSettings& s, Checks& checks) {
    const vellumor::ComparisonSettings& c = s.comparison;
    checks.Require(s.direction == 0 || s.direction == 1, "a direction other than x or y");
    checks.Require(std::isfinite(s.pitch) && s.pitch >= 1.0, "a pitch below 1 or not finite");
    checks.Require(s.threshold >= 0 && s.threshold <= 255, "a threshold outside 0..255");
    checks.Require(!s.hasRegion || (s.region[0] >= 0 && s.region[1] >= 0 && s.region[2] >= 1 && s.region[3] >= 1),
                   "a region with a negative corner or without pixels");
    checks.Require(c.direction == s.direction && c.pitch == s.pitch, "the comparison's direction or pitch differs");
    checks.Require(c.repeats >= 1, "repeats below 1");
    checks.Require(std::isfinite(c.crossOffset) && std::fabs(c.crossOffset) <= c.pitch, "a cross offset beyond its pitch");
    checks.Require(std::isfinite(c.pitch2) && std::isfinite(c.crossOffset2) && std::fabs(c.crossOffset2) <= std::fmax(c.pitch2, 0.0),
                   "a second pitch or cross offset not finite, or the offset beyond its pitch");
    checks.Require((c.combine == vellumor::Combine::BothAxes) == (c.pitch2 > 0.0), "pitch2 without combine=both, or the reverse");
}

void CheckRun(const vellumor::CalibrationSettings& s, Checks& checks) {
    static const std::vector<unsigned char> pixels = PeriodicImage();
    const ObjectCounts before = LiveObjects();
    {
        BlobAnalysis analysis;
        const ObjectCounts idle = LiveObjects();
        ConfigureAllFeatures(analysis);
        if (s.hasRegion) analysis.SetInspectionRegion(s.region[0], s.region[1], s.region[2], s.region[3]);
        analysis.Run(pixels.data(), kSide, kSide, s.comparison, 0, static_cast<unsigned char>(s.threshold));
        const bool analysed = analysis.imageSizeX == kSide && analysis.imageSizeY == kSide;
        const bool refused = analysis.imageSizeX == 0 && analysis.imageSizeY == 0;
        checks.Require(analysed || refused, "a run neither analysed the image nor refused it");
        // A region's run counts only the region's pixels in its histogram.
        if (!s.hasRegion) CheckAfterRun(analysis, idle, "Run with the file's settings", checks);
        if (analysed) CheckBlobFeatures(analysis, "Run with the file's settings", checks);
        if (s.hasRegion) checks.Require(analysed || LiveObjects() == idle, "a refused run left imaging objects behind");
    }
    checks.Require(LiveObjects() == before, "destruction left imaging objects behind");
}

/* A blob as both a run and a stream give it: first line, column of the box, area. */
using BlobKey = std::tuple<long long, float, float>;

/* The blobs of the periodic image that a stream with the settings finishes, pushed `lines` at a
   time (0: all at once); false when the stream refused a call. */
bool Streamed(BlobStream& stream, const vellumor::ComparisonSettings& settings, unsigned char threshold, int lines,
              std::vector<BlobKey>& blobs) {
    static const std::vector<unsigned char> pixels = PeriodicImage();
    if (stream.Begin(kSide, settings, threshold) != 0) return false;
    auto take = [&](int finished) {
        for (int b = 0; b < finished; ++b) {
            blobs.emplace_back(stream.FinishedFirstLine(b), stream.FinishedFeatureValue(b, "M_BOX_X_MIN"),
                               stream.FinishedFeatureValue(b, "M_AREA"));
        }
        return finished >= 0;
    };
    for (int line = 0; line < kSide; line += lines > 0 ? lines : kSide) {
        const int count = lines > 0 ? std::min(lines, kSide - line) : kSide;
        if (!take(stream.Push(pixels.data() + line * kSide, count))) return false;
    }
    return take(stream.End());
}

void CheckStream(const vellumor::CalibrationSettings& s, Checks& checks) {
    static const std::vector<unsigned char> pixels = PeriodicImage();
    // A pitch that does not fit compares nothing in a run, and a stream refuses it.
    if (!vellumor::ComparisonFits(s.comparison, kSide, kSide)) return;
    BlobAnalysis analysis;
    WriteFile("stream_features.txt", "M_AREA\nM_BOX_X_MIN\nM_BOX_Y_MIN\n");
    WriteFile("stream_rule.txt", "Operation=M_INCLUDE\nFeature=M_AREA\nCondition=M_GREATER\nCondLow=0\nCondHigh=M_NULL\n");
    analysis.SelectFeature("stream_features.txt");
    analysis.Select("stream_rule.txt");
    const auto threshold = static_cast<unsigned char>(s.threshold);
    analysis.Run(pixels.data(), kSide, kSide, s.comparison, 0, threshold);
    if (analysis.imageSizeX != kSide || analysis.GetBlobCount() < 0) return;
    std::vector<BlobKey> whole;
    for (int b = 0; b < analysis.GetBlobCount(); ++b) {
        whole.emplace_back(static_cast<long long>(analysis.GetBlobFeatureValue(b, "M_BOX_Y_MIN")),
                           analysis.GetBlobFeatureValue(b, "M_BOX_X_MIN"), analysis.GetBlobFeatureValue(b, "M_AREA"));
    }
    std::sort(whole.begin(), whole.end());
    BlobStream stream(analysis);
    for (int lines : {0, 3}) {
        std::vector<BlobKey> streamed;
        checks.Require(Streamed(stream, s.comparison, threshold, lines, streamed),
                       "a stream refused settings that a run of the image takes");
        std::sort(streamed.begin(), streamed.end());
        checks.Require(streamed == whole, "a stream with the file's settings finished other blobs than the run");
    }
}

} // namespace

std::string CheckCalibrationFile(const std::uint8_t* data, std::size_t size) {
    Checks checks;
    const std::string text(AsText(data, size));
    vellumor::CalibrationSettings settings;
    std::string problem;
    const bool parsed = vellumor::ParseCalibrationText(text, settings, problem);
    checks.Require(parsed == problem.empty(), "the parser gave settings and a problem, or neither");
    if (!parsed) return checks.failure();
    CheckBounds(settings, checks);

    // The file the library writes for them reads back, and its next writing is the same text
    // (numbers are written to nine digits, so the first round may round them).
    const std::string written = vellumor::CalibrationText(settings);
    vellumor::CalibrationSettings again;
    std::string reparsed;
    checks.Require(vellumor::ParseCalibrationText(written, again, reparsed), "the written settings do not parse: " + reparsed);
    checks.Require(vellumor::CalibrationText(again) == written, "the written settings change when written again");
    checks.Require(again.mask == settings.mask && again.hasRegion == settings.hasRegion, "the mask or region changed");
    if (!checks.failed()) CheckRun(settings, checks);
    if (!checks.failed() && !settings.hasRegion) CheckStream(settings, checks);
    return checks.failure();
}

} // namespace fuzzing
