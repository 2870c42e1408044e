// Identifier of an object of the imaging layer; 0 names no object.
#ifndef VELLUMOR_IMAGING_ID_H
#define VELLUMOR_IMAGING_ID_H

#include <cstdint>

using ImagingId = std::int32_t;

#endif
