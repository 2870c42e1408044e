// The object's fixed text buffers and the one way texts are copied into them.
#ifndef VELLUMOR_TEXT_BUFFER_H
#define VELLUMOR_TEXT_BUFFER_H

#include <cstddef>
#include <cstring>
#include <new>
#include <string_view>

#include "vellumor/Limits.h"

namespace TextBuffer {

/* Size in bytes of analyzedImgDir and of each rule key and value buffer. */
constexpr std::size_t kSize = vellumor::kTextBufferSize;

/* A new kSize-byte buffer holding the empty text, or null when memory is short. */
inline char* Allocate() {
    char* buffer = new (std::nothrow) char[kSize];
    if (buffer != nullptr) {
        buffer[0] = '\0';
    }
    return buffer;
}

/* Copies text into a buffer of size bytes, cut to size - 1 characters and terminated.
   A null buffer or a size of 0 is left alone. */
inline void Copy(char* buffer, std::size_t size, std::string_view text) {
    if (buffer == nullptr || size == 0) {
        return;
    }
    const std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

/* The text of a caller's pointer; null reads as the empty text. */
inline std::string_view View(const char* text) {
    return text != nullptr ? std::string_view(text) : std::string_view();
}

} // namespace TextBuffer

#endif
