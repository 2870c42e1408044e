// The command line of vellumor-inspect.
#ifndef EXAMPLES_INSPECT_OPTIONS_H
#define EXAMPLES_INSPECT_OPTIONS_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "vellumor/Comparison.h"

struct InspectOptions {
    bool help = false;
    std::string featureFile;
    std::string ruleFile;
    std::vector<std::string> images;      // the images named on the command line ...
    std::optional<std::string> listFile;  // ... or an image list file
    bool compare = true;                  // Run (true) or OnlyBlobAnalysis (false)
    int direction = 0;                    // 0 = along X, 1 = along Y
    double pitch = 0.0;
    std::optional<int> fixedThreshold;    // none: automatic threshold (autoThreshold) or the calibration's
    bool autoThreshold = false;           // --auto-threshold
    bool csv = false;
    std::size_t jobs = 0;                 // worker threads; 0: one per core
    bool firstBlob = false;               // one row per image with the first blob's values
    std::optional<std::string> saveDir;
    std::optional<std::string> overlayDir;
    std::optional<std::string> configFile;  // calibration: direction, pitch, threshold (and the comparison)
    bool directionGiven = false;            // on the command line, over the calibration
    bool pitchGiven = false;
    bool stream = false;                    // analyse the image line by line (BlobStream)
    std::optional<int> rawWidth;            // stream raw lines of this width from standard input
    double groupDistance = 0.0;             // --group D: kept blobs up to D pixels apart form one defect
    std::optional<std::string> verdictFile; // --verdict FILE: OK or NG per image
    std::string summaryFile = "summary.json";  // where the verdicts' summary goes
    std::optional<std::string> networkFile; // --network FILE: classify every defect
    std::vector<std::string> classNames;    // --classes a,b,c
    std::optional<float> rejectLevel;       // --reject LEVEL: unknown below this top output
    vellumor::ComparisonSettings comparison;  // a calibration file's comparison; default: by direction and pitch
    std::optional<std::string> region;      // X,Y,W,H as given or as the calibration file says
    int regionValues[4] = {0, 0, 0, 0};
    std::optional<std::string> maskFile;
};

/* How Run compares with these options: the calibration file's comparison, or the default one of
   the direction and the pitch. */
vellumor::ComparisonSettings ComparisonOf(const InspectOptions& options);

/* Reads the command line; throws UsageError when it does not make sense. */
InspectOptions ParseInspectOptions(int argc, const char* const* argv);

/* The first line of the CSV: the version and the settings of the run, "# vellumor VERSION direction=..."
   (InspectCsvLayout.h). */
std::string SettingsRecord(const InspectOptions& options);

/* Takes direction, pitch, threshold, region and mask from the calibration file, where the command line
   did not give them, and its comparison where it gave neither direction nor pitch; returns the problem
   with the file, empty when there is none (or no file). */
std::string ApplyCalibrationFile(InspectOptions& options);

#endif
