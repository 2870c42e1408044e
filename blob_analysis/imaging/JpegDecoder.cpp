#include "JpegDecoder.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace ImagingLibrary::detail {
namespace {

/* libjpeg's error manager with a way out: errors leave the decoder through longjmp, messages
   are counted instead of printed. */
struct QuietErrors {
    jpeg_error_mgr manager;
    std::jmp_buf exit;
};

[[noreturn]] void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<QuietErrors*>(info->err)->exit, 1); }

/* Level -1 is a warning about the data (corrupt entropy data, a premature end); the decoder
   counts it in num_warnings. Trace messages (level 0 and above) are dropped. */
void OnMessage(j_common_ptr info, int level) {
    if (level < 0) ++info->err->num_warnings;
}

void Silent(j_common_ptr) {}

/* Everything one decoding changes, outside the function that calls setjmp. */
struct Decoding {
    jpeg_decompress_struct info{};
    QuietErrors errors{};
    bool created = false;
    cv::Mat image;
    ~Decoding() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

JpegResult Read(Decoding& d, const std::uint8_t* bytes, std::size_t size) {
    if (setjmp(d.errors.exit) != 0) return JpegResult::Damaged;
    jpeg_create_decompress(&d.info);
    d.created = true;
    jpeg_mem_src(&d.info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&d.info, TRUE);
    if (d.info.num_components == 4) return JpegResult::NotHandled;
    const bool grey = d.info.num_components == 1;
    d.info.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_start_decompress(&d.info);
    if (d.info.output_components != (grey ? 1 : 3)) return JpegResult::Damaged;
    d.image.create(static_cast<int>(d.info.output_height), static_cast<int>(d.info.output_width),
                   CV_8UC(d.info.output_components));
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = d.image.ptr<JSAMPLE>(static_cast<int>(d.info.output_scanline));
        jpeg_read_scanlines(&d.info, &row, 1);
    }
    jpeg_finish_decompress(&d.info);
    return d.errors.manager.num_warnings == 0 ? JpegResult::Decoded : JpegResult::Damaged;
}

} // namespace

JpegResult DecodeJpeg(const std::uint8_t* bytes, std::size_t size, cv::Mat& pixels) {
    Decoding d;
    d.info.err = jpeg_std_error(&d.errors.manager);
    d.errors.manager.error_exit = OnError;
    d.errors.manager.emit_message = OnMessage;
    d.errors.manager.output_message = Silent;
    d.image.allocator = pixels.allocator;
    const JpegResult result = Read(d, bytes, size);
    if (result == JpegResult::Decoded) pixels = d.image;
    return result;
}

} // namespace ImagingLibrary::detail
