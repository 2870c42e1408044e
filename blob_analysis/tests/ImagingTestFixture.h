// The fixture the imaging tests share: one system per test, small 8-bit
// images made from bytes, their pixels read back, and every image and blob
// object a test registers freed after it.
#ifndef VELLUMOR_TESTS_IMAGING_TEST_FIXTURE_H
#define VELLUMOR_TESTS_IMAGING_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "ImageObject.h"
#include "ImagingLibrary.h"

namespace imaging_test {

using Bytes = std::vector<std::uint8_t>;

class ImagingFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ImagingLibrary::AllocSystem(ImagingLibrary::kSystemVga, 0, 0, &system_);
        ASSERT_NE(system_, 0);
    }
    void TearDown() override {
        for (ImagingId id : images_) ImagingLibrary::FreeImage(id);
        for (ImagingId id : blobObjects_) ImagingLibrary::FreeBlobObject(id);
        ImagingLibrary::FreeSystem(system_);
    }

    /* A width x height image holding pixels (row after row), or all 0 when pixels is empty. */
    ImagingId image(int width, int height, const Bytes& pixels = {}) {
        ImagingId id = 0;
        ImagingLibrary::AllocImage(system_, width, height, ImagingLibrary::kImageType8Bit,
                                   ImagingLibrary::kImageAttributesProcessing, &id);
        EXPECT_NE(id, 0);
        if (!pixels.empty()) ImagingLibrary::PutImageData(id, 0, 0, width, height, pixels.data());
        images_.push_back(id);
        return id;
    }

    /* A width x height image cleared to value. */
    ImagingId filled(int width, int height, double value) {
        ImagingId id = image(width, height);
        ImagingLibrary::ClearImage(id, value);
        return id;
    }

    /* The pixels of an image row after row, or none when the identifier names no image. */
    static Bytes pixels(ImagingId id) {
        auto object = ImagingLibrary::detail::FindImage(id);
        if (!object) return {};
        cv::Mat dense = object->pixels.clone();
        return Bytes(dense.datastart, dense.dataend);
    }

    ImagingId system_ = 0;
    std::vector<ImagingId> images_;
    std::vector<ImagingId> blobObjects_;
};

}  // namespace imaging_test

#endif
