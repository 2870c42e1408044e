// The network parameter file: 13 key=value entries holding the configuration,
// the normalisation bounds and every weight and threshold of an ADC.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "CLocaleScope.h"
#include "FileReplace.h"
#include "MemoryGuard.h"
#include "Network.h"
#include "ParameterText.h"
#include "TextFile.h"
#include "cindrel/ADC.h"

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

void AppendLine(std::string& out, const char* key, int value) {
    out += key;
    out += '=';
    out += std::to_string(value);
    out += '\n';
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
    if (key == "NumInput") adc.numInput = AtofToInt(value);
    else if (key == "NumHidden") adc.numHidden = AtofToInt(value);
    else if (key == "NumOutput") adc.numOutput = AtofToInt(value);
    else if (key == "LearnRate") adc.learnRate = Atof(value);
    else if (key == "MSE") adc.mseGoal = Atof(value);
    else if (key == "epoch") adc.epochLimit = AtofToInt(value);
    else if (key == "EarlyStopFlag") adc.earlyStopFlag = Atof(value) != 0.0;
    else if (key == "RetrainFlag") adc.retrainFlag = Atof(value) != 0.0;
    else if (key == "MaxTrainInputNo") adc.maxTrainInputNo = AtofToInt(value);
    else if (key == "GenerateMatlabMFile") adc.generateMatlabMFile = Atof(value) != 0.0;
    else adc.NNParameterLUT(key.c_str(), value);  // the three lists; other keys change nothing
}

}  // namespace

std::string FormatParameterText(const ADC& adc) {
    CLocaleScope cLocale;
    std::string out;
    AppendLine(out, "NumInput", adc.numInput);
    AppendLine(out, "NumHidden", adc.numHidden);
    AppendLine(out, "NumOutput", adc.numOutput);
    Append(out, "LearnRate=%f\n", adc.learnRate);
    Append(out, "MSE=%f\n", adc.mseGoal);
    AppendLine(out, "epoch", adc.epochLimit);
    AppendLine(out, "EarlyStopFlag", adc.earlyStopFlag ? 1 : 0);
    AppendLine(out, "RetrainFlag", adc.retrainFlag ? 1 : 0);
    AppendLine(out, "MaxTrainInputNo", adc.maxTrainInputNo);
    AppendLine(out, "GenerateMatlabMFile", adc.generateMatlabMFile ? 1 : 0);
    const int bounds = ClampCount(adc.numInput, kMaxInputs);
    out += "Normalize_Min=";
    for (int i = 0; i < bounds; ++i) Append(out, "%f,", adc.normalizeMin[i]);
    out += "\nNormalize_Max=";
    for (int i = 0; i < bounds; ++i) Append(out, "%f,", adc.normalizeMax[i]);
    out += "\nNNWeight=";
    ForEachWeight(adc, [&out](const float& weight) { Append(out, "%.3f,", weight); });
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
    bool finite[2] = {true, true};  // LearnRate, MSE: the entry that wins is the last one
    ForEachEntry(text, [&finite](const std::string& key, const char* value) {
        if (key == "LearnRate") finite[0] = std::isfinite(Atof(value));
        if (key == "MSE") finite[1] = std::isfinite(Atof(value));
    });
    return finite[0] && finite[1];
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
        if (key == "NumInput") inputs = AtofToInt(value);
        if (key == "NumHidden") hidden = AtofToInt(value);
        if (key == "NumOutput") outputs = AtofToInt(value);
        if (key != "NNWeight" && key != "Normalize_Min" && key != "Normalize_Max") return;
        const std::size_t values = ForEachListValue(value, [&finite](const std::string& number) {
            finite = finite && std::isfinite(ToFloat(Atof(number.c_str())));
        });
        const WeightBlock used{ClampCount(inputs, kMaxUnits), ClampCount(hidden, kMaxUnits), ClampCount(outputs, kMaxUnits)};
        // No value at all is a file that configures a training and brings no network yet.
        if (key == "NNWeight" && values != 0 && values != WeightCount(used.inputs, used.hidden, used.outputs)) {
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
        return cindrel::ReplaceFile(parameterFile, cindrel::FormatParameterText(*this));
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
        if (!cindrel::ReadTextFile(parameterFile, cindrel::kMaxParameterFileBytes, text) ||
            cindrel::ParameterTextStatus(*this, text) != cindrel::ParameterFileStatus::Sound) {
            return false;
        }
        cindrel::ApplyParameterText(*this, text);
        return true;
    });
}

float ADC::NNParameterLUT(const char* key, const char* values) {
    if (key == nullptr || values == nullptr) return 0.0f;
    const std::string name(key);
    cindrel::CLocaleScope cLocale;
    cindrel::ListReader reader(values);
    if (name == "NNWeight") {
        cindrel::ForEachWeight(*this, reader);
    } else if (name == "Normalize_Min" || name == "Normalize_Max") {
        float* bounds = name == "Normalize_Min" ? normalizeMin : normalizeMax;
        const int count = cindrel::ClampCount(numInput, cindrel::kMaxInputs);
        for (int i = 0; i < count; ++i) reader(bounds[i]);
    } else {
        return 0.0f;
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
