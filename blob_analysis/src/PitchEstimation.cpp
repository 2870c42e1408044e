// EstimatePitch: the pattern's period along the scan axis of a run, for an image file or
// pixels in memory, measured on an image of its own so that no field of a run changes.
#include <cstdint>

#include "ImagingLibrary.h"
#include "ScanDirection.h"
#include "vellumor/BlobAnalysis.h"

namespace IL = ImagingLibrary;

namespace {

/* The imaging layer's axis for a direction argument. */
std::int32_t AxisOf(int direction) {
    return ScanDirectionOf(direction) == kScanAlongX ? IL::kAxisX : IL::kAxisY;
}

/* An image of the object's system for the length of one estimate. */
class EstimateImage {
public:
    EstimateImage(ImagingId system, std::int32_t width, std::int32_t height) {
        IL::AllocImage(system, width, height, IL::kImageType8Bit, IL::kImageAttributesProcessing, &id_);
    }
    ~EstimateImage() {
        if (id_ != 0) IL::FreeImage(id_);
    }
    EstimateImage(const EstimateImage&) = delete;
    EstimateImage& operator=(const EstimateImage&) = delete;
    ImagingId id() const { return id_; }

private:
    ImagingId id_ = 0;
};

} // namespace

double BlobAnalysis::EstimatePitch(const char* imageFile, int direction) {
    if (imageFile == nullptr) return 0.0;
    const std::int32_t width = IL::InquireImageFile(imageFile, IL::kFileSizeX, nullptr);
    const std::int32_t height = IL::InquireImageFile(imageFile, IL::kFileSizeY, nullptr);
    if (width < 1 || height < 1) return 0.0;
    const EstimateImage image(milSystem, width, height);
    if (image.id() == 0) return 0.0;
    // A file that turns out unreadable leaves the image blank, which shows no repetition.
    IL::LoadImageFile(imageFile, image.id());
    return IL::EstimatePeriod(image.id(), AxisOf(direction));
}

double BlobAnalysis::EstimatePitch(const unsigned char* pixels, int width, int height, int direction) {
    if (pixels == nullptr || width < 1 || height < 1) return 0.0;
    // Beyond the pixel limit a memory image reads as an unreadable file does, as in a run.
    if (!IL::WithinPixelLimit(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) return 0.0;
    const EstimateImage image(milSystem, width, height);
    if (image.id() == 0) return 0.0;
    IL::PutImageData(image.id(), 0, 0, width, height, pixels);
    return IL::EstimatePeriod(image.id(), AxisOf(direction));
}
