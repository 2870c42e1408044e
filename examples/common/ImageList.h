// The images of one inspect run: a single image, or the names of an image list
// file read by the library, with relative names taken from the list's folder.
#ifndef EXAMPLES_IMAGE_LIST_H
#define EXAMPLES_IMAGE_LIST_H

#include <string>
#include <vector>

#include <opencv2/core.hpp>

class BlobAnalysis;

struct ImageEntry {
    std::string name;  // as the user wrote it (printed in the results)
    std::string path;  // where the file is
};

/* Why the library will not analyse the image, naming the file; empty when it will (the library then
   keeps the decoded file for the run on this thread). */
std::string ImageEntryProblem(const ImageEntry& entry);

/* The same check, then the image read the way the user will see it in an overlay, as 8-bit grey;
   sets problem, naming the file, when it cannot. */
cv::Mat ReadImageEntry(const ImageEntry& entry, std::string& problem);

/* Reads an image list file through LoadInputImageFileText; on failure returns nothing and sets problem. */
std::vector<ImageEntry> ReadImageList(BlobAnalysis& analysis, const std::string& listFile, std::string& problem);

#endif
