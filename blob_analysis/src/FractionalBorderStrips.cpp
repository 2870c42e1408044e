#include "FractionalBorderStrips.h"

#include <cmath>

#include "ImagingLibrary.h"
#include "ScanDirection.h"

namespace IL = ImagingLibrary;

namespace {

/* The positions first .. first + count - 1 along the scan axis of target receive
   region(position - shift), translated as the comparison translates. */
void FillStrip(ImagingId region, ImagingId target, int first, int count, double shift, int width, int height,
               bool alongX) {
    ImagingId strip = 0;
    if (alongX) {
        IL::AllocChildImage(target, first, 0, count, height, &strip);
        IL::TranslateImage(region, strip, shift, 0.0, IL::kTranslateBilinear);
    } else {
        IL::AllocChildImage(target, 0, first, width, count, &strip);
        IL::TranslateImage(region, strip, 0.0, shift, IL::kTranslateBilinear);
    }
    if (strip != 0) IL::FreeImage(strip);
}

} // namespace

void FillFractionalBorderStrips(ImagingId region, ImagingId ahead, ImagingId behind, int width, int height,
                                double pitch, int scanDirection) {
    if (pitch == std::floor(pitch)) return;
    const bool alongX = scanDirection == kScanAlongX;
    const int extent = alongX ? width : height;
    const int strip = static_cast<int>(std::ceil(pitch));
    // A strip child at offset o holds, at its index i, region(o + i - shift).
    FillStrip(region, ahead, extent - strip, strip, 2.0 * pitch - (extent - strip), width, height, alongX);
    FillStrip(region, behind, 0, strip, -2.0 * pitch, width, height, alongX);
}
