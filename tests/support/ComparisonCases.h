// Comparison settings for the tables of test cases: the second pitch, when given, compares along
// both axes.
#ifndef TESTS_SUPPORT_COMPARISON_CASES_H
#define TESTS_SUPPORT_COMPARISON_CASES_H

#include "vellumor/Comparison.h"

inline vellumor::ComparisonSettings CaseSettings(int direction, double pitch, int repeats = 1,
                                                 vellumor::Interpolation interpolation = vellumor::Interpolation::Bilinear,
                                                 double crossOffset = 0.0, double pitch2 = 0.0, double crossOffset2 = 0.0) {
    vellumor::ComparisonSettings s;
    s.direction = direction;
    s.pitch = pitch;
    s.repeats = repeats;
    s.interpolation = interpolation;
    s.crossOffset = crossOffset;
    s.pitch2 = pitch2;
    s.crossOffset2 = crossOffset2;
    s.combine = pitch2 > 0.0 ? vellumor::Combine::BothAxes : vellumor::Combine::Neighbours;
    return s;
}

#endif
