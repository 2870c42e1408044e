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
/* Images whose pitches lie within this many pixels of the images' median agree with it, and so do
   those within kPitchSpreadFactor times the estimates' own spread (their median absolute
   deviation, scaled to a standard deviation): references that differ only by noise, rotation or
   compression spread a little, while one of another pitch lies far outside that spread. */
inline constexpr double kPitchAgreement = 0.05;
inline constexpr double kPitchSpreadFactor = 4.0;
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

// Choosing the comparison (CalibrationOptions::chooseComparison): the candidates are today's
// comparison, the whole-pixel multiple of the pitch, Cubic with a cross offset taught from the
// references, and for patterns that repeat along both axes BothAxes; the one with the lowest
// verified threshold is kept, ties going to today's.
/* A multiple n x pitch (2 <= n <= kMaxWholeMultiple) within this many pixels of a whole number is
   compared as that whole number of pixels. */
inline constexpr double kWholeMultipleAgreement = 0.05;
inline constexpr int kMaxWholeMultiple = 4;
/* A taught cross offset smaller than this many pixels per pitch is taken as none. */
inline constexpr double kMinCrossOffset = 0.02;

} // namespace vellumor

#endif
