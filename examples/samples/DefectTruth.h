// The ground truth of the sample images and the matching of kept blobs to it.
// A truth line is "image class [x y width height]"; an image with several
// defects has one line per defect. A blob belongs to the truth defect whose box
// its own box overlaps most; a blob that overlaps none is a false detection,
// and a defect that no blob overlaps is missed. Of the blobs of one defect the
// one that overlaps it most is its sample; the others are further pieces.
#ifndef EXAMPLES_DEFECT_TRUTH_H
#define EXAMPLES_DEFECT_TRUTH_H

#include <map>
#include <optional>
#include <string>
#include <vector>

/* A box of pixels, corners included. */
struct PixelBox {
    long xMin, yMin, xMax, yMax;
};

struct TruthDefect {
    long label;
    std::optional<PixelBox> box;  // none when the line gives no box
};

/* The defects of each image, in the truth file's order. */
using Truth = std::map<std::string, std::vector<TruthDefect>>;

/* Reads "image class [x y width height]" lines (# starts a comment); false with problem set on
   a bad line. */
bool ReadTruth(const std::string& file, Truth& truth, std::string& problem);

/* What the blobs of one image are to its defects. */
struct BlobMatch {
    std::vector<long> sampleOfDefect;  // per defect: the blob that is its sample, -1 when missed
    std::vector<long> defectOfBlob;    // per blob: its defect, -1 for a false detection
};

/* Matches blob boxes to the defects' boxes (a defect without box overlaps nothing). */
BlobMatch MatchBlobs(const std::vector<TruthDefect>& defects, const std::vector<PixelBox>& blobs);

#endif
