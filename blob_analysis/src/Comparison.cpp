// The comparison step of Run: srcImage becomes its difference image along the scan direction.
#include <memory>
#include <new>

#include "CComparison.h"
#include "DontCareComparison.h"
#include "InspectionArea.h"
#include "ImagingLibrary.h"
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
        return true; // no memory for the working record: srcImage stays as it is
    }
    const ComparisonInUse inUse(comparison, owned.get());
    comparison->system = milSystem;
    comparison->Allocate(imageSizeX, imageSizeY);
    // The region is the inspection region when one is set, the whole image otherwise.
    const PixelRect rect = InspectedRect(*this, imageSizeX, imageSizeY);
    comparison->SetRegion(rect.x, rect.y, rect.width, rect.height);
    IL::CopyImage(srcImage, comparison->sourceCopy);
    comparison->Compare(pitchX, pitchY, scanDirection);
    if (dontCareMask) {
        try {
            CompareBesideDontCare(*comparison, InspectedPixels(*this, imageSizeX, imageSizeY), imageSizeX, rect.x,
                                  rect.y);
        } catch (const std::bad_alloc&) {
            // No memory for the pixels beside the mask: the core's difference stands there.
        }
    }
    IL::ClearImage(srcImage, 0.0);
    IL::CopyImageAt(comparison->differenceImage, srcImage, rect.x, rect.y);
    comparison->Release();
    return true;
}
