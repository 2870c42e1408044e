// The settings that vellumor-calibrate finds and vellumor-inspect --config reads:
// one key=value line each (direction=x|y, pitch=P, threshold=N); blank lines and
// lines that begin with # are ignored.
#ifndef EXAMPLES_CALIBRATION_FILE_H
#define EXAMPLES_CALIBRATION_FILE_H

#include <optional>
#include <string>

struct Calibration {
    int direction = 0;   // 0 = along X, 1 = along Y, as the libraries' direction argument
    double pitch = 0.0;  // pixels
    int threshold = 0;   // fixed threshold 0..255
};

/* The three lines of a calibration, "C" locale. */
std::string CalibrationText(const Calibration& calibration);

/* A calibration from the text of a file; nothing, with the reason in problem, when a key is
   missing, unknown or given twice, or a value is not one the inspection accepts. */
std::optional<Calibration> ParseCalibration(const std::string& text, std::string& problem);

/* Reads and parses a calibration file; the problem names the file. */
std::optional<Calibration> ReadCalibrationFile(const std::string& path, std::string& problem);

/* Writes a calibration file; false when it could not be written completely. */
bool WriteCalibrationFile(const std::string& path, const Calibration& calibration);

/* "x" or "y" for a direction argument, and back (nothing for another text). */
const char* DirectionName(int direction);
std::optional<int> DirectionFromName(const std::string& name);

/* Smallest pitch the inspection takes. */
constexpr double kMinPitch = 1.0;

#endif
