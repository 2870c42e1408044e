/*
 * Hands out the lines of an 8-bit grey image in order, a block at a time, so that an image need
 * not fit in memory. OpenImageLines picks a reader by the first bytes of the file, not by its
 * name; OpenRawLines reads headerless lines from an open stream. Opening checks the format and
 * sets the width, after which Read fills the caller's buffer from the next line on. It returns the
 * number of lines, 0 at the end, or -1 with a problem text. The buffer must hold maxLines times
 * the width in bytes, and each reader remembers its position between calls.
 */
#include "LineSources.h"

#include <algorithm>
#include <cstdarg>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <png.h>
#include <tiffio.h>

namespace {

// The problem texts here lack a subject; they read as the rest of a sentence about the source.
constexpr char kNotGrey8[] = "is not an 8-bit grey image (only those stream)";
constexpr char kCut[] = "ends before its last line";

/* Closes a C file when it goes. */
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// ---- TIFF ----------------------------------------------------------------

/* libtiff reports through handlers; the last error of this thread is kept for the message. */
thread_local std::string tiffError;

// The handler is set for the whole process, but the text is kept per thread, so readers on
// different threads do not mix their messages. Text beyond 511 characters is cut off.
void KeepTiffError(const char*, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    tiffError = text;
}

// Replaces libtiff's own handler, which would print warnings to standard error.
void IgnoreTiffWarning(const char*, const char*, va_list) {}

class TiffLines final : public LineSource {
public:
    static std::unique_ptr<LineSource> Open(const std::string& path, std::string& problem) {
        TIFFSetErrorHandler(KeepTiffError);
        TIFFSetWarningHandler(IgnoreTiffWarning);
        // Cleared so that a failure without a message does not show the text of an earlier file.
        tiffError.clear();
        TIFF* tiff = TIFFOpen(path.c_str(), "rm");  // read, not mapped: the file stays out of memory
        if (tiff == nullptr) {
            problem = "cannot be read as TIFF" + (tiffError.empty() ? "" : ": " + tiffError);
            return nullptr;
        }
        // The reader owns the handle from here on, so every early return below closes it through
        // the destructor.
        auto lines = std::unique_ptr<TiffLines>(new TiffLines(tiff));
        std::uint32_t width = 0, height = 0;
        std::uint16_t bits = 0, samples = 1, photometric = PHOTOMETRIC_MINISBLACK;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
        if (bits != 8 || samples != 1 || photometric != PHOTOMETRIC_MINISBLACK) {
            problem = kNotGrey8;
            return nullptr;
        }
        // The width is kept as an int, so a larger value would not survive the cast.
        if (width < 1 || width > 0x7fffffffu) {
            problem = "has no usable width";
            return nullptr;
        }
        lines->width_ = static_cast<int>(width);
        lines->height_ = height;
        // For a file in strips both tile sizes stay 0, and Read takes that as the sign to read
        // scanlines.
        if (TIFFIsTiled(tiff)) {
            TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &lines->tileWidth_);
            TIFFGetField(tiff, TIFFTAG_TILELENGTH, &lines->tileHeight_);
            if (lines->tileWidth_ < 1 || lines->tileHeight_ < 1) {
                problem = "has tiles without a size";
                return nullptr;
            }
            lines->tile_.resize(static_cast<std::size_t>(TIFFTileSize(tiff)));
        }
        return lines;
    }

    ~TiffLines() override { TIFFClose(tiff_); }

    long Read(unsigned char* out, long maxLines, std::string& problem) override {
        long read = 0;
        for (; read < maxLines && next_ < height_; ++read, ++next_) {
            unsigned char* line = out + static_cast<std::size_t>(read) * width_;
            if (tileWidth_ == 0) {
                if (TIFFReadScanline(tiff_, line, next_, 0) < 0) return Failed(problem);
                continue;
            }
            if (next_ % tileHeight_ == 0 && !ReadTileRow(problem)) return -1;
            std::memcpy(line, band_.data() + static_cast<std::size_t>(next_ % tileHeight_) * width_, width_);
        }
        return read;
    }

private:
    explicit TiffLines(TIFF* tiff) : tiff_(tiff) {}

    // Returns -1 so that Read can pass the result straight on.
    long Failed(std::string& problem) {
        problem = "could not be read at line " + std::to_string(next_) + (tiffError.empty() ? "" : ": " + tiffError);
        return -1;
    }

