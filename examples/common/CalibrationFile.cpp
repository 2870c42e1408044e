#include "CalibrationFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "ArgumentParser.h"
#include "FileChecks.h"
#include "Messages.h"
#include "TextFiles.h"
#include "TextFormat.h"

namespace {

constexpr const char* kKeys[] = {"direction", "pitch", "threshold"};

/* Leading and trailing blanks removed. */
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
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
            problem = Format(Messages::kConfigLine, {std::to_string(number), line});
            return false;
        }
        if (!entries.emplace(key, Trimmed(line.substr(equals + 1))).second) {
            problem = Format(Messages::kConfigKeyTwice, {key});
            return false;
        }
    }
    return true;
}

}  // namespace

const char* DirectionName(int direction) { return direction == 0 ? "x" : "y"; }

std::optional<int> DirectionFromName(const std::string& name) {
    if (name == "x") return 0;
    if (name == "y") return 1;
    return std::nullopt;
}

std::string CalibrationText(const Calibration& calibration) {
    return std::string("direction=") + DirectionName(calibration.direction) + "\npitch=" +
           GeneralText(calibration.pitch) + "\nthreshold=" + std::to_string(calibration.threshold) + "\n";
}

std::optional<Calibration> ParseCalibration(const std::string& text, std::string& problem) {
    std::map<std::string, std::string> entries;
    if (!Entries(text, entries, problem)) return std::nullopt;
    for (const auto& entry : entries) {
        if (std::find(std::begin(kKeys), std::end(kKeys), entry.first) == std::end(kKeys)) {
            problem = Format(Messages::kConfigKeyUnknown, {entry.first});
            return std::nullopt;
        }
    }
    for (const char* key : kKeys) {
        if (entries.count(key) == 0) {
            problem = Format(Messages::kConfigKeyMissing, {key});
            return std::nullopt;
        }
    }
    Calibration calibration;
    const std::optional<int> direction = DirectionFromName(entries["direction"]);
    const std::optional<double> pitch = ParseReal(entries["pitch"]);
    const std::optional<long> threshold = ParseWholeNumber(entries["threshold"], 0, 255);
    if (!direction) {
        problem = Format(Messages::kBadNumber, {"direction=", "x or y", entries["direction"]});
    } else if (!pitch || *pitch < kMinPitch) {
        problem = Format(Messages::kBadNumber, {"pitch=", "a number of pixels of at least 1", entries["pitch"]});
    } else if (!threshold) {
        problem = Format(Messages::kBadNumber, {"threshold=", "a whole number 0..255", entries["threshold"]});
    } else {
        calibration.direction = *direction;
        calibration.pitch = *pitch;
        calibration.threshold = static_cast<int>(*threshold);
        return calibration;
    }
    return std::nullopt;
}

std::optional<Calibration> ReadCalibrationFile(const std::string& path, std::string& problem) {
    std::string text;
    problem = ReadHostTextFile(Messages::kWhatConfig, path, text);
    if (!problem.empty()) return std::nullopt;
    std::optional<Calibration> calibration = ParseCalibration(text, problem);
    if (!calibration) problem = Format(Messages::kFileProblem, {Messages::kWhatConfig, path, problem});
    return calibration;
}

bool WriteCalibrationFile(const std::string& path, const Calibration& calibration) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << CalibrationText(calibration);
    file.close();
    return !file.fail();
}
