#include "BandComparison.h"

#include <new>

#include "ImageObject.h"
#include "ImagingLibrary.h"
#include "ScanDirection.h"

namespace IL = ImagingLibrary;

BandComparison::~BandComparison() { Release(); }

bool BandComparison::Compare(ImagingId system, const std::uint8_t* lines, int width, int height, int scanDirection,
                             const vellumor::ComparisonSettings& settings) {
    Release();
    const std::uint64_t failures = IL::FailureCount();
    comparison_.reset(new (std::nothrow) CComparison());
    if (!comparison_) return false;
    CComparison& c = *comparison_;
    IL::AllocImage(system, width, height, IL::kImageType8Bit, IL::kImageAttributesProcessing, &source_);
    if (source_ == 0 || !IL::BorrowImageData(source_, width, height, lines)) return false;
    // The working images of a run's comparison, over the whole band; the copy to compare shares the
    // borrowed lines.
    c.system = system;
    c.Allocate(width, height);
    c.SetRegion(0, 0, width, height);
    IL::CopyImage(source_, c.sourceCopy);
    if (vellumor::IsDefaultComparison(settings)) {
        const bool alongX = scanDirection == kScanAlongX;
        c.Compare(alongX ? settings.pitch : 0.0, alongX ? 0.0 : settings.pitch, scanDirection);
    } else {
        c.CompareWithSettings(settings);
    }
    difference_ = ImagingLibrary::detail::FindImage(c.differenceImage);
    // Only the difference is read from now on: the working images go, and with them every view of
    // the borrowed lines; the difference image lives on in difference_.
    c.Release();
    IL::FreeImage(source_);
    source_ = 0;
    return difference_ != nullptr && IL::FailureCount() == failures;
}

const std::uint8_t* BandComparison::Line(int y) const { return difference_->pixels.ptr<std::uint8_t>(y); }

void BandComparison::Release() {
    difference_.reset();
    if (comparison_) comparison_->Release();
    comparison_.reset();
    if (source_ != 0) IL::FreeImage(source_);
    source_ = 0;
}
