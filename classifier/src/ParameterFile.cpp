// The network parameter file: 13 key=value entries holding the configuration,
// the normalisation bounds and every weight and threshold of an ADC.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "CLocaleScope.h"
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

int ClampCount(int count, int limit) { return count < 0 ? 0 : (count > limit ? limit : count); }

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

/* Destinations of the "NNWeight" list in file order, within the fixed arrays. */
template <typename Network, typename Visit>
void ForEachWeight(Network& adc, Visit visit) {
    const int nI = ClampCount(adc.numInput, kMaxUnits);
    const int nH = ClampCount(adc.numHidden, kMaxUnits);
    const int nO = ClampCount(adc.numOutput, kMaxUnits);
    for (int i = 0; i < nI; ++i)
        for (int j = 0; j < nH; ++j) visit(adc.weightIH[i][j]);
    for (int k = 0; k < nO; ++k)
        for (int j = 0; j < nH; ++j) visit(adc.weightHO[j][k]);
    for (int j = 0; j < nH; ++j) visit(adc.biasH[j]);
    for (int k = 0; k < nO; ++k) visit(adc.biasO[k]);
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

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

/* Creates a new file beside path with a name no other writer uses; -1 on failure. */
int CreateTemporary(const std::string& path, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    std::random_device entropy;
    for (int attempt = 0; attempt < 16; ++attempt) {
        tempPath = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++) + "." +
                   std::to_string(entropy());
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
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

void ApplyParameterText(ADC& adc, const std::string& text) {
    CLocaleScope cLocale;
    std::size_t position = 0;
    const char* const blanks = " \t\n\v\f\r";
    while ((position = text.find_first_not_of(blanks, position)) != std::string::npos) {
        std::size_t end = text.find_first_of(blanks, position);
        if (end == std::string::npos) end = text.size();
        const std::string entry = text.substr(position, end - position);
        position = end;
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos) continue;  // an entry without a value sets nothing
        SetField(adc, entry.substr(0, equals), entry.c_str() + equals + 1);
    }
}

bool ReplaceFileAtomically(const std::string& path, const std::string& text) {
    std::string tempPath;
    const int fd = CreateTemporary(path, tempPath);
    if (fd < 0) return false;
    struct stat old {};
    bool ok = true;
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && WriteAll(fd, text) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tempPath.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }
    // Make the rename itself durable; the new file is complete whatever this gives.
    const int dir = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace cindrel

bool ADC::SaveNNWeight(const char* parameterFile) {
    if (parameterFile == nullptr || *parameterFile == '\0') return false;
    return cindrel::FailOnMemoryExhaustion(false, [&] {
        return cindrel::ReplaceFileAtomically(parameterFile, cindrel::FormatParameterText(*this));
    });
}

// Out of memory while reading returns false; entries applied before that stay applied.
bool ADC::LoadNNWeight(const char* parameterFile) {
    return cindrel::FailOnMemoryExhaustion(false, [&] {
        std::string text;
        if (!cindrel::ReadTextFile(parameterFile, text)) return false;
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
