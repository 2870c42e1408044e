// Image files read by the vellumor hosts for what they draw or check: through
// the library, so that a host sees exactly the pixels a run analyses.
#ifndef EXAMPLES_GREY_IMAGE_FILE_H
#define EXAMPLES_GREY_IMAGE_FILE_H

#include <string>

#include <opencv2/core.hpp>

/* The file's 8-bit grey pixels as vellumor reads them; empty when it cannot read the file
   (ImageFileCheck.h tells why). */
cv::Mat ReadGreyImage(const std::string& path);

#endif
