// Image lines read a few at a time, for vellumor-inspect --stream: TIFF (strips or
// tiles, through libtiff), PNG (row by row, libpng), binary PGM, and raw 8-bit
// lines of a given width (standard input of a grabber pipe). A file is never held
// whole: a source keeps at most one row of tiles (TIFF) or nothing beyond the lines
// it hands out. Only 8-bit grey images stream; the others are refused by name.
#ifndef EXAMPLES_INSPECT_LINE_SOURCES_H
#define EXAMPLES_INSPECT_LINE_SOURCES_H

#include <cstdio>
#include <memory>
#include <string>

class LineSource {
public:
    virtual ~LineSource() = default;
    /* Pixels of a line. */
    int Width() const { return width_; }
    /* Reads up to maxLines whole lines (maxLines * Width() bytes) into lines: the number read, 0
       at the end of the image, or -1 with problem set when the image cannot be read on. */
    virtual long Read(unsigned char* lines, long maxLines, std::string& problem) = 0;

protected:
    int width_ = 0;
};

/* The lines of a TIFF, PNG or binary PGM file, chosen by its first bytes; null with problem set
   when the file cannot be opened or does not stream. */
std::unique_ptr<LineSource> OpenImageLines(const std::string& path, std::string& problem);

/* Raw lines of width bytes from an open stream (not closed here). */
std::unique_ptr<LineSource> OpenRawLines(std::FILE* in, int width);

#endif
