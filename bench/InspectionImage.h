// Synthetic inspection images for the benchmarks: a periodic grid of bright
// cells on a dark background with mild noise and a few bright square defects,
// and the configuration files that make an analysis find the defects.
#ifndef BENCH_INSPECTION_IMAGE_H
#define BENCH_INSPECTION_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

/* Pattern pitch in pixels along X (the pattern also repeats along Y). */
constexpr double kPitch = 16.0;
/* A pitch that is not a whole number of pixels, as real patterns have: the same pattern drawn
   with this pitch along X shows the cost of the comparison's interpolation. */
constexpr double kFractionalPitch = 19.6;
/* Fixed threshold of Run: the difference image of a defect lies far above it, noise far below. */
constexpr unsigned char kRunThreshold = 40;
/* Fixed threshold of OnlyBlobAnalysis: above every cell and every noisy pixel, below the defects. */
constexpr unsigned char kOnlyThreshold = 200;
/* Blobs the rule keeps have an area above this. */
constexpr int kMinArea = 20;

/* An 8-bit grey image, width x height bytes, top row first, no padding. */
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

/* A width x height image of the periodic pattern with its defects; the same size always gives
   the same pixels. With another pitch than kPitch the cells repeat with that pitch along X, their
   edges drawn with the share of each pixel that they cover. */
GreyImage MakeInspectionImage(int width, int height, double pitchX = kPitch);

/* The features both sides measure for the first kept blob, in feature list order. */
const std::vector<std::string>& BenchFeatureNames();

/* Writes the feature list file and the rule file (keep blobs whose area exceeds kMinArea) into
   directory; returns false when a file could not be written. */
bool WriteAnalysisConfig(const std::string& directory, std::string& featureFile, std::string& ruleFile);

} // namespace bench

#endif
