/*
 * Loads an image as a grey matrix in two library calls, first for the size and then for the
 * pixels; a failure at any step gives an empty matrix.
 */
#include "GreyImageFile.h"

#include <new>

#include "vellumor/ImageFileCheck.h"

cv::Mat ReadGreyImage(const std::string& path) {
    int width = 0, height = 0;
    if (vellumor::ImageFileSize(path.c_str(), &width, &height) != vellumor::ImageFileStatus::Readable) {
        return cv::Mat();
    }
    try {
        // A newly allocated matrix has no gaps between rows, which counts because the copy is
        // given no row stride.
        cv::Mat grey(height, width, CV_8UC1);
        if (vellumor::CopyImageFile(path.c_str(), grey.data, width, height)) return grey;
    } catch (const std::bad_alloc&) {
    } catch (const cv::Exception&) {
    }
    return cv::Mat();
}
