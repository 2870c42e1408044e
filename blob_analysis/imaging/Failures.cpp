// The per-thread count of failed operations (FailureCount).
#include "ImagingLibrary.h"

namespace ImagingLibrary {
namespace {

std::uint64_t& ThreadFailures() {
    thread_local std::uint64_t failures = 0;
    return failures;
}

} // namespace

std::uint64_t FailureCount() { return ThreadFailures(); }

void NoteFailure() { ++ThreadFailures(); }

} // namespace ImagingLibrary
