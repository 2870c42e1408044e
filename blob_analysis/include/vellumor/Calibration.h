// Teaching an inspection from reference images of parts known to be good, and the
// calibration file that keeps what was taught.
//
//   BlobAnalysis analysis;
//   analysis.SelectFeature("features.txt");
//   analysis.Select("rule.txt");
//   analysis.SetInspectionRegion(48, 0, 640, 480);   // optional, as the inspection will run
//   std::vector<vellumor::CalibrationReference> references = {vellumor::FileReference("good1.png"), ...};
//   vellumor::CalibrationResult taught = vellumor::Calibrate(analysis, references, {});
//   if (taught.status == vellumor::CalibrationStatus::Calibrated)
//       analysis.Run("part.png", taught.direction, taught.pitch, 0, taught.threshold);
//   else
//       report(vellumor::CalibrationProblem(taught));   // what is wrong, in words
//
// Calibrate finds the scan axis (unless given), the pitch (unless given) and the lowest
// fixed threshold at which no reference keeps a blob, plus a margin, with the library's
// own EstimatePitch and Run on the analysis object as it is configured (feature list,
// rule, inspection region and don't-care mask), so that what it answers is what the
// inspection will do. Every threshold it answers has been run on every reference.
//
// A reference whose own lowest clean threshold lies far above the others' (beyond the
// median plus kOutlierSpread times the median absolute deviation, and at least
// kOutlierFloor grey levels above the median) most likely shows a defect: calibration
// refuses and names it, unless the options accept outliers knowingly. The default margin
// is the spread of the references that are not outliers, so that one image cannot
// raise it.
#ifndef VELLUMOR_CALIBRATION_H
#define VELLUMOR_CALIBRATION_H

#include <cstddef>
#include <string>
#include <vector>

#include "BlobAnalysis.h"
#include "Comparison.h"
#include "Export.h"
#include "PitchEstimate.h"

