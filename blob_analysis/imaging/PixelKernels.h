// Row kernels of the pixel operations, sixteen pixels at a time.
#ifndef VELLUMOR_IMAGING_PIXEL_KERNELS_H
#define VELLUMOR_IMAGING_PIXEL_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace ImagingLibrary::detail {

/* out[i] = min(|c[i] - a[i]|, |c[i] - b[i]|) for i < n; out may be none of the inputs. */
void MinAbsDifference(const std::uint8_t* c, const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                      std::size_t n);

/* out[i] = 255 where first <= in[i] <= last holds (or, when inverted, where it does not), else 0;
   out may be in. */
void MarkInterval(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::uint8_t first,
                  std::uint8_t last, bool inverted);

} // namespace ImagingLibrary::detail

#endif
