// Images in memory: four header bytes choose the width (1 to 64), the scan
// direction, the pitch (0 to 63.75 in quarters) and the threshold; the rest are
// the pixels, as many whole rows as they fill. The pixels are copied into a
// buffer of exactly width x height bytes, so a read past the image is caught.
// The harness sets a pixel limit below the largest image its inputs make, so
// that images beyond it must be refused as an unreadable file is.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BlobSupport.h"
#include "HarnessSupport.h"
#include "Harnesses.h"
#include "ImagingLibrary.h"

namespace fuzzing {

namespace {

constexpr std::size_t kHeaderSize = 4;
/* The pixel limit of the harness: three quarters of the largest input (64 x 64 pixels). */
constexpr std::uint64_t kHarnessPixelLimit = 3072;

/* A run beyond the limit: the object is left as an unreadable file leaves it. */
void CheckRefused(const BlobAnalysis& analysis, const FeatureValueArray& before, const FeatureValueArray& after,
                  const std::string& what, Checks& checks) {
    checks.Require(analysis.imageSizeX == 0 && analysis.imageSizeY == 0 && analysis.analysedImage == 0,
                   what + ": an image beyond the pixel limit was analysed");
    checks.Require(std::memcmp(after.data(), before.data(), sizeof before) == 0,
                   what + ": an image beyond the pixel limit changed a feature slot");
}

} // namespace

std::string CheckMemoryImage(const std::uint8_t* data, std::size_t size) {
    if (size < kHeaderSize) {
        return "";
    }
    Checks checks;
    const int width = 1 + data[0] % 64;
    const int direction = data[1] % 2;
    const double pitch = data[2] / 4.0;
    const unsigned char autoThreshold = data[3] & 1;
    const unsigned char fixedThreshold = data[3];
    const int height = static_cast<int>((size - kHeaderSize) / static_cast<std::size_t>(width));
    const std::vector<unsigned char> pixels(data + kHeaderSize, data + kHeaderSize + std::size_t(width) * height);

    vellumor::SetMaxImagePixels(kHarnessPixelLimit);
    const ObjectCounts before = LiveObjects();
    {
        BlobAnalysis analysis;
        const ObjectCounts idle = LiveObjects();
        ConfigureAllFeatures(analysis);
        const bool withinLimit = static_cast<std::uint64_t>(width) * height <= kHarnessPixelLimit;
        if (height > 0 && !withinLimit) {
            const auto slots = FeatureValues(analysis);
            analysis.Run(pixels.data(), width, height, direction, pitch, autoThreshold, fixedThreshold);
            CheckRefused(analysis, slots, FeatureValues(analysis), "Run", checks);
            CheckAfterRun(analysis, idle, "Run beyond the limit", checks);
            analysis.OnlyBlobAnalysis(pixels.data(), width, height, autoThreshold, fixedThreshold);
            CheckRefused(analysis, slots, FeatureValues(analysis), "OnlyBlobAnalysis", checks);
            checks.Require(analysis.EstimatePitch(pixels.data(), width, height, direction) == 0.0,
                           "EstimatePitch: an image beyond the pixel limit was measured");
        }
        if (height > 0 && withinLimit) {
            analysis.Run(pixels.data(), width, height, direction, pitch, autoThreshold, fixedThreshold);
            CheckAfterRun(analysis, idle, "Run", checks);
            CheckBlobFeatures(analysis, "Run", checks);
            checks.Require(analysis.imageSizeX == width && analysis.imageSizeY == height, "Run: wrong image size");

            analysis.OnlyBlobAnalysis(pixels.data(), width, height, autoThreshold, fixedThreshold);
            CheckAfterRun(analysis, idle, "OnlyBlobAnalysis", checks);
            CheckBlobFeatures(analysis, "OnlyBlobAnalysis", checks);

            // A period is found between whole lags 2 .. half the line, refined within a pixel.
            const double period = analysis.EstimatePitch(pixels.data(), width, height, direction);
            const double line = direction == 0 ? width : height;
            checks.Require(period == 0.0 || (period >= 1.0 && period <= line / 2.0 + 1.0),
                           "EstimatePitch: a period that does not fit the image");
        }
        const auto store = FeatureValues(analysis);
        analysis.Run(nullptr, width, height, direction, pitch, autoThreshold, fixedThreshold);
        analysis.OnlyBlobAnalysis(pixels.data(), width, 0, autoThreshold, fixedThreshold);
        const auto after = FeatureValues(analysis);
        checks.Require(std::memcmp(after.data(), store.data(), sizeof store) == 0,
                       "a run without pixels changed a feature slot");
        CheckAfterRun(analysis, idle, "a run without pixels", checks);
    }
    checks.Require(LiveObjects() == before, "destruction left imaging objects behind");
    return checks.failure();
}

} // namespace fuzzing
