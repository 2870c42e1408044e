// The calibration file: what calibration taught, one key=value line each, parsed from
// memory; reading and writing the file are thin wrappers around the text.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <locale>
#include <map>
#include <new>
#include <sstream>

#include "FileReplace.h"
#include "NumberText.h"
#include "file_io/RegularFile.h"
#include "vellumor/Calibration.h"

namespace vellumor {
namespace {

constexpr const char* kRequiredKeys[] = {"direction", "pitch", "threshold"};
constexpr const char* kOptionalKeys[] = {"region", "mask"};
constexpr double kSmallestPitch = 1.0;

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool Known(const std::string& key) {
    const auto is = [&key](const char* name) { return key == name; };
    return std::any_of(std::begin(kRequiredKeys), std::end(kRequiredKeys), is) ||
           std::any_of(std::begin(kOptionalKeys), std::end(kOptionalKeys), is);
}

/* The key=value entries of the text; false with the problem for a line that is not one. */
bool Entries(const std::string& text, std::map<std::string, std::string>& entries, std::string& problem) {
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        line = Trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        const std::size_t equals = line.find('=');
        const std::string key = equals == std::string::npos ? "" : Trimmed(line.substr(0, equals));
        if (key.empty()) {
            problem = "line " + std::to_string(number) + ": \"" + line + "\" is not a key=value line";
            return false;
        }
        if (!Known(key)) {
            problem = "has the unknown key \"" + key +
                      "\" (the keys are direction=, pitch=, threshold=, region=, mask=)";
            return false;
        }
        if (!entries.emplace(key, Trimmed(line.substr(equals + 1))).second) {
            problem = "gives " + key + "= twice";
            return false;
        }
    }
    for (const char* key : kRequiredKeys) {
        if (entries.count(key) == 0) {
            problem = std::string("has no ") + key + "= entry";
            return false;
        }
    }
    return true;
}

bool WholeNumber(const std::string& text, long low, long high, long& value) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    return (in >> value) && (in >> std::ws).eof() && value >= low && value <= high;
}

bool Real(const std::string& text, double& value) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    return (in >> value) && (in >> std::ws).eof() && std::isfinite(value);
}

std::string Expects(const char* key, const char* what, const std::string& value) {
    return std::string(key) + " expects " + what + ", not \"" + value + "\"";
}

bool Values(std::map<std::string, std::string>& entries, CalibrationSettings& settings, std::string& problem) {
    long threshold = 0;
    settings.direction = DirectionFromName(entries["direction"]);
    if (settings.direction < 0) {
        problem = Expects("direction=", "x or y", entries["direction"]);
    } else if (!Real(entries["pitch"], settings.pitch) || settings.pitch < kSmallestPitch) {
        problem = Expects("pitch=", "a number of pixels of at least 1", entries["pitch"]);
    } else if (!WholeNumber(entries["threshold"], 0, 255, threshold)) {
        problem = Expects("threshold=", "a whole number 0..255", entries["threshold"]);
    } else if (entries.count("region") != 0 && !ParseRegionText(entries["region"], settings.region)) {
        problem = Expects("region=", "X,Y,WIDTH,HEIGHT in whole pixels", entries["region"]);
    } else if (entries.count("mask") != 0 && entries["mask"].empty()) {
        problem = Expects("mask=", "a file name", entries["mask"]);
    } else {
        settings.threshold = static_cast<int>(threshold);
        settings.hasRegion = entries.count("region") != 0;
        settings.mask = entries.count("mask") != 0 ? entries["mask"] : "";
        return true;
    }
    return false;
}

} // namespace

const char* DirectionName(int direction) { return direction == 0 ? "x" : "y"; }

int DirectionFromName(const std::string& name) {
    if (name == "x") return 0;
    if (name == "y") return 1;
    return -1;
}

bool ParseRegionText(const std::string& text, int region[4]) {
    long values[4] = {};
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = i < 3 ? text.find(',', start) : text.size();
        if (comma == std::string::npos) return false;
        const long low = i < 2 ? 0 : 1;
        if (!WholeNumber(text.substr(start, comma - start), low, 2147483647L, values[i])) return false;
        start = comma + 1;
    }
    for (int i = 0; i < 4; ++i) region[i] = static_cast<int>(values[i]);
    return true;
}

std::string RegionText(const int region[4]) {
    return std::to_string(region[0]) + "," + std::to_string(region[1]) + "," + std::to_string(region[2]) + "," +
           std::to_string(region[3]);
}

CalibrationSettings SettingsOf(const CalibrationResult& result) {
    CalibrationSettings settings;
    settings.direction = result.direction;
    settings.pitch = result.pitch;
    settings.threshold = result.threshold;
    return settings;
}

std::string CalibrationText(const CalibrationSettings& settings) {
    std::string text = std::string("direction=") + DirectionName(settings.direction) + "\npitch=" +
                       NumberText(settings.pitch) + "\nthreshold=" + std::to_string(settings.threshold) + "\n";
    if (settings.hasRegion) text += "region=" + RegionText(settings.region) + "\n";
    if (!settings.mask.empty()) text += "mask=" + settings.mask + "\n";
    return text;
}

bool ParseCalibrationText(const std::string& text, CalibrationSettings& settings, std::string& problem) {
    try {
        std::map<std::string, std::string> entries;
        CalibrationSettings parsed;
        if (!Entries(text, entries, problem) || !Values(entries, parsed, problem)) return false;
        settings = parsed;
        return true;
    } catch (const std::bad_alloc&) {
        problem = "could not be read: memory ran short";
        return false;
    }
}

bool ReadCalibrationFile(const char* path, CalibrationSettings& settings, std::string& problem) {
    try {
        std::string text;
        switch (file_io::ReadRegularFile(path, kMaxCalibrationFileBytes, text)) {
        case file_io::ReadOutcome::Read: return ParseCalibrationText(text, settings, problem);
        case file_io::ReadOutcome::Missing: problem = "cannot be opened"; return false;
        case file_io::ReadOutcome::NotRegular: problem = "is not a regular file (a pipe, a device or a folder)"; return false;
        case file_io::ReadOutcome::TooLarge:
            problem = "is larger than " + std::to_string(kMaxCalibrationFileBytes) + " bytes";
            return false;
        case file_io::ReadOutcome::Failed: break;
        }
        problem = "cannot be read";
        return false;
    } catch (const std::bad_alloc&) {
        problem = "could not be read: memory ran short";
        return false;
    }
}

bool WriteCalibrationFile(const char* path, const CalibrationSettings& settings) {
    if (path == nullptr || *path == '\0') return false;
    try {
        const std::string text = CalibrationText(settings);
        return ImagingLibrary::detail::ReplaceFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace vellumor
