// The start-up of a host that only constructs a BlobAnalysis: bench/run times
// this whole process from outside. It prints the shared libraries the process
// has loaded and its peak resident memory, so that what the library brings
// with it (its own dependencies and theirs) shows next to the time.
#include <link.h>
#include <sys/resource.h>

#include <cstdio>

#include "vellumor/BlobAnalysis.h"

namespace {

/* Counts the loaded shared objects that have a name (the program itself has none). */
int CountNamed(dl_phdr_info* info, std::size_t, void* count) {
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') ++*static_cast<int*>(count);
    return 0;
}

}  // namespace

int main() {
    BlobAnalysis analysis;
    int libraries = 0;
    dl_iterate_phdr(CountNamed, &libraries);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Shared libraries loaded, peak resident memory in kilobytes.
    std::printf("%d %ld\n", libraries, usage.ru_maxrss);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
