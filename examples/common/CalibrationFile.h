// The calibration file that vellumor-calibrate writes and vellumor-inspect --config reads,
// through the library's reader and writer (vellumor/Calibration.h); the host adds the
// file checks that name the file, and takes a relative mask= from the file's folder.
#ifndef EXAMPLES_CALIBRATION_FILE_H
#define EXAMPLES_CALIBRATION_FILE_H

#include <optional>
#include <string>

#include "vellumor/Calibration.h"
#include "vellumor/Pitch.h"

/* Reads and parses a calibration file; the problem names the file. A relative mask= names a file in
   the calibration file's folder; the answer holds the path to it. */
std::optional<vellumor::CalibrationSettings> ReadCalibrationFile(const std::string& path, std::string& problem);

/* Writes a calibration file whole or not at all; a mask file is written relative to the file's folder. */
bool WriteCalibrationFile(const std::string& path, vellumor::CalibrationSettings settings);

/* "x" or "y" for a direction argument, and back (nothing for another text). */
const char* DirectionName(int direction);
std::optional<int> DirectionFromName(const std::string& name);

/* Smallest pitch the inspection takes. */
constexpr double kMinPitch = vellumor::kMinWholePitch;

#endif
