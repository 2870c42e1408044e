// The inspection region and the don't-care mask: setting them, checking them against an
// image, and the steps of a run that keep the pixels they leave out from the threshold's
// histogram and from every blob.
#include "InspectionArea.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ImageObjectGuard.h"
#include "ImagingLibrary.h"
#include "vellumor/Limits.h"

namespace IL = ImagingLibrary;

namespace {

/* Grey level of a pixel that is no blob in the binary image. */
constexpr std::uint8_t kBinaryBackground = 255;

// The size must match exactly, not merely cover the image, because InspectedPixels steps through
// the mask with the image's width as its row length. No mask fits every size.
bool MaskFits(const BlobAnalysis& ba, int width, int height) {
    return !ba.dontCareMask || (ba.maskWidth == width && ba.maskHeight == height);
}

bool RegionFits(const BlobAnalysis& ba, int width, int height) {
    if (!ba.hasInspectionRegion) return true;
    // The sums are taken in 64 bits because SetInspectionRegion puts no upper bound on the
    // rectangle: x = 2147483647 with width 1 would overflow a 32-bit int instead of comparing as
    // too large.
    const std::int64_t right = static_cast<std::int64_t>(ba.regionX) + ba.regionWidth;
    const std::int64_t bottom = static_cast<std::int64_t>(ba.regionY) + ba.regionHeight;
    return right <= width && bottom <= height;
}

/* The whole image's pixels, or none when it could not be read. */
std::vector<std::uint8_t> Pixels(ImagingId image, int width, int height) {
    // The allocation may throw std::bad_alloc, which is left to the caller. A failed read gives an
    // empty vector, which callers recognise by its size.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    if (!IL::GetImageData(image, width, height, pixels.data())) pixels.clear();
    return pixels;
}

} // namespace

// A region that covers the whole image still counts as a restriction, since only its presence is
// looked at.
bool RestrictsArea(const BlobAnalysis& ba) {
    return ba.hasInspectionRegion || ba.dontCareMask != nullptr;
}

// The region is tested first, so when neither fits the result is RegionDoesNotFit.
vellumor::PitchEstimateStatus AreaFitProblem(const BlobAnalysis& ba, int width, int height) {
    if (!RegionFits(ba, width, height)) return vellumor::PitchEstimateStatus::RegionDoesNotFit;
    if (!MaskFits(ba, width, height)) return vellumor::PitchEstimateStatus::MaskDoesNotFit;
    return vellumor::PitchEstimateStatus::Found;
}

PixelRect InspectedRect(const BlobAnalysis& ba, int width, int height) {
    // A region that does not fit falls back to the whole image here, so a caller that must tell
    // the two cases apart has to ask AreaFitProblem first, as InspectedPixels does.
    if (!ba.hasInspectionRegion || !RegionFits(ba, width, height)) return {0, 0, width, height};
    return {ba.regionX, ba.regionY, ba.regionWidth, ba.regionHeight};
}

std::vector<std::uint8_t> InspectedPixels(const BlobAnalysis& ba, int width, int height) {
    // A negative size is raised to 0 before the casts, since as std::size_t it would wrap to an
    // enormous allocation.
    width = std::max(width, 0);
    height = std::max(height, 0);
    const std::size_t w = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> inspected(w * static_cast<std::size_t>(height), 0);
    // The buffer is still all 0 here, so an area that does not fit counts as nothing inspected,
    // not as everything inspected.
    if (AreaFitProblem(ba, width, height) != vellumor::PitchEstimateStatus::Found) return inspected;
    const PixelRect rect = InspectedRect(ba, width, height);
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        std::uint8_t* row = inspected.data() + static_cast<std::size_t>(y) * w;
        // Using the image's width as the mask's stride is valid only because the fit check above
        // has passed.
        const unsigned char* mask = ba.dontCareMask ? ba.dontCareMask.get() + static_cast<std::size_t>(y) * w : nullptr;
        // The condition groups as (no mask, or mask byte not 0), then 1 or 0. Any nonzero mask
        // byte, 1 as well as 255, means inspected.
        for (int x = rect.x; x < rect.x + rect.width; ++x) row[x] = mask == nullptr || mask[x] != 0 ? 1 : 0;
    }
    return inspected;
}

