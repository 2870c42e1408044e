// The comparison step of Run: srcImage becomes its difference image along the scan direction.
#include <memory>
#include <new>

#include "CComparison.h"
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
    comparison->SetRegion(0, 0, imageSizeX, imageSizeY);
    IL::CopyImage(srcImage, comparison->sourceCopy);
    comparison->keepRepetitions = keepOriginal;
    comparison->Compare(pitchX, pitchY, scanDirection);
    IL::ClearImage(srcImage, 0.0);
    IL::CopyImageAt(comparison->differenceImage, srcImage, 0, 0);
    if (keepOriginal) {
        TakeOriginal(*this, *comparison);
    }
    comparison->Release();
    return true;
}
