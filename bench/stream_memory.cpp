// Peak resident memory of a BlobStream over webs of many lengths: for each
// number of lines given, a child process streams that many 16,384-pixel lines
// (a 512-line piece of the inspection image, pushed again and again, so the
// pattern and its defects go on) and reports its peak (getrusage ru_maxrss).
// Prints "lines,peak_kb,blobs" per length. The peaks must not grow with the length.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "InspectionImage.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/BlobStream.h"

namespace {

constexpr int kWidth = 16384;
constexpr int kPieceLines = 512;  // a multiple of the pitch: the pieces join without a seam
constexpr int kPushLines = 256;

/* Streams the lines; the number of blobs finished, or -1. */
long long StreamLines(long long lines, const std::string& directory) {
    std::string features, rule;
    if (!bench::WriteAnalysisConfig(directory, features, rule)) return -1;
    BlobAnalysis analysis;
    analysis.SelectFeature(features.c_str());
    analysis.Select(rule.c_str());
    const bench::GreyImage piece = bench::MakeInspectionImage(kWidth, kPieceLines);
    BlobStream stream(analysis);
    if (stream.Begin(kWidth, 1, bench::kPitch, bench::kRunThreshold) != 0) return -1;
    long long blobs = 0;
    for (long long line = 0; line < lines; line += kPushLines) {
        const int count = static_cast<int>(std::min<long long>(kPushLines, lines - line));
        const int offset = static_cast<int>(line % kPieceLines);
        const int n = stream.Push(piece.pixels.data() + static_cast<std::size_t>(offset) * kWidth, count);
        if (n < 0) return -1;
        blobs += n;
    }
    const int n = stream.End();
    return n < 0 ? -1 : blobs + n;
}

} // namespace

int main(int argc, char** argv) {
    bench::ScratchDirectory scratch;
    if (!scratch.ok()) return 1;
    std::printf("lines,peak_kb,blobs\n");
    for (int i = 1; i < argc; ++i) {
        const long long lines = std::atoll(argv[i]);
        int pipe_fds[2];
        if (lines <= 0 || pipe(pipe_fds) != 0) return 1;
        const pid_t child = fork();
        if (child == 0) {
            close(pipe_fds[0]);
            const long long blobs = StreamLines(lines, scratch.path());
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            const std::string line = std::to_string(usage.ru_maxrss) + " " + std::to_string(blobs) + "\n";
            const ssize_t written = write(pipe_fds[1], line.data(), line.size());
            _exit(written == static_cast<ssize_t>(line.size()) && blobs >= 0 ? 0 : 1);
        }
        close(pipe_fds[1]);
        char text[128] = {};
        const ssize_t got = read(pipe_fds[0], text, sizeof text - 1);
        close(pipe_fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        long peak = 0;
        long long blobs = 0;
        if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(text, "%ld %lld", &peak, &blobs) != 2) {
            std::fprintf(stderr, "stream of %lld lines failed\n", lines);
            return 1;
        }
        std::printf("%lld,%ld,%lld\n", lines, peak, blobs);
    }
    return 0;
}