void HistogramOfInspectedPixels(BlobAnalysis& ba, const std::vector<std::uint8_t>& inspected) {
    try {
        const std::vector<std::uint8_t> pixels = Pixels(ba.srcImage, ba.imageSizeX, ba.imageSizeY);
        // A failed read gives no pixels and so differs in size from a non-empty inspected buffer.
        // Leaving before the fill keeps the histogram as it was.
        if (pixels.size() != inspected.size()) return;
        std::fill(std::begin(ba.histogram), std::end(ba.histogram), 0);
        // The flag itself is the increment: an inspected pixel of grey 40 adds 1 to bin 40, a
        // masked one adds 0. Flags other than 0 and 1 would distort the counts.
        for (std::size_t i = 0; i < pixels.size(); ++i) ba.histogram[pixels[i]] += inspected[i];
    } catch (const std::bad_alloc&) {
        // The whole image's histogram stays; LeaveOutOfBlobs then keeps every pixel out.
    }
}

void LeaveOutOfBlobs(BlobAnalysis& ba, const std::vector<std::uint8_t>& inspected) {
    try {
        std::vector<std::uint8_t> binary = Pixels(ba.binaryImage, ba.imageSizeX, ba.imageSizeY);
        // A size mismatch, which includes a failed read, skips the return below and ends in the
        // ClearImage at the bottom, as running out of memory does.
        if (binary.size() == inspected.size()) {
            for (std::size_t i = 0; i < binary.size(); ++i) {
                if (inspected[i] == 0) binary[i] = kBinaryBackground;
            }
            IL::PutImageData(ba.binaryImage, 0, 0, ba.imageSizeX, ba.imageSizeY, binary.data());
            return;
        }
    } catch (const std::bad_alloc&) {
    }
    // Without memory to tell the inspected pixels, none of them may pass for a blob.
    IL::ClearImage(ba.binaryImage, kBinaryBackground);
}

void BlobAnalysis::SetInspectionRegion(int x, int y, int width, int height) {
    // An invalid rectangle removes the region set before instead of leaving it in force. Whether a
    // valid one fits is decided later, against the image of the call.
    if (x < 0 || y < 0 || width < 1 || height < 1) {
        ClearInspectionRegion();
        return;
    }
    hasInspectionRegion = true;
    regionX = x;
    regionY = y;
    regionWidth = width;
    regionHeight = height;
}

void BlobAnalysis::ClearInspectionRegion() {
    hasInspectionRegion = false;
    regionX = regionY = regionWidth = regionHeight = 0;
}

int BlobAnalysis::SetDontCareMask(const unsigned char* mask, int width, int height) {
    // The old mask goes before the arguments are checked, so a call that returns 0 leaves no mask
    // at all.
    ClearDontCareMask();
    if (mask == nullptr || width < 1 || height < 1 ||
        !IL::WithinPixelLimit(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
        return 0;
    }
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The nothrow form turns a failed allocation into a return of 0. The sizes are stored only
    // after the copy, so they stay 0 when there is no mask.
    dontCareMask.reset(new (std::nothrow) unsigned char[bytes]);
    if (!dontCareMask) return 0;
    std::memcpy(dontCareMask.get(), mask, bytes);
    maskWidth = width;
    maskHeight = height;
    return 1;
}

int BlobAnalysis::LoadDontCareMask(const char* imageFile) {
    ClearDontCareMask();
    if (imageFile == nullptr) return 0;
    const std::int32_t width = IL::InquireImageFile(imageFile, IL::kFileSizeX, nullptr);
    const std::int32_t height = IL::InquireImageFile(imageFile, IL::kFileSizeY, nullptr);
    if (width < 1 || height < 1) return 0;
    // The guard frees this temporary image on each return below, including the one after an
    // exception.
    const ImageObjectGuard image(milSystem, width, height);
    if (image.id() == 0) return 0;
    IL::LoadImageFile(imageFile, image.id());
    std::vector<std::uint8_t> pixels;
    try {
        pixels = Pixels(image.id(), width, height);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // SetDontCareMask makes its own copy, so the local pixels may go out of scope afterwards. It
    // also applies the pixel limit.
    return pixels.empty() ? 0 : SetDontCareMask(pixels.data(), width, height);
}

void BlobAnalysis::ClearDontCareMask() {
    dontCareMask.reset();
    maskWidth = maskHeight = 0;
}
