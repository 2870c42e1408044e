// The sizes that image file headers claim, and the refusal of files that claim more
// pixels than the layer decodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "ImageHeader.h"
#include "ImagingLibrary.h"
#include "ScratchDir.h"

using namespace ImagingLibrary;
using ImagingLibrary::detail::ClaimedImageSize;
using ImagingLibrary::detail::DecodableSize;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Encoded(const std::string& extension, int width, int height, int channels = 1) {
    cv::Mat image(height, width, CV_8UC(channels), cv::Scalar::all(90));
    Bytes bytes;
    EXPECT_TRUE(cv::imencode(extension, image, bytes)) << extension;
    return bytes;
}

void PutLittle32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutBig32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

TEST(ImageHeader, ClaimedSizeMatchesWhatEachEncoderWrote) {
    for (const char* extension : {".bmp", ".png", ".jpg", ".tif", ".pgm", ".ppm"}) {
        const int channels = std::string(extension) == ".ppm" ? 3 : 1;
        const Bytes bytes = Encoded(extension, 37, 21, channels);
        std::uint64_t width = 0, height = 0;
        ASSERT_TRUE(ClaimedImageSize(bytes.data(), bytes.size(), width, height)) << extension;
        EXPECT_EQ(width, 37u) << extension;
        EXPECT_EQ(height, 21u) << extension;
        EXPECT_TRUE(DecodableSize(bytes.data(), bytes.size())) << extension;
    }
}

TEST(ImageHeader, CutOrUnknownHeadersClaimNothing) {
    const Bytes png = Encoded(".png", 8, 8);
    std::uint64_t width = 0, height = 0;
    for (std::size_t size : {0u, 1u, 8u, 20u}) {
        EXPECT_FALSE(ClaimedImageSize(png.data(), size, width, height)) << size;
    }
    const Bytes text{'h', 'e', 'l', 'l', 'o'};
    EXPECT_FALSE(ClaimedImageSize(text.data(), text.size(), width, height));
    EXPECT_FALSE(DecodableSize(nullptr, 0));
    EXPECT_FALSE(DecodableSize(text.data(), text.size()));
}

/* Sets the process's pixel limit for one test and restores the default after it. */
class PixelLimitScope {
public:
    explicit PixelLimitScope(std::uint64_t pixels) { SetMaxImagePixels(pixels); }
    ~PixelLimitScope() { SetMaxImagePixels(0); }
    PixelLimitScope(const PixelLimitScope&) = delete;
    PixelLimitScope& operator=(const PixelLimitScope&) = delete;
};

// A file of a few hundred bytes whose header claims a gigapixel image made the run
// decode, allocate and label it: seconds of work and gigabytes of memory per file.
TEST(ImageHeader, SmallFileClaimingAHugeImageIsUnreadable) {
    ScratchDir dir;
    Bytes bmp = Encoded(".bmp", 4, 4);
    PutLittle32(bmp, 18, 40000);
    PutLittle32(bmp, 22, 32000);
    Bytes png = Encoded(".png", 4, 4);
    PutBig32(png, 16, 12048);
    PutBig32(png, 20, 14895);
    const PixelLimitScope limit(std::uint64_t{1} << 26);
    for (const auto& [name, bytes] : {std::pair<const char*, const Bytes&>{"huge.bmp", bmp},
                                      std::pair<const char*, const Bytes&>{"huge.png", png}}) {
        EXPECT_FALSE(DecodableSize(bytes.data(), bytes.size())) << name;
        dir.write(name, std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(InquireImageFile(name, kFileSizeX, nullptr), 0) << name;
    }
}

// The default limit is 2^30 pixels; a host may set any other, and 0 brings the default back.
TEST(ImageHeader, ImageAtThePixelLimitIsStillDecoded) {
    struct Case {
        std::uint64_t limit;
        std::uint32_t side;  // side x side is exactly the limit
    };
    for (const Case c : {Case{0, 32768}, Case{std::uint64_t{1} << 26, 8192}, Case{64, 8}}) {
        const PixelLimitScope limit(c.limit);
        EXPECT_EQ(MaxImagePixels(), c.limit == 0 ? kDefaultMaxImagePixels : c.limit);
        Bytes bmp = Encoded(".bmp", 4, 4);
        PutLittle32(bmp, 18, c.side);
        PutLittle32(bmp, 22, c.side);
        EXPECT_TRUE(DecodableSize(bmp.data(), bmp.size())) << c.side;
        PutLittle32(bmp, 18, c.side + 1);
        EXPECT_FALSE(DecodableSize(bmp.data(), bmp.size())) << c.side;
    }
    EXPECT_EQ(MaxImagePixels(), kDefaultMaxImagePixels);
}

// A stuffed zero (0xFF 0x00) before the first marker is no marker: the decoder skips it, so
// the size check must too, or a huge frame header behind it went unchecked.
TEST(ImageHeader, JpegFrameBehindStrayBytesIsStillChecked) {
    Bytes jpeg = Encoded(".jpg", 16, 16);
    std::uint64_t width = 0, height = 0;
    ASSERT_TRUE(ClaimedImageSize(jpeg.data(), jpeg.size(), width, height));
    jpeg.insert(jpeg.begin() + 2, {0xFF, 0x00, 0x12});
    ASSERT_TRUE(ClaimedImageSize(jpeg.data(), jpeg.size(), width, height));
    EXPECT_EQ(width, 16u);
    EXPECT_EQ(height, 16u);
}

// Formats the layer does not read sizes of are not decoded at all: a PAM file of any size
// would otherwise pass the pixel limit unchecked.
TEST(ImageHeader, FormatWithoutAReadHeaderIsUnreadable) {
    ScratchDir dir;
    dir.write("grey.pam", "P7\nWIDTH 4\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n" +
                              std::string(8, '\x40'));
    EXPECT_EQ(InquireImageFile("grey.pam", kFileSizeX, nullptr), 0);
}

} // namespace
