// Colour to grey for the decoders, one row at a time, so that no colour copy of
// a whole image is ever made: grey = 0.299 R + 0.587 G + 0.114 B, rounded as
// OpenCV's conversion rounds (the weights every image file has been read with).
#ifndef VELLUMOR_IMAGING_GREY_ROWS_H
#define VELLUMOR_IMAGING_GREY_ROWS_H

#include <array>
#include <cstdint>

namespace ImagingLibrary::detail {

/* Byte order of a colour row's pixels. */
enum class ColourOrder { Bgr, Bgra, Rgb, Rgba };

/* Converts width colour pixels to width grey bytes. */
void ColourRowToGrey(const std::uint8_t* colour, ColourOrder order, int width, std::uint8_t* grey);

/* The grey level of one colour, as ColourRowToGrey gives it. */
std::uint8_t GreyOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

/* A palette as grey levels, for the decoders of palette images. */
using GreyPalette = std::array<std::uint8_t, 256>;

} // namespace ImagingLibrary::detail

#endif