    /* The row of tiles that holds line next_, into band_. */
    bool ReadTileRow(std::string& problem) {
        // Sized for a full tile height. In the last row this may reach below the image, but Read
        // stops at height_ and does not hand those lines out.
        band_.resize(static_cast<std::size_t>(tileHeight_) * width_);
        for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(width_); x += tileWidth_) {
            // Failed gives -1, so the comparison yields false after the problem has been set.
            if (TIFFReadTile(tiff_, tile_.data(), x, next_, 0, 0) < 0) return Failed(problem) == 0;
            // Tiles at the right edge are padded and only their image part is copied: at width
            // 1000 with tiles 256 wide, the tile at x = 768 supplies 232 columns.
            const std::uint32_t columns = std::min<std::uint32_t>(tileWidth_, width_ - x);
            for (std::uint32_t y = 0; y < tileHeight_; ++y) {
                std::memcpy(band_.data() + static_cast<std::size_t>(y) * width_ + x,
                            tile_.data() + static_cast<std::size_t>(y) * tileWidth_, columns);
            }
        }
        return true;
    }

    TIFF* tiff_;
    std::uint32_t height_ = 0;
    std::uint32_t next_ = 0;
    std::uint32_t tileWidth_ = 0, tileHeight_ = 0;  // 0: strips
    // tile_ holds one decoded tile; band_ holds a whole row of tiles, rearranged into lines of the
    // image width.
    std::vector<unsigned char> tile_, band_;
};

// ---- PNG -----------------------------------------------------------------

/* libpng reports errors by longjmp; its messages are kept, nothing is printed. */
struct PngErrors {
    // Valid only while the function that called setjmp is still running, so Start and Read each
    // set it anew before they let libpng read.
    std::jmp_buf jump;
    std::string message;
};

void PngError(png_structp png, png_const_charp message) {
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    errors->message = message;
    // libpng requires that its error handler does not return. The message is copied first because
    // the jump abandons the call that supplied it.
    std::longjmp(errors->jump, 1);
}

void PngWarning(png_structp, png_const_charp) {}

class PngLines final : public LineSource {
public:
    static std::unique_ptr<LineSource> Open(File file, std::string& problem) {
        auto lines = std::unique_ptr<PngLines>(new PngLines(std::move(file)));
        if (!lines->Start(problem)) return nullptr;
        return lines;
    }

    // Also runs when Start has failed, possibly with one or both structures still null.
    ~PngLines() override { png_destroy_read_struct(&png_, &info_, nullptr); }

    long Read(unsigned char* out, long maxLines, std::string& problem) override {
        volatile long read = 0;  // kept across a longjmp of libpng
        // An error inside png_read_row lands here. Lines already read in this call are not
        // reported, as the result is -1 for the whole block; next_ is a member and still names the
        // line that failed.
        if (setjmp(errors_.jump) != 0) {
            problem = "could not be read at line " + std::to_string(next_) + ": " + errors_.message;
            return -1;
        }
        for (; read < maxLines && next_ < height_; read = read + 1, ++next_) {
            png_read_row(png_, out + static_cast<std::size_t>(read) * width_, nullptr);
        }
        return read;
    }

private:
    explicit PngLines(File file) : file_(std::move(file)) {}

    bool Start(std::string& problem) {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors_, PngError, PngWarning);
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
        if (png_ == nullptr || info_ == nullptr) {
            problem = "could not be read: no memory for the PNG reader";
            return false;
        }
        // Must come before the first call that reads, since PngError jumps to this point.
        if (setjmp(errors_.jump) != 0) {
            problem = "cannot be read as PNG: " + errors_.message;
            return false;
        }
        png_init_io(png_, file_.get());
        png_read_info(png_, info_);
        png_uint_32 width = 0, height = 0;
        int depth = 0, colour = 0, interlace = 0;
        png_get_IHDR(png_, info_, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
        // Grey images of 1, 2, 4 or 16 bits are refused too, because the rows are read straight
        // into one byte per pixel.
        if (depth != 8 || colour != PNG_COLOR_TYPE_GRAY) {
            problem = kNotGrey8;
            return false;
        }
        if (interlace != PNG_INTERLACE_NONE) {
            problem = "is interlaced (its lines do not come in order)";
            return false;
        }
        // Makes libpng ready for row reads; the header checks are finished by then.
        png_start_read_image(png_);
        width_ = static_cast<int>(width);
        height_ = height;
        return true;
    }

    File file_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    // libpng keeps a pointer to this member, so the reader must stay at its address; it lives
    // behind a unique_ptr.
    PngErrors errors_;
    png_uint_32 height_ = 0;
    png_uint_32 next_ = 0;
};

// ---- PGM and raw lines ---------------------------------------------------

/* Lines of a given width that follow one another in a stream, for height lines or (height -1)
   until the stream ends. */
class PlainLines final : public LineSource {
public:
    // Reading goes through in, while owned only decides who closes it. An empty owned leaves the
    // stream open for the caller.
    PlainLines(File owned, std::FILE* in, int width, long long height)
        : owned_(std::move(owned)), in_(in), height_(height) {
        width_ = width;
    }

