// The command line of vellumor-calibrate.
#ifndef EXAMPLES_CALIBRATE_OPTIONS_H
#define EXAMPLES_CALIBRATE_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

struct CalibrateOptions {
    bool help = false;
    std::string featureFile;
    std::string ruleFile;
    std::vector<std::string> images;      // IMAGE... ...
    std::optional<std::string> listFile;  // ... or an image list file
    std::optional<int> direction;         // 0 = along X, 1 = along Y; none: found
    std::optional<double> pitch;          // none: estimated
    std::optional<int> margin;            // none: from the images
    std::optional<std::string> configFile;
    std::optional<std::string> region;    // X,Y,W,H as given
    int regionValues[4] = {0, 0, 0, 0};
    std::optional<std::string> maskFile;
    bool keepOutliers = false;
    bool chooseComparison = false;        // --compare auto
};

/* Reads the command line; throws UsageError when it does not make sense. */
CalibrateOptions ParseCalibrateOptions(int argc, const char* const* argv);

#endif
