// Symbol export of the vellumor library.
#ifndef VELLUMOR_EXPORT_H
#define VELLUMOR_EXPORT_H

#if defined(_WIN32) || defined(__CYGWIN__)
#  if defined(VELLUMOR_BUILDING)
#    define VELLUMOR_API __declspec(dllexport)
#  else
#    define VELLUMOR_API __declspec(dllimport)
#  endif
#else
// Keeps the symbol visible to hosts even when the library is compiled with hidden visibility as
// default.
#  define VELLUMOR_API __attribute__((visibility("default")))
#endif

#endif
