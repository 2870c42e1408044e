// The comparison of one band of a stream's lines, read where the lines are.
//
// A band is compared exactly as Run compares an image of its lines (the same
// working images, the same choice of difference for the settings), but its
// source lines are read in place instead of copied into an image, and its
// difference lines are read where the comparison wrote them. A stream compares
// its bands with one object per thread.
#ifndef VELLUMOR_BAND_COMPARISON_H
#define VELLUMOR_BAND_COMPARISON_H

#include <cstdint>
#include <memory>

#include "CComparison.h"
#include "vellumor/Comparison.h"
#include "vellumor/ImagingId.h"

namespace ImagingLibrary::detail {
struct ImageObject;
}

class BandComparison {
public:
    BandComparison() = default;
    ~BandComparison();
    BandComparison(const BandComparison&) = delete;
    BandComparison& operator=(const BandComparison&) = delete;

    /* Compares the height lines of width pixels at lines (rows of width bytes; read in place
       during the call and left unchanged) on the imaging system, along the scan direction as
       settings say; the default settings compare as Run(direction, pitch) does. The difference of
       the last Compare is kept until the next or Release. False when an operation of the imaging
       layer failed (Line must not be used then). */
    bool Compare(ImagingId system, const std::uint8_t* lines, int width, int height, int scanDirection,
                 const vellumor::ComparisonSettings& settings);
    /* Line y of the difference image of the last Compare that succeeded. */
    const std::uint8_t* Line(int y) const;
    /* Frees the difference of the last Compare; its buffer goes back to the thread's pool. */
    void Release();

private:
    std::unique_ptr<CComparison> comparison_;
    ImagingId source_ = 0;
    std::shared_ptr<ImagingLibrary::detail::ImageObject> difference_;
};

#endif
