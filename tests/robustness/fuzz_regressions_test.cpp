// Replays every kept fuzz input through its harness: the seeds of
// fuzz/corpus/<harness>/ and the reproducers of fuzz/regressions/<harness>/. A
// reproducer stays there after its fault is fixed, so the fault cannot return.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "HarnessSupport.h"
#include "Harnesses.h"
#include "ScratchDir.h"

namespace {

namespace fs = std::filesystem;

using Harness = std::string (*)(const std::uint8_t*, std::size_t);

struct HarnessCase {
    const char* name;
    Harness check;
};

void PrintTo(const HarnessCase& harness, std::ostream* out) {
    *out << harness.name;
}

const HarnessCase kHarnesses[] = {
    {"parameter_file", fuzzing::CheckParameterFile},
    {"sample_files", fuzzing::CheckSampleFiles},
    {"selection_config", fuzzing::CheckSelectionConfig},
    {"image_list", fuzzing::CheckImageList},
    {"image_file", fuzzing::CheckImageFile},
    {"memory_image", fuzzing::CheckMemoryImage},
    {"verdict_file", fuzzing::CheckVerdictFile},
    {"calibration_file", fuzzing::CheckCalibrationFile},
};

/* The kept inputs of a harness, sorted so that failures read the same every time. */
std::vector<fs::path> KeptInputs(const std::string& harness) {
    std::vector<fs::path> files;
    for (const char* folder : {"corpus", "regressions"}) {
        const fs::path directory = fs::path(FUZZ_DIR) / folder / harness;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(directory, ec)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

class KeptFuzzInputs : public ::testing::TestWithParam<HarnessCase> {};

TEST_P(KeptFuzzInputs, PassEveryCheckOfTheirHarness) {
    const HarnessCase harness = GetParam();
    const std::vector<fs::path> inputs = KeptInputs(harness.name);
    ASSERT_FALSE(inputs.empty()) << "no seeds for " << harness.name;
    for (const fs::path& input : inputs) {
        ScratchDir dir;
        const std::string bytes = fuzzing::ReadFile(input.string());
        const std::string failure =
            harness.check(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(failure, "") << input.filename();
    }
}

INSTANTIATE_TEST_SUITE_P(Harnesses, KeptFuzzInputs, ::testing::ValuesIn(kHarnesses),
                         [](const ::testing::TestParamInfo<HarnessCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
