// The fuzz harnesses, one per input format. Each writes the input into files of
// the current directory, feeds them to the libraries and checks what must hold
// for any input. The result is empty when every check held; otherwise it names
// the first check that failed. A crash, a leak or undefined behaviour shows up
// through the sanitizers instead.
//
// The fuzzer entry points and the regression test call the same functions, so a
// reproducer kept under fuzz/regressions/<harness>/ replays exactly.
#ifndef FUZZ_HARNESSES_H
#define FUZZ_HARNESSES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

/* Parameter file: load, save, load again; the fields survive up to the file's rounding. */
std::string CheckParameterFile(const std::uint8_t* data, std::size_t size);

/* Feature and label files ("features|labels", after one configuration byte): every reader,
   both batch runs and a short training run. */
std::string CheckSampleFiles(const std::uint8_t* data, std::size_t size);

/* Feature list and rule file ("features|rules"): both readers, every look-up, then a run. */
std::string CheckSelectionConfig(const std::uint8_t* data, std::size_t size);

/* Image list file, read twice. */
std::string CheckImageList(const std::uint8_t* data, std::size_t size);

/* Image file (one byte picks the extension and the run's direction and pitch): both file runs
   and the export of the analysed image. */
std::string CheckImageFile(const std::uint8_t* data, std::size_t size);

/* Image in memory (four bytes of width, direction, pitch and threshold, then the pixels):
   both memory runs. */
std::string CheckMemoryImage(const std::uint8_t* data, std::size_t size);

/* Verdict file of vellumor-inspect --verdict: parsed from memory, decided over a few defects. */
std::string CheckVerdictFile(const std::uint8_t* data, std::size_t size);

/* Calibration file: parsed from memory, written and parsed again, its settings used for a run. */
std::string CheckCalibrationFile(const std::uint8_t* data, std::size_t size);

} // namespace fuzzing

#endif
