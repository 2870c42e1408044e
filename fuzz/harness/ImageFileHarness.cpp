// Image files: the fuzzed bytes are written under one of the extensions the layer
// reads and analysed by both file runs. Whatever the file holds, a run returns,
// frees what it allocated, measures a blob inside the image and exports an image
// that reads back at the run's size.
#include <cstdint>
#include <string>

#include "BlobSupport.h"
#include "ImagingLibrary.h"
#include "HarnessSupport.h"
#include "Harnesses.h"

namespace fuzzing {

namespace {

/* The most pixels a run may take on from a file of at most 64 KB (the harness's inputs), 8192 x
   8192: more can only come from a decompression bomb, and a run then allocates several images of
   that size and spends seconds on them. */
constexpr std::int64_t kMaxPixelsOfSmallFile = std::int64_t{1} << 26;

const char* const kExtensions[] = {".bmp", ".png", ".tif", ".pgm", ".jpg"};
constexpr int kExtensionCount = static_cast<int>(sizeof kExtensions / sizeof kExtensions[0]);

/* The first byte: extension (byte % 5), scan direction ((byte / 5) % 2) and a pitch from 4 to
   16.5 in halves (4 + (byte / 10) / 2), which covers the pitches of the sample images. */
struct Choice {
    std::string fileName;
    int direction;
    double pitch;
};

Choice ChoiceOf(std::uint8_t byte) {
    return {std::string("image") + kExtensions[byte % kExtensionCount], (byte / kExtensionCount) % 2,
            4.0 + 0.5 * (byte / (2 * kExtensionCount))};
}

} // namespace

std::string CheckImageFile(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return "";
    }
    Checks checks;
    const Choice choice = ChoiceOf(data[0]);
    if (!WriteFile(choice.fileName, AsText(data + 1, size - 1))) {
        return "cannot write the input file";
    }
    // The size inquiry decodes the file once (the run then finds it decoded), so a bomb is
    // reported here before a run allocates its images for it.
    const std::int64_t pixels =
        std::int64_t{ImagingLibrary::InquireImageFile(choice.fileName.c_str(), ImagingLibrary::kFileSizeX, nullptr)} *
        ImagingLibrary::InquireImageFile(choice.fileName.c_str(), ImagingLibrary::kFileSizeY, nullptr);
    if (size <= 65536 && pixels > kMaxPixelsOfSmallFile) {
        return "the layer accepts " + std::to_string(pixels) + " pixels from a file of " + std::to_string(size - 1) +
               " bytes";
    }
    const ObjectCounts before = LiveObjects();
    {
        BlobAnalysis analysis;
        const ObjectCounts idle = LiveObjects();
        ConfigureAllFeatures(analysis);

        analysis.Run(choice.fileName.c_str(), choice.direction, choice.pitch, 1, 0);
        CheckAfterRun(analysis, idle, "Run", checks);
        CheckBlobFeatures(analysis, "Run", checks);
        FeatureValues(analysis);
        CheckExport(analysis, "Run", checks);

        analysis.OnlyBlobAnalysis(choice.fileName.c_str(), 0, 128);
        CheckAfterRun(analysis, idle, "OnlyBlobAnalysis", checks);
        CheckBlobFeatures(analysis, "OnlyBlobAnalysis", checks);
        FeatureValues(analysis);
        CheckExport(analysis, "OnlyBlobAnalysis", checks);
    }
    checks.Require(LiveObjects() == before, "destruction left imaging objects behind");
    return checks.failure();
}

} // namespace fuzzing
