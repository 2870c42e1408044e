// What vellumor makes of an image file, for hosts that tell their users why a
// file is not analysed, and the grey pixels it reads from it. A run treats every file that is not Readable as it
// treats a missing file: size 0, no analysed image, feature values unchanged.
#ifndef VELLUMOR_IMAGE_FILE_CHECK_H
#define VELLUMOR_IMAGE_FILE_CHECK_H

#include <cstdint>

#include "Export.h"

namespace vellumor {

/* The verdict on one image file. */
enum class ImageFileStatus : std::int32_t {
    Readable = 0,         //!< decoded into 8-bit grey: a run analyses it
    Unreadable = 1,       //!< missing, not a regular file (a pipe, a device, a folder), or it cannot be
                          //!< opened or read
    UnknownFormat = 2,    //!< not a BMP, PNG, TIFF, PGM/PPM/PBM or JPEG file (or its header is cut)
    BeyondPixelLimit = 3, //!< its header claims more pixels than the pixel limit (PixelLimit.h)
    Damaged = 4,          //!< cut short or corrupt: data that the header promises are missing or wrong
    NotEightBit = 5,      //!< samples of 16 bits or of floating point, which are not read
    BeyondMemory = 6,     //!< a run on it would need more memory than the system has available
};

/* Reads and decodes the file as a run would (the run then finds it decoded) and says what it
   made of it. Prints nothing, whatever the file holds. */
VELLUMOR_API ImageFileStatus CheckImageFile(const char* fileName);

/* The size of the file's grey image as a run reads it (width and height are set to 0 unless the
   file is Readable), and the verdict. The decoding is kept for CopyImageFile on the same thread. */
VELLUMOR_API ImageFileStatus ImageFileSize(const char* fileName, int* width, int* height);

/* Copies the file's grey pixels, row after row, into pixels (width x height bytes); false, with
   pixels untouched, unless the file is Readable and of exactly that size. For hosts that show or
   draw on the images they analyse without decoding them a second way. */
VELLUMOR_API bool CopyImageFile(const char* fileName, unsigned char* pixels, int width, int height);

/* While an object of this class lives, the calling thread reads each image file once for its check
   and its runs: CheckImageFile, ImageFileSize, CopyImageFile and a run of the file that the thread
   read last answer from that reading, as a run does for its own steps. For a host that checks a
   file before it runs it; a file rewritten in between is analysed as it was when checked. Holds
   nest; once the outermost ends, a file is read again (and decoded again when it changed). */
class VELLUMOR_API ImageFileHold {
public:
    ImageFileHold();
    ~ImageFileHold();
    ImageFileHold(const ImageFileHold&) = delete;
    ImageFileHold& operator=(const ImageFileHold&) = delete;
};

} // namespace vellumor

#endif
