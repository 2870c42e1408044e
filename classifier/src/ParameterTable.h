// The 13 entries of the parameter file in file order, each key with the field
// it sets and how its value is read and written: the reading, the writing and
// the finiteness check of the file all take the keys from here.
#ifndef CINDREL_PARAMETER_TABLE_H
#define CINDREL_PARAMETER_TABLE_H

#include <cstdint>
#include <iterator>
#include <string_view>

#include "cindrel/ADC.h"

namespace cindrel {

/* How an entry's value is read and written. */
enum class ParameterKind {
    Count, //!< a whole number: atof truncated toward zero, written in decimal
    Real,  //!< a double: atof, written with "%f"; a value that is not finite refuses the file
    Flag,  //!< a bool: true unless atof gives 0, written 0 or 1
    Bounds, //!< the lower or upper normalisation bound of each input, "%f," each
    Weights, //!< every weight and threshold in NNWeight order, "%.3f," each
};

struct ParameterEntry {
    const char* key;
    ParameterKind kind;
    std::int32_t ADC::*count = nullptr;
    double ADC::*real = nullptr;
    bool ADC::*flag = nullptr;
    float (ADC::*bounds)[std::extent_v<decltype(ADC::normalizeMin)>] = nullptr;
};

constexpr ParameterEntry CountEntry(const char* key, std::int32_t ADC::*field) {
    return {key, ParameterKind::Count, field, nullptr, nullptr, nullptr};
}
constexpr ParameterEntry RealEntry(const char* key, double ADC::*field) {
    return {key, ParameterKind::Real, nullptr, field, nullptr, nullptr};
}
constexpr ParameterEntry FlagEntry(const char* key, bool ADC::*field) {
    return {key, ParameterKind::Flag, nullptr, nullptr, field, nullptr};
}
constexpr ParameterEntry BoundsEntry(const char* key, float (ADC::*field)[std::extent_v<decltype(ADC::normalizeMin)>]) {
    return {key, ParameterKind::Bounds, nullptr, nullptr, nullptr, field};
}

inline constexpr ParameterEntry kParameterEntries[] = {
    CountEntry("NumInput", &ADC::numInput),
    CountEntry("NumHidden", &ADC::numHidden),
    CountEntry("NumOutput", &ADC::numOutput),
    RealEntry("LearnRate", &ADC::learnRate),
    RealEntry("MSE", &ADC::mseGoal),
    CountEntry("epoch", &ADC::epochLimit),
    FlagEntry("EarlyStopFlag", &ADC::earlyStopFlag),
    FlagEntry("RetrainFlag", &ADC::retrainFlag),
    CountEntry("MaxTrainInputNo", &ADC::maxTrainInputNo),
    FlagEntry("GenerateMatlabMFile", &ADC::generateMatlabMFile),
    BoundsEntry("Normalize_Min", &ADC::normalizeMin),
    BoundsEntry("Normalize_Max", &ADC::normalizeMax),
    {"NNWeight", ParameterKind::Weights},
};
static_assert(std::size(kParameterEntries) == 13, "the parameter file has 13 entries");

/* The entry of a key (exact, case-sensitive); null for any other text. */
inline const ParameterEntry* FindParameter(std::string_view key) {
    for (const ParameterEntry& entry : kParameterEntries) {
        if (key == entry.key) return &entry;
    }
    return nullptr;
}

/* True for the entries of a list of values (bounds and weights). */
constexpr bool IsList(const ParameterEntry& entry) {
    return entry.kind == ParameterKind::Bounds || entry.kind == ParameterKind::Weights;
}

}  // namespace cindrel

#endif
