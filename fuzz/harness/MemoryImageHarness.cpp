// Images in memory: four header bytes choose the width (1 to 64), the scan
// direction, the pitch (0 to 63.75 in quarters) and the threshold; the rest are
// the pixels, as many whole rows as they fill. The pixels are copied into a
// buffer of exactly width x height bytes, so a read past the image is caught.
#include <cstring>
#include <string>
#include <vector>

#include "BlobSupport.h"
#include "HarnessSupport.h"
#include "Harnesses.h"

namespace fuzzing {

namespace {

constexpr std::size_t kHeaderSize = 4;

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

    const ObjectCounts before = LiveObjects();
    {
        BlobAnalysis analysis;
        const ObjectCounts idle = LiveObjects();
        ConfigureAllFeatures(analysis);
        if (height > 0) {
            analysis.Run(pixels.data(), width, height, direction, pitch, autoThreshold, fixedThreshold);
            CheckAfterRun(analysis, idle, "Run", checks);
            CheckBlobFeatures(analysis, "Run", checks);
            checks.Require(analysis.imageSizeX == width && analysis.imageSizeY == height, "Run: wrong image size");

            analysis.OnlyBlobAnalysis(pixels.data(), width, height, autoThreshold, fixedThreshold);
            CheckAfterRun(analysis, idle, "OnlyBlobAnalysis", checks);
            CheckBlobFeatures(analysis, "OnlyBlobAnalysis", checks);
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
