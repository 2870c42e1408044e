/*
 * Loads the whole script into memory, cuts out the text between "E=[" and the next "]", and scans
 * what follows line by line for the epoch.
 */
#include "MatlabCurves.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "ArgumentParser.h"

std::optional<ErrorCurve> ReadMatlabCurve(const std::string& scriptFile) {
    std::ifstream in(scriptFile, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t open = text.find("E=[");
    if (open == std::string::npos) return std::nullopt;
    const std::size_t close = text.find(']', open);
    if (close == std::string::npos) return std::nullopt;
    ErrorCurve curve;
    // In "E=[0.5;0.4]" the list starts at 0 and "]" is at 10, so 7 characters, "0.5;0.4", are
    // taken.
    std::istringstream list(text.substr(open + 3, close - open - 3));
    std::string item;
    while (std::getline(list, item, ';')) {
        if (const std::optional<double> value = ParseReal(item)) curve.values.push_back(*value);
    }
    std::istringstream lines(text.substr(close));
    std::string line;
    while (std::getline(lines, line)) {
        // Only a line starting with "x=" counts; a later valid one overrides an earlier one.
        if (line.compare(0, 2, "x=") != 0) continue;
        const std::size_t end = line.find(';');
        if (auto epoch = ParseWholeNumber(line.substr(2, end == std::string::npos ? end : end - 2), 0, 2147483647L)) {
            curve.bestEpoch = static_cast<int>(*epoch);
        }
    }
    return curve;
}
