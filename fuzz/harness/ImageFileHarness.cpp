// Image files: the fuzzed bytes are written under one of the extensions the layer
// reads and analysed by both file runs. Whatever the file holds, a run returns,
// frees what it allocated, measures a blob inside the image and exports an image
// that reads back at the run's size.
#include <cstdint>
#include <string>

#include "BlobSupport.h"
#include "ImagingLibrary.h"
#include "vellumor/ImageFileCheck.h"
#include "HarnessSupport.h"
#include "Harnesses.h"

namespace fuzzing {

namespace {

/* The pixel limit of the harness, set as a host sets it: images up to 256 x 256 pixels run (the
   sample images of data/ among them); a file claiming more must be refused from its header,
   without being decoded. Small images keep every run fast, so the fuzzer tries more files. */
constexpr std::uint64_t kHarnessPixelLimit = std::uint64_t{1} << 16;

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
    vellumor::SetMaxImagePixels(kHarnessPixelLimit);
    // The size inquiry decodes the file once (the run then finds it decoded), so a file beyond
    // the limit is reported here before a run allocates its images for it.
    const std::uint64_t width = static_cast<std::uint64_t>(
        ImagingLibrary::InquireImageFile(choice.fileName.c_str(), ImagingLibrary::kFileSizeX, nullptr));
    const std::uint64_t height = static_cast<std::uint64_t>(
        ImagingLibrary::InquireImageFile(choice.fileName.c_str(), ImagingLibrary::kFileSizeY, nullptr));
    if (width * height > kHarnessPixelLimit) {
        return "the layer accepts " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels beyond the pixel limit";
    }
    // The verdict a host is given agrees with what a run gets: a size exactly when readable.
    const bool readable = vellumor::CheckImageFile(choice.fileName.c_str()) ==
                          vellumor::ImageFileStatus::Readable;
    if (readable != (width > 0 && height > 0)) {
        return std::string("CheckImageFile says ") + (readable ? "readable" : "unreadable") + " for a file of " +
               std::to_string(width) + " x " + std::to_string(height) + " pixels";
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
