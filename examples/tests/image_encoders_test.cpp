// The hosts' picture encoders against OpenCV's decoders (linked by this test
// binary only, as the reference): grey and colour PNG, grey BMP, and the
// extensions and images they refuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "ImageFileIO.h"

namespace {

cv::Mat Textured(int width, int height, int channels) {
    cv::Mat image(height, width, CV_8UC(channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * channels; ++x) image.ptr<std::uint8_t>(y)[x] = static_cast<std::uint8_t>((x * 37 + y * 91) % 251);
    return image;
}

TEST(ImageEncoders, DecodeToThePicture) {
    const struct { const char* extension; cv::Mat picture; } cases[] = {
        {".png", Textured(33, 21, 1)}, {".png", Textured(33, 21, 3)}, {".bmp", Textured(33, 21, 1)},
        {".bmp", Textured(4, 3, 1)},   // rows without padding
        {".png", Textured(1, 1, 3)},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(EncodeImage(c.extension, c.picture, bytes)) << c.extension << " " << c.picture.channels();
        const cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(decoded.type(), c.picture.type()) << c.extension;
        EXPECT_EQ(cv::norm(decoded, c.picture, cv::NORM_INF), 0) << c.extension << " " << c.picture.size();
    }
}

TEST(ImageEncoders, RefuseWhatTheyDoNotWrite) {
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(EncodeImage(".gif", Textured(4, 4, 1), bytes));
    EXPECT_FALSE(EncodeImage(".bmp", Textured(4, 4, 3), bytes));  // BMP: grey only
    EXPECT_FALSE(EncodeImage(".png", Textured(4, 4, 2), bytes));
    EXPECT_FALSE(EncodeImage(".png", cv::Mat(4, 4, CV_16UC1, cv::Scalar(9)), bytes));
    EXPECT_FALSE(EncodeImage(".png", cv::Mat(), bytes));
}

} // namespace
