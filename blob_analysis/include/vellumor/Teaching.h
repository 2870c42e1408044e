// The rules of teaching an inspection on images of parts known to be good, in
// one place for every host that teaches (the vellumor-calibrate example host and
// the Python package's vellumor.calibrate, both through vellumor::Calibrate in
// Calibration.h): how close EstimatePitch comes to the true pitch, how far the
// images' pitches may lie apart, how a pitch is written, the smallest margin above
// the lowest clean threshold and when a reference is an outlier.
#ifndef VELLUMOR_TEACHING_H
#define VELLUMOR_TEACHING_H

namespace vellumor {

/* EstimatePitch is within this many pixels of the true pitch (on patterns that repeat at least
   a few times across the image, blurred, noisy or with defects). */
inline constexpr double kPitchAccuracy = 0.02;
/* Images whose pitches lie within this many pixels of the images' median agree with it. */
inline constexpr double kPitchAgreement = 0.05;
/* A taught pitch has the fewest decimals, at most these, that stay within kPitchAccuracy of
   the estimate: 16 for 15.99, 12.5 for 12.49, 23.47 for 23.468. */
inline constexpr int kPitchDecimals = 2;
/* The margin added to the lowest threshold at which no good image keeps a blob is how far the
   images' own lowest thresholds lie apart, and at least this many grey levels. */
inline constexpr int kMinDefaultMargin = 2;
/* A reference is an outlier when its lowest clean threshold lies above the references' median by
   more than this many median absolute deviations of them, and by more than kOutlierFloor grey
   levels: a good image differs from the others by about as much as they differ among themselves,
   an image with a defect by the defect's contrast. */
inline constexpr double kOutlierSpread = 5.0;
inline constexpr int kOutlierFloor = 8;

} // namespace vellumor

#endif
