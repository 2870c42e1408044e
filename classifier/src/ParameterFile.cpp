// The network parameter file: 13 key=value entries holding the configuration,
// the normalisation bounds and every weight and threshold of an ADC.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <iterator>
#include <string>

#include "CLocaleScope.h"
#include "FileReplace.h"
#include "MemoryGuard.h"
#include "Network.h"
#include "ParameterTable.h"
#include "ParameterText.h"
#include "TextFile.h"
#include "cindrel/ADC.h"
#include "cindrel/InMemory.h"

namespace cindrel {

namespace {

/* Converts a double to float, saturating to +-infinity instead of overflowing. */
float ToFloat(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax) return std::numeric_limits<float>::infinity();
    if (value < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

/* Converts like atof; the caller holds the "C" locale. */
double Atof(const char* text) { return std::strtod(text, nullptr); }

/* atof, then truncation toward zero, saturated to the 32-bit range (NaN gives 0). */
std::int32_t AtofToInt(const char* text) {
    const double value = Atof(text);
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

void Append(std::string& out, const char* format, double value) {
    char number[512];
    const int length = std::snprintf(number, sizeof number, format, value);
    if (length > 0) out.append(number, static_cast<std::size_t>(length) < sizeof number ? length : sizeof number - 1);
}

/* Stores the comma-separated values of text into successive destinations; destinations beyond
   the values present keep their contents. */
class ListReader {
public:
    explicit ListReader(const char* text) : position_(text) {}
    void operator()(float& destination) {
        if (position_ == nullptr) return;
        const char* comma = std::strchr(position_, ',');
        const std::string value = comma ? std::string(position_, comma) : std::string(position_);
        destination = ToFloat(Atof(value.c_str()));
        position_ = comma ? comma + 1 : nullptr;
    }

private:
    const char* position_;
};

void SetField(ADC& adc, const std::string& key, const char* value) {
    const ParameterEntry* entry = FindParameter(key);
    switch (entry != nullptr ? entry->kind : ParameterKind::Weights) {
    case ParameterKind::Count: adc.*entry->count = AtofToInt(value); break;
    case ParameterKind::Real: adc.*entry->real = Atof(value); break;
    case ParameterKind::Flag: adc.*entry->flag = Atof(value) != 0.0; break;
    case ParameterKind::Bounds:
    case ParameterKind::Weights: adc.NNParameterLUT(key.c_str(), value); break;  // other keys change nothing
    }
}

/* One entry's value as the file holds it. */
void AppendValue(std::string& out, const ADC& adc, const ParameterEntry& entry) {
    switch (entry.kind) {
    case ParameterKind::Count: out += std::to_string(adc.*entry.count); break;
    case ParameterKind::Real: Append(out, "%f", adc.*entry.real); break;
    case ParameterKind::Flag: out += adc.*entry.flag ? '1' : '0'; break;
    case ParameterKind::Bounds: {
        const int bounds = ClampCount(adc.numInput, kMaxInputs);
        for (int i = 0; i < bounds; ++i) Append(out, "%f,", (adc.*entry.bounds)[i]);
        break;
    }
    case ParameterKind::Weights:
        ForEachWeight(adc, [&out](const float& weight) { Append(out, "%.3f,", weight); });
        break;
    }
}

}  // namespace

std::string ParameterFileText(const ADC& adc) {
    CLocaleScope cLocale;
    std::string out;
    // One line per entry; the last one ends the file without a line end.
    for (const ParameterEntry& entry : kParameterEntries) {
        if (&entry != kParameterEntries) out += '\n';
        out += entry.key;
        out += '=';
        AppendValue(out, adc, entry);
    }
    return out;
}

namespace {

/* Calls visit(key, value text) for each entry of the text in file order; an entry without
   "=" brings no value and is skipped. */
template <typename Visit>
void ForEachEntry(const std::string& text, Visit visit) {
    std::size_t position = 0;
    const char* const blanks = " \t\n\v\f\r";
    while ((position = text.find_first_not_of(blanks, position)) != std::string::npos) {
        std::size_t end = text.find_first_of(blanks, position);
        if (end == std::string::npos) end = text.size();
        const std::string entry = text.substr(position, end - position);
        position = end;
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos) continue;
        visit(entry.substr(0, equals), entry.c_str() + equals + 1);
    }
}

}  // namespace

void ApplyParameterText(ADC& adc, const std::string& text) {
    CLocaleScope cLocale;
    ForEachEntry(text, [&adc](const std::string& key, const char* value) { SetField(adc, key, value); });
}

bool TrainingSettingsFinite(const std::string& text) {
    CLocaleScope cLocale;
    // Per real entry (LearnRate, MSE), whether its value is finite; the entry that wins is the last.
    bool finite[std::size(kParameterEntries)];
    std::fill(std::begin(finite), std::end(finite), true);
    ForEachEntry(text, [&finite](const std::string& key, const char* value) {
        const ParameterEntry* entry = FindParameter(key);
        if (entry != nullptr && entry->kind == ParameterKind::Real) {
            finite[entry - kParameterEntries] = std::isfinite(Atof(value));
        }
    });
    return std::all_of(std::begin(finite), std::end(finite), [](bool f) { return f; });
}

namespace {

/* The values of a list entry: the texts between its commas, the empty rest after a final comma
   not counted. Calls visit(value) for each and returns their number. */
template <typename Visit>
std::size_t ForEachListValue(const char* text, Visit visit) {
    std::size_t count = 0;
    const char* position = text;
    while (*position != '\0') {
        const char* comma = std::strchr(position, ',');
        visit(comma ? std::string(position, comma) : std::string(position));
        ++count;
        if (comma == nullptr) break;
        position = comma + 1;
    }
    return count;
}

}  // namespace

ParameterFileStatus ParameterTextStatus(const ADC& adc, const std::string& text) {
    if (!TrainingSettingsFinite(text)) return ParameterFileStatus::SettingsNotFinite;
    CLocaleScope cLocale;
    std::int32_t inputs = adc.numInput, hidden = adc.numHidden, outputs = adc.numOutput;
    bool finite = true;
    bool fits = true;
    ForEachEntry(text, [&](const std::string& key, const char* value) {
        const ParameterEntry* entry = FindParameter(key);
        if (entry == nullptr) return;
        if (entry->count == &ADC::numInput) inputs = AtofToInt(value);
        if (entry->count == &ADC::numHidden) hidden = AtofToInt(value);
        if (entry->count == &ADC::numOutput) outputs = AtofToInt(value);
        if (!IsList(*entry)) return;
        const std::size_t values = ForEachListValue(value, [&finite](const std::string& number) {
            finite = finite && std::isfinite(ToFloat(Atof(number.c_str())));
        });
        const WeightBlock used{ClampCount(inputs, kMaxUnits), ClampCount(hidden, kMaxUnits), ClampCount(outputs, kMaxUnits)};
        // No value at all is a file that configures a training and brings no network yet.
        if (entry->kind == ParameterKind::Weights && values != 0 &&
            values != WeightCount(used.inputs, used.hidden, used.outputs)) {
            fits = false;
        }
    });
    if (!fits) return ParameterFileStatus::WeightCountMismatch;
    return finite ? ParameterFileStatus::Sound : ParameterFileStatus::NetworkNotFinite;
}

}  // namespace cindrel

bool ADC::SaveNNWeight(const char* parameterFile) {
    if (parameterFile == nullptr || *parameterFile == '\0') return false;
    return cindrel::FailOnMemoryExhaustion(false, [&] {
        return cindrel::ReplaceFile(parameterFile, cindrel::ParameterFileText(*this));
    });
}

// Out of memory while reading returns false; entries applied before that stay applied. A file
// whose learning rate or error goal is not a finite number is refused whole: training with it
// would turn every weight into NaN and write that network over the file. So is a file whose
// weight list holds values but not exactly the network's weights (a list cut short or one with
// surplus values is another network's, or a damaged one), or whose weights or bounds are not
// finite numbers (every vector would then be class 0).
bool ADC::LoadNNWeight(const char* parameterFile) {
    return cindrel::FailOnMemoryExhaustion(false, [&] {
        std::string text;
        return cindrel::ReadTextFile(parameterFile, cindrel::kMaxParameterFileBytes, text) && cindrel::LoadParameterText(*this, text);
    });
}

bool cindrel::FormatParameterText(const ADC& adc, std::string& text) {
    return FailOnMemoryExhaustion(false, [&] {
        text = ParameterFileText(adc);
        return true;
    });
}

bool cindrel::LoadParameterText(ADC& adc, std::string_view text) {
    return FailOnMemoryExhaustion(false, [&] {
        const std::string whole(text);
        if (ParameterTextStatus(adc, whole) != ParameterFileStatus::Sound) return false;
        ApplyParameterText(adc, whole);
        return true;
    });
}

float ADC::NNParameterLUT(const char* key, const char* values) {
    if (key == nullptr || values == nullptr) return 0.0f;
    const cindrel::ParameterEntry* entry = cindrel::FindParameter(key);
    if (entry == nullptr || !cindrel::IsList(*entry)) return 0.0f;
    cindrel::CLocaleScope cLocale;
    cindrel::ListReader reader(values);
    if (entry->kind == cindrel::ParameterKind::Weights) {
        cindrel::ForEachWeight(*this, reader);
    } else {
        const int count = cindrel::ClampCount(numInput, cindrel::kMaxInputs);
        for (int i = 0; i < count; ++i) reader((this->*entry->bounds)[i]);
    }
    return -9999.0f;
}

cindrel::ParameterFileStatus cindrel::CheckParameterFile(const ADC& adc, const char* parameterFile) {
    return FailOnMemoryExhaustion(ParameterFileStatus::Unreadable, [&] {
        std::string text;
        if (!ReadTextFile(parameterFile, kMaxParameterFileBytes, text)) return ParameterFileStatus::Unreadable;
        return ParameterTextStatus(adc, text);
    });
}

cindrel::ParameterFileStatus cindrel::CheckParameterText(const ADC& adc, std::string_view text) {
    return FailOnMemoryExhaustion(ParameterFileStatus::Unreadable,
                                  [&] { return ParameterTextStatus(adc, std::string(text)); });
}
