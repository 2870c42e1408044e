// JPEG files through libjpeg with an error manager of the layer's own: a
// corrupt file is reported as damaged (at the codec's first warning about its
// data, so a file that ends early is given up at once) instead of the codec
// printing "Corrupt JPEG data" and handing back an image with made-up parts.
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "Decoders.h"
#include "GreyRows.h"

namespace ImagingLibrary::detail {
namespace {

/* libjpeg's error manager with a way out: errors and warnings about the data leave the decoder
   through longjmp; trace messages are dropped; nothing is printed. */
struct QuietErrors {
    jpeg_error_mgr manager;
    std::jmp_buf exit;
};

[[noreturn]] void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<QuietErrors*>(info->err)->exit, 1); }

/* Level -1 is a warning about the data (corrupt entropy data, a premature end). */
void OnMessage(j_common_ptr info, int level) {
    if (level < 0) OnError(info);
}

void Silent(j_common_ptr) {}

/* Everything one decoding changes, outside the function that calls setjmp. */
struct Decoding {
    jpeg_decompress_struct info{};
    QuietErrors errors{};
    bool created = false;
    std::vector<JSAMPLE> colour; // one row of colour samples
    cv::Mat image;
    ~Decoding() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

/* A CMYK row (as Adobe files store it, which libjpeg hands over unchanged) to BGR in place of
   its first three quarters, with the arithmetic the layer has always used for such files. */
void CmykToBgr(JSAMPLE* row, int width) {
    for (int x = 0; x < width; ++x) {
        const int c = row[4 * x], m = row[4 * x + 1], y = row[4 * x + 2], k = row[4 * x + 3];
        row[3 * x + 2] = static_cast<JSAMPLE>(k - ((255 - c) * k >> 8));
        row[3 * x + 1] = static_cast<JSAMPLE>(k - ((255 - m) * k >> 8));
        row[3 * x] = static_cast<JSAMPLE>(k - ((255 - y) * k >> 8));
    }
}

Decoded Read(Decoding& d, const std::uint8_t* bytes, std::size_t size) {
    if (setjmp(d.errors.exit) != 0) return Decoded::Damaged;
    jpeg_create_decompress(&d.info);
    d.created = true;
    jpeg_mem_src(&d.info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&d.info, TRUE);
    const bool grey = d.info.num_components == 1;
    const bool cmyk = d.info.num_components == 4;
    d.info.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&d.info);
    if (d.info.output_components != (grey ? 1 : cmyk ? 4 : 3)) return Decoded::Damaged;
    const int width = static_cast<int>(d.info.output_width);
    d.image.create(static_cast<int>(d.info.output_height), width, CV_8UC1);
    if (!grey) d.colour.resize(std::size_t(width) * d.info.output_components);
    // A single scan is decoded as its data are read. Arithmetic decoding reads zeros past the end
    // of the data without a warning, so reaching the end marker with more than the last rows of
    // blocks to go means the data end before the image: damaged, found before the image is
    // written (its pages never touched).
    const bool oneScan = !jpeg_has_multiple_scans(&d.info);
    const JDIMENSION lastRows = 2 * static_cast<JDIMENSION>(d.info.max_v_samp_factor) * DCTSIZE;
    while (d.info.output_scanline < d.info.output_height) {
        if (oneScan && d.info.unread_marker != 0 && d.info.output_height - d.info.output_scanline > lastRows) {
            return Decoded::Damaged;
        }
        const int y = static_cast<int>(d.info.output_scanline);
        JSAMPROW row = grey ? d.image.ptr<JSAMPLE>(y) : d.colour.data();
        if (jpeg_read_scanlines(&d.info, &row, 1) != 1) return Decoded::Damaged;
        if (grey) continue;
        if (cmyk) CmykToBgr(row, width);
        ColourRowToGrey(row, ColourOrder::Bgr, width, d.image.ptr(y));
    }
    jpeg_finish_decompress(&d.info);
    return Decoded::Grey;
}

} // namespace

Decoded DecodeJpeg(const std::uint8_t* bytes, std::size_t size, cv::Mat& grey) {
    Decoding d;
    d.info.err = jpeg_std_error(&d.errors.manager);
    d.errors.manager.error_exit = OnError;
    d.errors.manager.emit_message = OnMessage;
    d.errors.manager.output_message = Silent;
    d.image.allocator = grey.allocator;
    const Decoded result = Read(d, bytes, size);
    if (result == Decoded::Grey) grey = d.image;
    return result;
}

} // namespace ImagingLibrary::detail
