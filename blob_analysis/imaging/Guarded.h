// The imaging layer's one way through a failed allocation, an OpenCV error or a
// refusal of the file system: the operation stops where it is and throws
// nothing, so a host never sees an exception; what it had done stays done.
// Each such stop is counted for the thread (FailureCount), so that a caller
// can tell a result that is complete from one that a failure cut short.
#ifndef VELLUMOR_IMAGING_GUARDED_H
#define VELLUMOR_IMAGING_GUARDED_H

#include <filesystem>
#include <new>

#include <opencv2/core.hpp>

#include "ImagingLibrary.h"

namespace ImagingLibrary::detail {

/* Runs work; true when it ran to its end, false when memory ran out, OpenCV failed or the file
   system refused on the way. */
template <class Work>
bool Guarded(Work&& work) {
    try {
        work();
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const cv::Exception&) {
    } catch (const std::filesystem::filesystem_error&) {
    }
    NoteFailure();
    return false;
}

} // namespace ImagingLibrary::detail

#endif