    long Read(unsigned char* out, long maxLines, std::string& problem) override {
        // With 100 lines in all and 96 handed out, a request for 16 is reduced to 4. At the end it
        // becomes 0, which returns before any read.
        if (height_ >= 0) maxLines = static_cast<long>(std::min<long long>(maxLines, height_ - next_));
        if (maxLines <= 0) return 0;
        if (!failure_.empty()) {
            problem = failure_;
            return -1;
        }
        const std::size_t bytes = static_cast<std::size_t>(maxLines) * width_;
        const std::size_t got = std::fread(out, 1, bytes, in_);
        // Counts whole lines only: at width 100, a read of 1050 bytes gives 10 lines, and the
        // other 50 bytes count as a cut line.
        const long lines = static_cast<long>(got / width_);
        next_ += lines;
        // With a known height any short read is a failure. Without one, a stream that stops
        // exactly between two lines has simply ended.
        if (got % width_ != 0 || (got < bytes && height_ >= 0)) {
            // The whole lines before the end are handed out first; the next call reports it.
            failure_ = std::ferror(in_) ? "could not be read at line " + std::to_string(next_) : std::string(kCut);
            // No whole line is left to hand out, so the failure is reported now: the second call
            // finds failure_ set and returns -1.
            if (lines == 0) return Read(out, maxLines, problem);
        }
        return lines;
    }

private:
    File owned_;
    std::FILE* in_;
    long long height_;
    long long next_ = 0;
    std::string failure_;  // met after the last lines handed out
};

/* Reads a whole number of the PGM header, after white space and comments. */
bool HeaderNumber(std::FILE* f, long long& value) {
    int c = std::fgetc(f);
    while (c == '#' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        // A comment runs to the end of its line and may stand before any of the numbers.
        if (c == '#') {
            while (c != '\n' && c != EOF) c = std::fgetc(f);
        }
        c = std::fgetc(f);
    }
    if (c < '0' || c > '9') return false;
    value = 0;
    for (; c >= '0' && c <= '9'; c = std::fgetc(f)) {
        value = value * 10 + (c - '0');
        // Checked after each digit, so value stays far below the limit of long long however many
        // digits follow.
        if (value > 0x7fffffff) return false;
    }
    // That character has been consumed, so after the third number the stream stands at the first
    // pixel.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';  // one white-space character ends the header
}

std::unique_ptr<LineSource> OpenPgm(File file, std::string& problem) {
    // Skips the two bytes P5; the caller has already read beyond them to recognise the format.
    std::fseek(file.get(), 2, SEEK_SET);
    long long width = 0, height = 0, maximum = 0;
    if (!HeaderNumber(file.get(), width) || !HeaderNumber(file.get(), height) || !HeaderNumber(file.get(), maximum) ||
        width < 1) {
        problem = "has no readable PGM header";
        return nullptr;
    }
    // Another maximum would mean a different grey scale or, above 255, two bytes per pixel.
    if (maximum != 255) {
        problem = kNotGrey8;
        return nullptr;
    }
    // Fetched while file still owns the stream, as the reader takes the pointer and the ownership
    // separately.
    std::FILE* in = file.get();
    return std::make_unique<PlainLines>(std::move(file), in, static_cast<int>(width), height);
}

}  // namespace

std::unique_ptr<LineSource> OpenImageLines(const std::string& path, std::string& problem) {
    File file(std::fopen(path.c_str(), "rb"));
    unsigned char magic[8] = {};
    // Four bytes are enough to go on. In a shorter file the rest of magic stays zero, which cannot
    // match the eight-byte PNG signature.
    if (!file || std::fread(magic, 1, sizeof magic, file.get()) < 4) {
        problem = file ? "is too short for an image" : "cannot be opened";
        return nullptr;
    }
    if (png_sig_cmp(magic, 0, sizeof magic) == 0) {
        // libpng checks the signature itself, so it has to start from the first byte.
        std::rewind(file.get());
        return PngLines::Open(std::move(file), problem);
    }
    // A TIFF file begins with its byte order, II or MM. libtiff opens the file by its path, so
    // this handle is closed first.
    if ((magic[0] == 'I' && magic[1] == 'I') || (magic[0] == 'M' && magic[1] == 'M')) {
        file.reset();
        return TiffLines::Open(path, problem);
    }
    if (magic[0] == 'P' && magic[1] == '5') return OpenPgm(std::move(file), problem);
    problem = "is no TIFF, PNG or binary PGM file (the formats that stream)";
    return nullptr;
}

std::unique_ptr<LineSource> OpenRawLines(std::FILE* in, int width) {
    // The empty File leaves closing to the caller, and -1 means lines until the stream ends.
    return std::make_unique<PlainLines>(File(), in, width, -1);
}
