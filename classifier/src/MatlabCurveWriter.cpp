// Writing the MATLAB scripts of the training error curves.
#include "MatlabCurveWriter.h"

#include <cstdio>

#include "cindrel/Limits.h"

namespace cindrel {
namespace {

// Axis labels of both scripts; the y label is Big5 text ("error root-mean-square value") and E.
const char kLabelLine[] = "xlabel('Epoch Value');ylabel('\xBB\x7E\xAE\x74\xA7\xA1\xA4\xE8\xAE\xDA\xAD\xC8" "E');\n";

}  // namespace

// The bracket opened here stays open until Finish writes "];", so values have to be appended
// between the two calls.
void CurveScripts::Open() {
    train.reset(std::fopen("train.m", "w+"));
    valid.reset(std::fopen("train2.m", "w+"));
    if (train) std::fputs("E=[", train.get());
    if (valid) std::fputs("E=[", valid.get());
}

// The semicolon after each number makes E a column vector in MATLAB.
void CurveScripts::Value(const FilePtr& file, float value) {
    if (file) std::fprintf(file.get(), "%f;", static_cast<double>(value));
}

void CurveScripts::Finish(const ADC& adc, int bestEpoch, float firstEpochMse) {
    if (valid) {
        std::FILE* f = valid.get();
        // The epoch axis must have as many points as E has values: with a period of 5 and 12
        // epochs run, [5:5:12] gives 5 and 10, so two values.
        std::fprintf(f, "];\ne=[%d:%d:%d];\n", kValidationPeriod, kValidationPeriod, adc.epochsRun);
        std::fputs("plot(e,E,'--rs','LineWidth',1,...\n'MarkerEdgeColor','k',...\n"
                   "'MarkerFaceColor','g',...\n'MarkerSize',3);\n", f);
        std::fputs(kLabelLine, f);
        // The axis counts epochs from 1, hence bestEpoch 9 gives x=10; y climbs from 0 towards
        // firstEpochMse in steps of 0.1.
        if (adc.earlyStopFlag) {
            std::fprintf(f, "x=%d;\ny=0:0.1:%f;\nhold on;\nplot(x,y);", bestEpoch + 1,
                         static_cast<double>(firstEpochMse));
        }
        // Leaves the pointer null, so a later Value or Finish skips this script.
        valid.reset();
    }
    if (train) {
        std::FILE* f = train.get();
        std::fprintf(f, "];\ne=[1:1:%d];\nplot(e,E);\n", adc.epochsRun);
        std::fputs(kLabelLine, f);
        std::fputs("hold\n", f);
        train.reset();
    }
}

}  // namespace cindrel
