// The periodic difference for a pitch that is not a whole number, in one pass over the image.
//
// It gives exactly what the comparison's sequence of whole-image operations gives: the
// source translated bilinearly by +pitch and -pitch onto copies that start at the working
// grey level, the first and last whole pitch of each copy filled from the repetition two
// whole pitches inward, the first and last ceil(pitch) positions refilled from the
// repetition two exact pitches inward (interpolated as the translation is, wherever the
// source holds both pixels), and the smaller of the two absolute differences with the
// source. Each position along the axis of each copy takes its value from the last of those
// steps that writes it; the steps are resolved once per image into a plan of line segments,
// and each row is then made from the plan with the vector interpolation kernel. Rounding is
// that of the bilinear translation, so the result is the same bit for bit.
#ifndef VELLUMOR_IMAGING_FRACTIONAL_PERIODIC_DIFFERENCE_H
#define VELLUMOR_IMAGING_FRACTIONAL_PERIODIC_DIFFERENCE_H

#include <cstdint>

#include <opencv2/core.hpp>

namespace ImagingLibrary::detail {

/* Grey level of the comparison's working copies before anything is written into them. */
constexpr std::uint8_t kComparisonWorkingFill = 150;

/* destination (the source's size, sharing no pixels with it) = the fractional periodic
   difference of source along X (alongX) or Y with a pitch whose truncation p satisfies
   1 <= p and 3p <= the source's size along the axis. */
void FractionalPeriodicDifference(const cv::Mat& source, cv::Mat& destination, bool alongX, double pitch);

} // namespace ImagingLibrary::detail

#endif