namespace vellumor {

/* One reference image: an image file, or width x height bytes in memory (top row first, no
   padding) that the caller keeps alive during Calibrate. */
struct CalibrationReference {
    std::string name;                      //!< how results and problems name it
    std::string file;                      //!< image file; empty for pixels in memory
    const unsigned char* pixels = nullptr; //!< memory image, when file is empty
    int width = 0;
    int height = 0;
};

/* A reference of an image file, named by its file name. */
VELLUMOR_API CalibrationReference FileReference(const std::string& file);
/* A reference of pixels in memory. */
VELLUMOR_API CalibrationReference MemoryReference(const std::string& name, const unsigned char* pixels, int width,
                                                  int height);

/* Direction argument that lets Calibrate find the axis. */
inline constexpr int kFindDirection = -1;
/* Margin argument that lets Calibrate take the references' spread. */
inline constexpr int kDefaultMargin = -1;
/* A lowest clean threshold above every grey level: the reference keeps a blob even at 255. */
inline constexpr int kNoCleanThreshold = 256;

/* What Calibrate is told rather than finds. */
struct CalibrationOptions {
    int direction = kFindDirection;  //!< 0 along X, 1 along Y, kFindDirection: found
    double pitch = 0.0;              //!< pixels; 0: estimated on every reference
    int margin = kDefaultMargin;     //!< grey levels 0..255 above the lowest clean threshold
    bool keepOutliers = false;       //!< accept references far above the others
    bool chooseComparison = false;   //!< try the other comparisons too and keep the best (compare auto)
};

enum class CalibrationStatus {
    Calibrated,          //!< direction, pitch and threshold hold for every reference
    NoReferences,        //!< the list of references is empty
    UnusableReference,   //!< a reference cannot be read, or region or mask do not fit it
    NoCommonAxis,        //!< along neither axis do all references repeat
    NoRepetition,        //!< a reference shows no single pitch along the axis
    PitchesDisagree,     //!< the references' pitches lie further apart than kPitchAgreement
    PitchDoesNotFit,     //!< the pitch compares nothing in a reference (or its region)
    NoCleanThreshold,    //!< a reference keeps a blob at every threshold up to 255
    Outliers,            //!< references far above the others (likely defects)
    MarginTooHigh,       //!< threshold plus margin beyond 255
    NotVerified,         //!< a reference keeps a blob at the final threshold
    OutOfMemory,         //!< memory ran short
};

/* What calibration found on one reference. */
struct ReferenceOutcome {
    std::string name;
    double pitch = 0.0;               //!< its estimate along the axis (0: none, or the pitch was given)
    PitchEstimateStatus pitchStatus = PitchEstimateStatus::NotEstimated;  //!< why the estimate answered so
    int lowestCleanThreshold = -1;    //!< -1: not reached; kNoCleanThreshold: none up to 255
    int keptBlobs = -1;               //!< blobs it keeps at the final threshold; -1: not run
    bool outlier = false;
};

/* One comparison that calibration tried and the threshold it verified with it. */
struct ComparisonTrial {
    ComparisonSettings settings;
    int threshold = -1;         //!< verified threshold; -1 when no threshold could be verified with it
    CalibrationStatus status = CalibrationStatus::NotVerified;  //!< Calibrated when it verified one
};

struct CalibrationResult {
    CalibrationStatus status = CalibrationStatus::NoReferences;
    int direction = 0;                       //!< 0 along X, 1 along Y
    double pitch = 0.0;                      //!< pixels
    int threshold = 0;                       //!< fixed threshold 0..255
    int margin = 0;                          //!< grey levels added to the highest clean threshold
    double medianPitch = 0.0;                //!< the references' median pitch (PitchesDisagree)
    std::vector<ReferenceOutcome> references;  //!< one per reference, in their order
    std::vector<std::size_t> offending;      //!< the references the status is about
    std::vector<std::size_t> missingAlong[2]; //!< NoCommonAxis: references without repetition per axis
    double pitchSpread = 0.0;                //!< highest minus lowest estimate of the references
    ComparisonSettings comparison;           //!< how the threshold was verified (default: today's comparison)
    std::vector<ComparisonTrial> trials;     //!< with chooseComparison: each comparison tried, in order
};

/* Teaches direction, pitch and threshold on the references with analysis as it is configured.
   Never throws; prints nothing. The analysis object's last run is one of the references'. */
VELLUMOR_API CalibrationResult Calibrate(BlobAnalysis& analysis, const std::vector<CalibrationReference>& references,
                                         const CalibrationOptions& options);

/* One sentence on why calibration did not succeed, naming the references; empty when it did. */
VELLUMOR_API std::string CalibrationProblem(const CalibrationResult& result);

/* The number with the fewest decimals (up to kPitchDecimals) within kPitchAccuracy of an
   estimated pitch: 16 for 15.99, 12.5 for 12.49; an exact tie of the last decimal rounds away
   from zero (4.125 gives 4.13). */
VELLUMOR_API double SimplestPitch(double estimate);

// ---- The calibration file -------------------------------------------------------------
// One key=value line each: direction=x|y, pitch=P, threshold=N, and optionally
// region=X,Y,W,H and mask=FILE (a mask file relative to the calibration file's folder
// unless absolute), and the comparison when it is not the default one: repeats=N,
// interpolation=bilinear|cubic|bspline, cross_offset=C, combine=neighbours|both,
// pitch2=P2 and cross_offset2=C2. Blank lines and lines that begin with # are ignored; keys are
// case-sensitive; every key at most once. Written and read in the "C" locale.

struct CalibrationSettings {
    int direction = 0;       //!< 0 along X, 1 along Y
    double pitch = 0.0;      //!< pixels, at least 1
    int threshold = 0;       //!< 0..255
    bool hasRegion = false;  //!< region holds an inspection region
    int region[4] = {0, 0, 0, 0}; //!< x, y, width, height
    std::string mask;        //!< don't-care mask file; empty: none
    ComparisonSettings comparison;  //!< how to compare (direction and pitch repeated); written only when not the default
};

/* The settings of a successful calibration. */
VELLUMOR_API CalibrationSettings SettingsOf(const CalibrationResult& result);

/* The lines of a calibration file. */
VELLUMOR_API std::string CalibrationText(const CalibrationSettings& settings);
/* Settings from the text of a calibration file; false, with the reason in problem, for a line that
   is not key=value, a key unknown, missing or given twice, or a value the inspection would refuse. */
VELLUMOR_API bool ParseCalibrationText(const std::string& text, CalibrationSettings& settings, std::string& problem);
/* Reads and parses a calibration file (at most kMaxCalibrationFileBytes); the problem does not name
   the file. */
VELLUMOR_API bool ReadCalibrationFile(const char* path, CalibrationSettings& settings, std::string& problem);
/* Replaces the file's content by the settings whole or not at all (a full disk or a killed process
   leaves the old file as it was); false when nothing was written. */
VELLUMOR_API bool WriteCalibrationFile(const char* path, const CalibrationSettings& settings);

/* The longest calibration file read. */
inline constexpr std::size_t kMaxCalibrationFileBytes = 1 << 16;

/* "x" or "y" for a direction argument; a direction from its name (-1 for another text). */
VELLUMOR_API const char* DirectionName(int direction);
VELLUMOR_API int DirectionFromName(const std::string& name);

/* "bilinear", "cubic" or "bspline"; an interpolation from its name (false for another text). */
VELLUMOR_API const char* InterpolationName(Interpolation interpolation);
VELLUMOR_API bool InterpolationFromName(const std::string& name, Interpolation& interpolation);
/* "neighbours" or "both"; a combination from its name (false for another text). */
VELLUMOR_API const char* CombineName(Combine combine);
VELLUMOR_API bool CombineFromName(const std::string& name, Combine& combine);

/* A region from "X,Y,W,H" (whole numbers, X and Y at least 0, W and H at least 1); false otherwise. */
VELLUMOR_API bool ParseRegionText(const std::string& text, int region[4]);
/* "X,Y,W,H". */
VELLUMOR_API std::string RegionText(const int region[4]);

} // namespace vellumor

#endif
