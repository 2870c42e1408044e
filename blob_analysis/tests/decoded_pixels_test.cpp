// Every bundled image and every kept fuzz input of image files decodes to the
// pixels recorded in decoded_pixels.txt: the verdict, the size and a checksum
// of the grey pixels. The table was written by the decoder the layer had before
// it decoded every format itself, so a decoder change that moves one pixel of
// these files shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ImagingLibrary.h"
#include "ImagingTestFixture.h"
#include "ScratchDir.h"
#include "vellumor/ImageFileCheck.h"

using namespace ImagingLibrary;
namespace fs = std::filesystem;

namespace {

/* FNV-1a over bytes, continued from hash. */
std::uint64_t Fnv(std::uint64_t hash, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}
constexpr std::uint64_t kFnvStart = 0xcbf29ce484222325ull;

class DecodedPixels : public imaging_test::ImagingFixture {
protected:
    /* The verdict, size and pixels of one file, folded into hash. */
    std::uint64_t Fold(std::uint64_t hash, const std::string& file) {
        const int status = static_cast<int>(CheckImageFile(file.c_str()));
        const std::int32_t width = InquireImageFile(file.c_str(), kFileSizeX, nullptr);
        const std::int32_t height = InquireImageFile(file.c_str(), kFileSizeY, nullptr);
        hash = Fnv(hash, &status, sizeof status);
        hash = Fnv(hash, &width, sizeof width);
        hash = Fnv(hash, &height, sizeof height);
        if (width > 0 && height > 0) {
            ImagingId id = image(width, height);
            LoadImageFile(file.c_str(), id);
            const imaging_test::Bytes values = pixels(id);
            hash = Fnv(hash, values.data(), values.size());
        }
        return hash;
    }

    /* "name files checksum" for a folder of bundled images, in name order. */
    std::string FolderRow(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(fs::path(VELLUMOR_DATA_DIR) / folder)) {
            if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        std::uint64_t hash = kFnvStart;
        for (const std::string& name : names) {
            hash = Fnv(hash, name.data(), name.size());
            hash = Fold(hash, (fs::path(VELLUMOR_DATA_DIR) / folder / name).string());
        }
        return Row("data/" + folder, names.size(), hash);
    }

    /* The row of a kept fuzz input: its bytes after the harness's selector byte, under every
       extension the harness writes, with the harness's pixel limit. */
    std::string FuzzRow(const fs::path& input) {
        const std::string bytes = ScratchDir::read(input).substr(1);
        std::uint64_t hash = kFnvStart;
        SetMaxImagePixels(std::uint64_t{1} << 16);
        for (const char* name : {"input.bmp", "input.png", "input.tif", "input.pgm", "input.jpg"}) {
            scratch_.write(name, bytes);
            hash = Fold(hash, name);
        }
        SetMaxImagePixels(0);
        const fs::path relative = fs::relative(input, FUZZ_DIR);
        return Row("fuzz/" + relative.generic_string(), 1, hash);
    }

    static std::string Row(const std::string& name, std::size_t files, std::uint64_t hash) {
        std::ostringstream row;
        row << name << ' ' << files << ' ' << std::hex << hash;
        return row.str();
    }

    ScratchDir scratch_;
};

TEST_F(DecodedPixels, EveryBundledAndCorpusFileGivesTheRecordedPixels) {
    std::vector<std::string> actual;
    for (const char* folder : {"x16", "y12.5", "multi/x16", "multi/y12.5", "references/x16", "references/y12.5"}) {
        actual.push_back(FolderRow(folder));
    }
    for (const char* folder : {"corpus/image_file", "regressions/image_file"}) {
        std::vector<fs::path> inputs;
        for (const auto& entry : fs::directory_iterator(fs::path(FUZZ_DIR) / folder)) inputs.push_back(entry.path());
        std::sort(inputs.begin(), inputs.end());
        for (const fs::path& input : inputs) actual.push_back(FuzzRow(input));
    }
    std::ifstream table(TESTS_DIR "/decoded_pixels.txt");
    std::vector<std::string> expected;
    for (std::string line; std::getline(table, line);) {
        if (!line.empty() && line[0] != '#') expected.push_back(line);
    }
    std::ostringstream rows;
    for (const std::string& row : actual) rows << row << '\n';
    EXPECT_EQ(actual, expected) << "decoded now:\n" << rows.str();
}

} // namespace
