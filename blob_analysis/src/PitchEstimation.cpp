// EstimatePitch: the pattern's period along the scan axis of a run, for an image file or
// pixels in memory, measured on an image of its own so that no field of a run changes.
// With an inspection region only the region is looked at; masked pixels take the mean of
// their line's inspected pixels, so that they add nothing to the line's correlation.
#include <cstdint>
#include <new>
#include <vector>

#include "ImageObjectGuard.h"
#include "ImagingLibrary.h"
#include "InspectionArea.h"
#include "ScanDirection.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/ImageFileCheck.h"

namespace IL = ImagingLibrary;
using vellumor::PitchEstimateStatus;

namespace {

/* The imaging layer's axis for a direction argument. */
std::int32_t AxisOf(int direction) {
    return ScanDirectionOf(direction) == kScanAlongX ? IL::kAxisX : IL::kAxisY;
}

/* The inspected pixels of the region, each masked one replaced by the mean of the inspected
   pixels of its line along the axis (a line without any keeps 0 throughout). */
std::vector<std::uint8_t> AreaPixels(const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& inspected,
                                     int imageWidth, const PixelRect& rect, bool alongX) {
    std::vector<std::uint8_t> area(static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height), 0);
    const int lines = alongX ? rect.height : rect.width;
    const int length = alongX ? rect.width : rect.height;
    for (int l = 0; l < lines; ++l) {
        const auto source = [&](int i) {
            const std::size_t x = static_cast<std::size_t>(rect.x + (alongX ? i : l));
            const std::size_t y = static_cast<std::size_t>(rect.y + (alongX ? l : i));
            return y * static_cast<std::size_t>(imageWidth) + x;
        };
        const auto target = [&](int i) {
            return alongX ? static_cast<std::size_t>(l) * rect.width + i : static_cast<std::size_t>(i) * rect.width + l;
        };
        std::uint64_t sum = 0;
        std::uint64_t count = 0;
        for (int i = 0; i < length; ++i) {
            if (inspected[source(i)]) {
                sum += image[source(i)];
                ++count;
            }
        }
        const std::uint8_t mean = count == 0 ? 0 : static_cast<std::uint8_t>((sum + count / 2) / count);
        for (int i = 0; i < length; ++i) area[target(i)] = inspected[source(i)] ? image[source(i)] : mean;
    }
    return area;
}

/* The layer's finding as the status of an estimate. */
PitchEstimateStatus StatusOf(std::int32_t finding) {
    if (finding == IL::kPeriodFound) return PitchEstimateStatus::Found;
    if (finding == IL::kPeriodNotSingle) return PitchEstimateStatus::NoSinglePitch;
    return PitchEstimateStatus::NoRepetition;
}

/* The period of a loaded image of the analysis object's system, over its region and unmasked pixels. */
double PeriodOf(BlobAnalysis& ba, ImagingId image, int width, int height, int direction, PitchEstimateStatus& status) {
    status = AreaFitProblem(ba, width, height);
    if (status != PitchEstimateStatus::Found) return 0.0;
    std::int32_t finding = IL::kPeriodNone;
    double period = 0.0;
    if (!RestrictsArea(ba)) {
        period = IL::EstimatePitch(image, AxisOf(direction), &finding);
    } else {
        const PixelRect rect = InspectedRect(ba, width, height);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        if (!IL::GetImageData(image, width, height, pixels.data())) {
            status = PitchEstimateStatus::Unreadable;
            return 0.0;
        }
        const std::vector<std::uint8_t> area = AreaPixels(pixels, InspectedPixels(ba, width, height), width, rect,
                                                          ScanDirectionOf(direction) == kScanAlongX);
        const ImageObjectGuard cropped(ba.milSystem, rect.width, rect.height);
        if (cropped.id() == 0) {
            status = PitchEstimateStatus::BeyondPixelLimit;
            return 0.0;
        }
        IL::PutImageData(cropped.id(), 0, 0, rect.width, rect.height, area.data());
        period = IL::EstimatePitch(cropped.id(), AxisOf(direction), &finding);
    }
    status = StatusOf(finding);
    return period;
}

/* Why a file could not be looked at. */
PitchEstimateStatus FileProblem(const char* imageFile) {
    const IL::ImageFileStatus file = IL::CheckImageFile(imageFile);
    return file == IL::ImageFileStatus::BeyondPixelLimit || file == IL::ImageFileStatus::BeyondMemory
               ? PitchEstimateStatus::BeyondPixelLimit
               : PitchEstimateStatus::Unreadable;
}

double EstimateFile(BlobAnalysis& ba, const char* imageFile, int direction, PitchEstimateStatus& status) {
    status = PitchEstimateStatus::Unreadable;
    if (imageFile == nullptr) return 0.0;
    const std::int32_t width = IL::InquireImageFile(imageFile, IL::kFileSizeX, nullptr);
    const std::int32_t height = IL::InquireImageFile(imageFile, IL::kFileSizeY, nullptr);
    if (width < 1 || height < 1) {
        status = FileProblem(imageFile);
        return 0.0;
    }
    const ImageObjectGuard image(ba.milSystem, width, height);
    if (image.id() == 0) {
        status = PitchEstimateStatus::BeyondPixelLimit;
        return 0.0;
    }
    // A file that turns out unreadable leaves the image blank, which shows no repetition.
    IL::LoadImageFile(imageFile, image.id());
    return PeriodOf(ba, image.id(), width, height, direction, status);
}

double EstimateMemory(BlobAnalysis& ba, const unsigned char* pixels, int width, int height, int direction,
                      PitchEstimateStatus& status) {
    status = PitchEstimateStatus::Unreadable;
    if (pixels == nullptr || width < 1 || height < 1) return 0.0;
    // Beyond the pixel limit a memory image reads as an unreadable file does, as in a run.
    status = PitchEstimateStatus::BeyondPixelLimit;
    if (!IL::WithinPixelLimit(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) return 0.0;
    const ImageObjectGuard image(ba.milSystem, width, height);
    if (image.id() == 0) return 0.0;
    IL::PutImageData(image.id(), 0, 0, width, height, pixels);
    return PeriodOf(ba, image.id(), width, height, direction, status);
}

/* Runs an estimate, keeping its status in the object; memory running short reads as an image
   beyond the limit. */
template <typename Estimate>
double Estimated(BlobAnalysis& ba, Estimate estimate) {
    PitchEstimateStatus status = PitchEstimateStatus::Unreadable;
    double pitch = 0.0;
    try {
        pitch = estimate(status);
    } catch (const std::bad_alloc&) {
        status = PitchEstimateStatus::BeyondPixelLimit;
        pitch = 0.0;
    }
    ba.pitchEstimateStatus = static_cast<std::int32_t>(status);
    return pitch;
}

} // namespace

double BlobAnalysis::EstimatePitch(const char* imageFile, int direction) {
    return Estimated(*this, [&](PitchEstimateStatus& status) { return EstimateFile(*this, imageFile, direction, status); });
}

double BlobAnalysis::EstimatePitch(const unsigned char* pixels, int width, int height, int direction) {
    return Estimated(*this, [&](PitchEstimateStatus& status) {
        return EstimateMemory(*this, pixels, width, height, direction, status);
    });
}

int BlobAnalysis::GetPitchEstimateStatus() {
    return pitchEstimateStatus;
}
