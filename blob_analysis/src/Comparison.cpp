// The comparison step of Run: srcImage becomes its difference image along the scan direction.
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "CComparison.h"
#include "DontCareComparison.h"
#include "InspectionArea.h"
#include "ImagingLibrary.h"
#include "RunOriginal.h"
#include "ScanDirection.h"
#include "vellumor/BlobAnalysis.h"

namespace IL = ImagingLibrary;

namespace {

/* Points BlobAnalysis::comparison at an object for one call and back to null on every way out. */
class ComparisonInUse {
public:
    ComparisonInUse(CComparison*& field, CComparison* object) : field_(field) { field_ = object; }
    ~ComparisonInUse() { field_ = nullptr; }
    ComparisonInUse(const ComparisonInUse&) = delete;
    ComparisonInUse& operator=(const ComparisonInUse&) = delete;

private:
    CComparison*& field_;
};

/* The repetitions of an inspection region as images of the whole image's size, the region at its
   place, so that the features measured on them find each blob's pixels where the blob is. */
void PlaceRepetitionsInTheImage(BlobAnalysis& ba, const PixelRect& rect) {
    if (rect.x == 0 && rect.y == 0 && rect.width == ba.imageSizeX && rect.height == ba.imageSizeY) return;
    for (ImagingId* repetition : {&ba.repetitionBefore, &ba.repetitionAfter}) {
        if (*repetition == 0) continue;
        ImagingId placed = 0;
        IL::AllocImage(ba.milSystem, ba.imageSizeX, ba.imageSizeY, IL::kImageType8Bit, IL::kImageAttributesProcessing,
                       &placed);
        if (placed != 0) {
            IL::ClearImage(placed, 0.0);
            IL::CopyImageAt(*repetition, placed, rect.x, rect.y);
        }
        IL::FreeImage(*repetition);
        *repetition = placed;
    }
}

} // namespace

bool BlobAnalysis::Comparison() {
    std::unique_ptr<CComparison> owned;
    try {
        owned = std::make_unique<CComparison>();
    } catch (const std::bad_alloc&) {
        IL::NoteFailure(); // no memory for the working record: srcImage stays as it is, and the run knows
        return true;
    }
    const ComparisonInUse inUse(comparison, owned.get());
    comparison->system = milSystem;
    comparison->Allocate(imageSizeX, imageSizeY);
    // The region is the inspection region when one is set, the whole image otherwise.
    const PixelRect rect = InspectedRect(*this, imageSizeX, imageSizeY);
    comparison->SetRegion(rect.x, rect.y, rect.width, rect.height);
    IL::CopyImage(srcImage, comparison->sourceCopy);
    comparison->keepRepetitions = keepOriginal;
    // Beside masked pixels each axis takes the repetitions that are inspected (DontCareComparison.h).
    std::vector<std::uint8_t> inspected;
    if (dontCareMask && AreaFitProblem(*this, imageSizeX, imageSizeY) == vellumor::PitchEstimateStatus::Found) {
        try {
            inspected = InspectedRegion(InspectedPixels(*this, imageSizeX, imageSizeY), imageSizeX, rect.x, rect.y,
                                        rect.width, rect.height);
        } catch (const std::bad_alloc&) {
            IL::NoteFailure();  // no memory for the mask: the run must not keep the ghosts beside it
        }
    }
    const bool beside = !inspected.empty();
    if (vellumor::IsDefaultComparison(comparisonSettings)) {
        comparison->Compare(pitchX, pitchY, scanDirection);
        const bool alongX = comparison->scanDirection == kScanAlongX;
        if (beside) {
            CompareBesideDontCare(*comparison, comparison->differenceImage, alongX, alongX ? pitchX : pitchY, 0.0,
                                  vellumor::Interpolation::Bilinear, inspected);
        }
    } else {
        if (beside) comparison->inspectedRegion = &inspected;
        comparison->CompareWithSettings(comparisonSettings);
    }
    IL::ClearImage(srcImage, 0.0);
    IL::CopyImageAt(comparison->differenceImage, srcImage, rect.x, rect.y);
    if (keepOriginal) {
        TakeOriginal(*this, *comparison);
        PlaceRepetitionsInTheImage(*this, rect);
    }
    comparison->Release();
    return true;
}
