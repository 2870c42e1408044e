// The comparison step of Run: srcImage becomes its difference image along the scan direction.
#include <memory>
#include <new>

#include "CComparison.h"
#include "DontCareComparison.h"
#include "InspectionArea.h"
#include "ImagingLibrary.h"
#include "RunOriginal.h"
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
    const bool byPitch = vellumor::IsDefaultComparison(comparisonSettings);
    if (byPitch) {
        comparison->Compare(pitchX, pitchY, scanDirection);
    } else {
        comparison->CompareWithSettings(comparisonSettings);
    }
    // The repetitions beside masked pixels are those one pitch away; other comparison settings keep
    // their own difference there (the mask still keeps masked pixels out of the blobs).
    if (byPitch && dontCareMask && AreaFitProblem(*this, imageSizeX, imageSizeY) == vellumor::PitchEstimateStatus::Found) {
        try {
            CompareBesideDontCare(*comparison, InspectedPixels(*this, imageSizeX, imageSizeY), imageSizeX, rect.x,
                                  rect.y);
        } catch (const std::bad_alloc&) {
            // No memory for the pixels beside the mask: the core's difference stands there.
        }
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
