// Image files: size inquiry, loading (grey conversion, 16-bit, clipping,
// unreadable files), BMP export and the "\" folder separator.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ImagingLibrary.h"
#include "ImagingTestFixture.h"
#include "PixelPool.h"
#include "vellumor/ImageFileCheck.h"
#include "ScratchDir.h"
#include "StandardErrorCapture.h"

using namespace ImagingLibrary;

namespace {

using imaging_test::Bytes;

class ImagingFiles : public imaging_test::ImagingFixture {
protected:
    static cv::Mat grey(int width, int height, const Bytes& values) {
        return cv::Mat(height, width, CV_8UC1, const_cast<std::uint8_t*>(values.data())).clone();
    }

    ScratchDir scratch_;
};

TEST_F(ImagingFiles, InquireGivesTheSizeAndWritesValue) {
    ASSERT_TRUE(cv::imwrite("size.png", grey(3, 2, {1, 2, 3, 4, 5, 6})));
    std::int32_t value = -1;
    EXPECT_EQ(InquireImageFile("size.png", kFileSizeX, &value), 3);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(InquireImageFile("size.png", kFileSizeY, &value), 2);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(InquireImageFile("size.png", 1004, &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(InquireImageFile("missing.png", kFileSizeX, &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(InquireImageFile("size.png", kFileSizeX, nullptr), 3);
}

// While files are held, the size inquiries and the load of one file answer from one reading: a
// file rewritten after the first inquiry still loads as it was read; after the hold it is read anew.
TEST_F(ImagingFiles, HeldFilesAreReadOnceUntilTheHoldEnds) {
    ASSERT_TRUE(cv::imwrite("frame.bmp", grey(2, 1, {1, 2})));
    ImagingId target = image(2, 1);
    HoldImageFiles(true);
    EXPECT_EQ(InquireImageFile("frame.bmp", kFileSizeX, nullptr), 2);
    ASSERT_TRUE(cv::imwrite("frame.bmp", grey(2, 1, {7, 8})));
    LoadImageFile("frame.bmp", target);
    EXPECT_EQ(pixels(target), (Bytes{1, 2}));
    HoldImageFiles(false);
    LoadImageFile("frame.bmp", target);
    EXPECT_EQ(pixels(target), (Bytes{7, 8}));

    // A new hold reads the file again before answering from that reading.
    ASSERT_TRUE(cv::imwrite("frame.bmp", grey(2, 1, {4, 5})));
    HoldImageFiles(true);
    LoadImageFile("frame.bmp", target);
    HoldImageFiles(false);
    EXPECT_EQ(pixels(target), (Bytes{4, 5}));
}

// A host's hold around its check and its run: the run's own hold inside it reads nothing again,
// and the file is read again once the host's hold ends.
TEST_F(ImagingFiles, HoldsNestAndTheOutermostDecides) {
    ASSERT_TRUE(cv::imwrite("frame.bmp", grey(2, 1, {1, 2})));
    ImagingId target = image(2, 1);
    {
        const vellumor::ImageFileHold host;
        ASSERT_EQ(vellumor::CheckImageFile("frame.bmp"), vellumor::ImageFileStatus::Readable);
        ASSERT_TRUE(cv::imwrite("frame.bmp", grey(3, 1, {7, 8, 9})));
        HoldImageFiles(true);
        EXPECT_EQ(InquireImageFile("frame.bmp", kFileSizeX, nullptr), 2);
        LoadImageFile("frame.bmp", target);
        HoldImageFiles(false);
        int width = 0;
        EXPECT_EQ(vellumor::ImageFileSize("frame.bmp", &width, nullptr), vellumor::ImageFileStatus::Readable);
        EXPECT_EQ(width, 2) << "still the reading of the check";
    }
    EXPECT_EQ(pixels(target), (Bytes{1, 2}));
    EXPECT_EQ(InquireImageFile("frame.bmp", kFileSizeX, nullptr), 3);
}

// A loaded image shares the decoded pixels with the layer's last decoding: writing it must not
// change what the next load of the same file gives.
TEST_F(ImagingFiles, WritingALoadedImageLeavesTheNextLoadAlone) {
    ASSERT_TRUE(cv::imwrite("kept.bmp", grey(2, 2, {1, 2, 3, 4})));
    ImagingId first = image(2, 2);
    LoadImageFile("kept.bmp", first);
    const std::uint8_t nine = 9;
    PutImageData(first, 1, 1, 1, 1, &nine);
    ImagingId second = image(2, 2);
    LoadImageFile("kept.bmp", second);
    EXPECT_EQ(pixels(first), (Bytes{1, 2, 3, 9}));
    EXPECT_EQ(pixels(second), (Bytes{1, 2, 3, 4}));
}

// A copy of a loaded image shares the decoded pixels too; a write to either side leaves the other
// and the next load as the file is.
TEST_F(ImagingFiles, CopiesOfALoadedImageStayApartFromItAndTheFile) {
    ASSERT_TRUE(cv::imwrite("kept.bmp", grey(2, 2, {1, 2, 3, 4})));
    const std::uint8_t nine = 9;
    for (bool writeCopy : {false, true}) {
        ImagingId loaded = image(2, 2);
        LoadImageFile("kept.bmp", loaded);
        ImagingId copy = image(2, 2);
        CopyImage(loaded, copy);
        PutImageData(writeCopy ? copy : loaded, 0, 0, 1, 1, &nine);
        ImagingId next = image(2, 2);
        LoadImageFile("kept.bmp", next);
        EXPECT_EQ(pixels(writeCopy ? copy : loaded), (Bytes{9, 2, 3, 4})) << writeCopy;
        EXPECT_EQ(pixels(writeCopy ? loaded : copy), (Bytes{1, 2, 3, 4})) << writeCopy;
        EXPECT_EQ(pixels(next), (Bytes{1, 2, 3, 4})) << writeCopy;
    }
}

// A thread that wants a buffer of a decoded file's size and keeps none gets the decoded pixels
// that only the file cache holds, rather than fresh pages; the file, asked for again, is decoded
// again, also within a hold. Decoded pixels that an image shares stay with the cache.
TEST_F(ImagingFiles, DecodedPixelsOnlyTheCacheHoldsServeAsABufferOfTheirSize) {
    if (!detail::kPoolEnabled) GTEST_SKIP() << "the pool keeps nothing in this build";
    constexpr int kSide = 1024; // the smallest image whose buffer the pool keeps
    cv::Mat picture(kSide, kSide, CV_8UC1);
    cv::randu(picture, 0, 256);
    ASSERT_TRUE(cv::imwrite("large.bmp", picture));
    const Bytes expected(picture.datastart, picture.dataend);
    detail::ReleasePooledBuffers();

    ImagingId loaded = image(kSide, kSide);
    LoadImageFile("large.bmp", loaded);
    const void* decoded = detail::FindImageLazy(loaded)->pixels.data;
    const cv::Mat other = detail::PooledImage(kSide, kSide);
    EXPECT_NE(other.data, decoded) << "the image shares them";
    FreeImage(loaded);
    cv::Mat taken = detail::PooledImage(kSide, kSide);
    EXPECT_EQ(taken.data, decoded);
    taken.setTo(0);

    ImagingId again = image(kSide, kSide);
    LoadImageFile("large.bmp", again);
    EXPECT_EQ(pixels(again), expected);
    FreeImage(again);

    // Within a hold the file is not read again, unless its pixels went to the pool meanwhile.
    const vellumor::ImageFileHold hold;
    EXPECT_EQ(InquireImageFile("large.bmp", kFileSizeX, nullptr), kSide);
    detail::ReleasePooledBuffers(); // the thread keeps no buffer of that size: the cache gives its pixels
    cv::Mat givenUp = detail::PooledImage(kSide, kSide);
    givenUp.setTo(0);
    ImagingId held = image(kSide, kSide);
    LoadImageFile("large.bmp", held);
    EXPECT_EQ(pixels(held), expected);
    detail::ReleasePooledBuffers();
}

TEST_F(ImagingFiles, LoadClipsToTheImage) {
    ASSERT_TRUE(cv::imwrite("four.bmp", grey(4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})));
    ImagingId small = image(2, 2);
    LoadImageFile("four.bmp", small);
    EXPECT_EQ(pixels(small), (Bytes{1, 2, 5, 6}));
    ImagingId large = filled(5, 4, 99);
    LoadImageFile("four.bmp", large);
    EXPECT_EQ(pixels(large), (Bytes{1, 2, 3, 4, 99, 5, 6, 7, 8, 99, 9, 10, 11, 12, 99,
                                    99, 99, 99, 99, 99}));
}

TEST_F(ImagingFiles, ColourBecomesGreyByLuminanceWeights) {
    cv::Mat colour(1, 4, CV_8UC3);
    colour.at<cv::Vec3b>(0, 0) = {0, 0, 255};     // red
    colour.at<cv::Vec3b>(0, 1) = {0, 255, 0};     // green
    colour.at<cv::Vec3b>(0, 2) = {255, 0, 0};     // blue
    colour.at<cv::Vec3b>(0, 3) = {255, 255, 255}; // white
    ASSERT_TRUE(cv::imwrite("colour.png", colour));
    ImagingId id = image(4, 1);
    LoadImageFile("colour.png", id);
    EXPECT_EQ(pixels(id), (Bytes{76, 150, 29, 255}));
}

// Keeping the high byte read a 16-bit image whose values lie in 0..255 as all zeros; no single
// mapping suits every camera's range, so 16-bit files are refused, whatever their format.
TEST_F(ImagingFiles, SixteenBitFilesAreRefusedNotTurnedIntoZeros) {
    cv::Mat wide(2, 4, CV_16UC1);
    for (int i = 0; i < 8; ++i) wide.at<std::uint16_t>(i / 4, i % 4) = static_cast<std::uint16_t>(30 * i);
    cv::Mat wideColour;
    cv::merge(std::vector<cv::Mat>{wide, wide, wide}, wideColour);
    for (const char* name : {"wide.png", "wide.tif", "wide.pgm", "wide-colour.png", "wide-colour.tif"}) {
        ASSERT_TRUE(cv::imwrite(name, std::string(name).find("colour") != std::string::npos ? wideColour : wide));
        ImagingId id = filled(4, 2, 33);
        LoadImageFile(name, id);
        EXPECT_EQ(pixels(id), Bytes(8, 33)) << name;
        EXPECT_EQ(InquireImageFile(name, kFileSizeX, nullptr), 0) << name;
        EXPECT_EQ(CheckImageFile(name), ImageFileStatus::NotEightBit) << name;
    }
}

TEST_F(ImagingFiles, UnreadableFilesLeaveTheImageAndGiveSizeZero) {
    ASSERT_TRUE(cv::imwrite("whole.png", grey(8, 8, Bytes(64, 200))));
    ASSERT_TRUE(cv::imwrite("whole.bmp", grey(8, 8, Bytes(64, 200))));
    const std::string png = ScratchDir::read("whole.png");
    const std::string bmp = ScratchDir::read("whole.bmp");
    const struct { const char* name; std::string content; } cases[] = {
        {"text.png", "this is not an image"},
        {"empty.bmp", ""},
        {"truncated.png", png.substr(0, png.size() / 2)},
        {"truncated.bmp", bmp.substr(0, 60)},
    };
    for (const auto& c : cases) {
        scratch_.write(c.name, c.content);
        ImagingId id = filled(8, 8, 33);
        LoadImageFile(c.name, id);
        EXPECT_EQ(pixels(id), Bytes(64, 33)) << c.name;
        EXPECT_EQ(InquireImageFile(c.name, kFileSizeX, nullptr), 0) << c.name;
        EXPECT_EQ(InquireImageFile(c.name, kFileSizeY, nullptr), 0) << c.name;
    }
    ImagingId id = filled(2, 2, 33);
    LoadImageFile("missing.bmp", id);
    LoadImageFile(nullptr, id);
    EXPECT_EQ(pixels(id), Bytes(4, 33));
}

/* An 8-bit image with detail everywhere, so that each encoder writes a file of some size. */
cv::Mat Textured(int width, int height, int channels) {
    cv::Mat image(height, width, CV_8UC(channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * channels; ++x) image.ptr<std::uint8_t>(y)[x] = static_cast<std::uint8_t>((x * 37 + y * 91) % 251);
    return image;
}

struct Damage {
    const char* name;
    std::size_t (*keep)(std::size_t size);  // bytes of the file that stay
};

// Half a JPEG decoded as a whole image with its missing rows grey, so a cut frame passed as
// defect-free; half a PNG or BMP made the codecs print to standard error from inside the library.
TEST_F(ImagingFiles, CutOrDamagedFilesOfEveryFormatAreUnreadableAndQuiet) {
    const Damage damages[] = {
        {"half", [](std::size_t size) { return size / 2; }},
        {"all but the last byte", [](std::size_t size) { return size - 1; }},
        {"all but the last two bytes", [](std::size_t size) { return size - 2; }},
    };
    StandardErrorCapture standardError;
    for (const char* extension : {".png", ".jpg", ".bmp", ".tif", ".pgm", ".ppm"}) {
        for (const int channels : {1, 3}) {
            const std::string format = extension;
            if ((format == ".pgm" && channels == 3) || (format == ".ppm" && channels == 1)) continue;
            std::vector<std::uint8_t> whole;
            ASSERT_TRUE(cv::imencode(extension, Textured(48, 40, channels), whole)) << extension;
            const std::string name = std::string("whole") + extension;
            scratch_.write(name, std::string(whole.begin(), whole.end()));
            EXPECT_EQ(CheckImageFile(name.c_str()), ImageFileStatus::Readable) << name;
            for (const Damage& damage : damages) {
                const std::string cut = std::string("cut") + extension;
                scratch_.write(cut, std::string(whole.begin(), whole.begin() + damage.keep(whole.size())));
                const ImageFileStatus status = CheckImageFile(cut.c_str());
                // A TIFF keeps its directory at the end: cut, it has no header left to read.
                const bool expected = status == ImageFileStatus::Damaged ||
                                      (std::string(extension) == ".tif" && status == ImageFileStatus::UnknownFormat);
                EXPECT_TRUE(expected) << extension << " " << channels << " channels, " << damage.name << ": "
                                      << static_cast<int>(status);
                ImagingId id = filled(48, 40, 33);
                LoadImageFile(cut.c_str(), id);
                EXPECT_EQ(pixels(id), Bytes(48 * 40, 33)) << extension << " " << damage.name;
            }
        }
    }
    // A PNG whose pixel data were changed: the chunk's checksum no longer fits. A JPEG whose
    // entropy-coded data were changed: OpenCV's decoder printed "Corrupt JPEG data".
    for (const char* extension : {".png", ".jpg"}) {
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(cv::imencode(extension, Textured(48, 40, 1), bytes));
        for (std::size_t k = 0; k < 8; ++k) bytes[bytes.size() / 2 + k] ^= 0xA5;
        const std::string name = std::string("changed") + extension;
        scratch_.write(name, std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(CheckImageFile(name.c_str()), ImageFileStatus::Damaged) << name;
    }
    // The kept fuzz inputs of image files, each under every extension the layer reads, with the
    // pixel limit the fuzzer ran with.
    SetMaxImagePixels(std::uint64_t{1} << 16);
    for (const auto& entry : std::filesystem::directory_iterator(FUZZ_DIR "/regressions/image_file")) {
        const std::string bytes = ScratchDir::read(entry.path()).substr(1);  // without the harness's selector
        for (const char* name : {"kept.png", "kept.jpg", "kept.bmp", "kept.tif", "kept.pgm"}) {
            scratch_.write(name, bytes);
            EXPECT_EQ(InquireImageFile(name, kFileSizeX, nullptr), 0) << entry.path();
        }
    }
    SetMaxImagePixels(0);
    EXPECT_EQ(standardError.Text(), "");
}

// PNG and JPEG straight to grey: the pixels that OpenCV's decoding and grey conversion give, for
// every kind of file OpenCV's encoders make (the other formats: decoders_test.cpp).
TEST_F(ImagingFiles, OwnDecodersGiveOpenCvsPixels) {
    const struct {
        const char* name;
        cv::Mat image;
        std::vector<int> parameters;
    } cases[] = {
        {"grey.png", Textured(33, 21, 1), {}},
        {"colour.png", Textured(33, 21, 3), {}},
        {"colour-alpha.png", Textured(33, 21, 4), {}},
        {"few-levels.png", Textured(33, 21, 3) / 16 * 16, {cv::IMWRITE_PNG_COMPRESSION, 9}},
        {"one-bit.png", Textured(33, 21, 1) > 128, {cv::IMWRITE_PNG_BILEVEL, 1}},
        {"grey.jpg", Textured(33, 21, 1), {}},
        {"colour.jpg", Textured(33, 21, 3), {}},
        {"progressive.jpg", Textured(33, 21, 3), {cv::IMWRITE_JPEG_PROGRESSIVE, 1}},
        {"fine.jpg", Textured(33, 21, 3), {cv::IMWRITE_JPEG_QUALITY, 100, cv::IMWRITE_JPEG_CHROMA_QUALITY, 100}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(cv::imencode(std::strrchr(c.name, '.'), c.image, bytes, c.parameters)) << c.name;
        scratch_.write(c.name, std::string(bytes.begin(), bytes.end()));
        const cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
        cv::Mat expected = decoded;
        if (decoded.channels() == 3) cv::cvtColor(decoded, expected, cv::COLOR_BGR2GRAY);
        if (decoded.channels() == 4) cv::cvtColor(decoded, expected, cv::COLOR_BGRA2GRAY);
        ImagingId id = image(33, 21);
        LoadImageFile(c.name, id);
        EXPECT_EQ(pixels(id), Bytes(expected.datastart, expected.dataend)) << c.name;
    }
}

TEST_F(ImagingFiles, ChangedFileIsDecodedAgain) {
    ASSERT_TRUE(cv::imwrite("changing.png", grey(2, 1, {1, 2})));
    EXPECT_EQ(InquireImageFile("changing.png", kFileSizeX, nullptr), 2);
    ASSERT_TRUE(cv::imwrite("changing.png", grey(3, 1, {4, 5, 6})));
    // Same size on disk is possible, so move the time stamp on as well.
    auto later = std::filesystem::last_write_time("changing.png") + std::chrono::seconds(5);
    std::filesystem::last_write_time("changing.png", later);
    EXPECT_EQ(InquireImageFile("changing.png", kFileSizeX, nullptr), 3);
    ImagingId id = image(3, 1);
    LoadImageFile("changing.png", id);
    EXPECT_EQ(pixels(id), (Bytes{4, 5, 6}));
}

// A line camera's host rewrites one file name for every frame, often within one time-stamp
// tick and always with the same size: the decoded copy of the last frame must not be reused.
TEST_F(ImagingFiles, FileRewrittenWithSameSizeAndTimeStampIsReadAnew) {
    ASSERT_TRUE(cv::imwrite("frame.bmp", grey(2, 1, {1, 2})));
    const auto stamp = std::filesystem::last_write_time("frame.bmp");
    EXPECT_EQ(InquireImageFile("frame.bmp", kFileSizeX, nullptr), 2);
    ASSERT_TRUE(cv::imwrite("frame.bmp", grey(2, 1, {8, 9})));
    std::filesystem::last_write_time("frame.bmp", stamp);
    ImagingId id = image(2, 1);
    LoadImageFile("frame.bmp", id);
    EXPECT_EQ(pixels(id), (Bytes{8, 9}));
}

TEST_F(ImagingFiles, ExportWritesAnEightBitGreyBmp) {
    const Bytes values{0, 1, 127, 128, 254, 255};
    ImagingId id = image(3, 2);
    PutImageData(id, 0, 0, 3, 2, values.data());
    EXPECT_TRUE(ExportImageFile("exported.dat", kFileFormatBmp, id));
    const std::string file = ScratchDir::read("exported.dat");
    ASSERT_GT(file.size(), 30u);
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(file[28], 8) << "bits per pixel";
    cv::Mat back = cv::imread("exported.dat", cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(back.type(), CV_8UC1);
    ASSERT_EQ(back.size(), cv::Size(3, 2));
    EXPECT_EQ(Bytes(back.datastart, back.dataend), values);
}

TEST_F(ImagingFiles, ExportOfAChildWritesOnlyItsRegion) {
    ImagingId parent = filled(4, 4, 10);
    ImagingId child = 0;
    AllocChildImage(parent, 1, 1, 2, 3, &child);
    ASSERT_NE(child, 0);
    ClearImage(child, 20);
    ExportImageFile("child.bmp", kFileFormatBmp, child);
    cv::Mat back = cv::imread("child.bmp", cv::IMREAD_UNCHANGED);
    EXPECT_EQ(back.size(), cv::Size(2, 3));
    EXPECT_EQ(cv::countNonZero(back != 20), 0);
    FreeImage(child);
}

// A "\\" is a character of a name, never a folder separator: "t\\b.bmp" is its own file, not
// b.bmp in folder t, for export, inquiry and loading alike.
TEST_F(ImagingFiles, BackslashIsACharacterOfTheName) {
    std::filesystem::create_directory("t");
    ImagingId other = filled(2, 2, 7);
    ExportImageFile("t/b.bmp", kFileFormatBmp, other);
    ImagingId id = filled(3, 2, 42);
    ExportImageFile("t\\b.bmp", kFileFormatBmp, id);
    EXPECT_TRUE(std::filesystem::is_regular_file("t\\b.bmp"));
    EXPECT_EQ(InquireImageFile("t\\b.bmp", kFileSizeX, nullptr), 3);
    ImagingId loaded = image(3, 2);
    LoadImageFile("t\\b.bmp", loaded);
    EXPECT_EQ(pixels(loaded), Bytes(6, 42));
    EXPECT_EQ(InquireImageFile("t/b.bmp", kFileSizeX, nullptr), 2);
}

TEST_F(ImagingFiles, ExportWritesNothingWithoutImageFormatOrFolderAndSaysSo) {
    ImagingId id = filled(2, 2, 42);
    ImagingId freed = image(2, 2);
    FreeImage(freed);
    EXPECT_FALSE(ExportImageFile("none.bmp", kFileFormatBmp, 0));
    EXPECT_FALSE(ExportImageFile("freed.bmp", kFileFormatBmp, freed));
    EXPECT_FALSE(ExportImageFile("format.bmp", 5, id));
    EXPECT_FALSE(ExportImageFile("NoSuchFolder/x.bmp", kFileFormatBmp, id));
    EXPECT_FALSE(ExportImageFile(nullptr, kFileFormatBmp, id));
    EXPECT_TRUE(std::filesystem::is_empty(scratch_.path()));
}

} // namespace

namespace {

/* Bytes this process has read so far (rchar of /proc/self/io). */
long long BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return -1;
}

/* A sparse little-endian TIFF of 2^16 x 2^15 pixels (twice the pixel limit) whose only directory
   lies past 2 GiB, behind strips that were never written. */
void WriteSparseHugeTiff(const std::string& path) {
    constexpr std::uint32_t kDirectory = (1u << 31) + 8;
    auto le16 = [](std::string& out, std::uint32_t v) { out += char(v & 0xFF); out += char(v >> 8 & 0xFF); };
    auto le32 = [&](std::string& out, std::uint32_t v) { le16(out, v & 0xFFFF); le16(out, v >> 16); };
    std::string header = "II*";
    header += '\0';
    le32(header, kDirectory);
    std::string directory;
    le16(directory, 2);
    for (const auto& [tag, value] : {std::pair<std::uint32_t, std::uint32_t>{256, 1u << 16}, {257, 1u << 15}}) {
        le16(directory, tag);
        le16(directory, 4); // LONG
        le32(directory, 1);
        le32(directory, value);
    }
    le32(directory, 0);
    std::ofstream out(path, std::ios::binary);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.seekp(kDirectory);
    out.write(directory.data(), static_cast<std::streamsize>(directory.size()));
    ASSERT_TRUE(out.good());
}

} // namespace

// A file claiming more pixels than the limit is refused from its header: the check reads a few
// kilobytes of a 2 GiB file, not the whole of it.
TEST_F(ImagingFiles, FileBeyondThePixelLimitIsRefusedFromItsHeader) {
    const std::string path = "huge.tif";
    WriteSparseHugeTiff(path);
    const long long before = BytesReadSoFar();
    ASSERT_GE(before, 0);
    EXPECT_EQ(vellumor::CheckImageFile(path.c_str()), vellumor::ImageFileStatus::BeyondPixelLimit);
    EXPECT_LT(BytesReadSoFar() - before, 1 << 20);
    std::filesystem::remove(path);
}
