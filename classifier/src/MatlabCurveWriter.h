// The MATLAB scripts of the training error curves that BPLearning writes when
// generateMatlabMFile is set: "train.m" with the training error of every epoch
// and "train2.m" with the validation error of every fifth epoch.
#ifndef CINDREL_MATLAB_CURVE_WRITER_H
#define CINDREL_MATLAB_CURVE_WRITER_H

#include "TextFile.h"
#include "cindrel/ADC.h"

namespace cindrel {

/* The two error-curve scripts; either may be missing when it could not be created. */
struct CurveScripts {
    FilePtr train;
    FilePtr valid;

    /* Creates both scripts in the current folder and starts their value lists. */
    void Open();
    /* Appends one error value to a script's list (nothing for a missing script). */
    static void Value(const FilePtr& file, float value);
    /* Ends the lists with the plot commands for the epochs run and closes both scripts; with early
       stopping the validation plot marks the best epoch. */
    void Finish(const ADC& adc, int bestEpoch, float firstEpochMse);
};

}  // namespace cindrel

#endif
