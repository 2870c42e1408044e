// Peak memory of one analysis: each case runs once in a child process of its
// own, and the parent reads the child's peak resident set size (ru_maxrss)
// from wait4. A child that only makes the image and its files gives the floor
// that both sides share.
//
// Usage: vellumor_peak_memory [--side=N]   (default 4096: 16 megapixels)
// Prints CSV: case,pixels,ours_kib,opencv_kib,floor_kib
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "BenchSupport.h"
#include "vellumor/BlobAnalysis.h"

extern char** environ;

namespace {

using bench::AnalysisCase;

constexpr AnalysisCase kCases[] = {AnalysisCase::RunMemory, AnalysisCase::RunFile, AnalysisCase::OnlyMemory,
                                   AnalysisCase::OnlyFile};

struct Options {
    int side = 4096;
    std::string child;     // empty in the parent
    std::string directory; // scratch directory handed to a child
};

Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--side=", 0) == 0) options.side = std::atoi(arg.c_str() + 7);
        if (arg.rfind("--child=", 0) == 0) options.child = arg.substr(8);
        if (arg.rfind("--dir=", 0) == 0) options.directory = arg.substr(6);
    }
    return options;
}

/* The child's work: "floor", or a case name followed by ":ours" or ":opencv". */
int RunChild(const Options& options) {
    cv::setNumThreads(1);
    const bench::PreparedImage& p = bench::Prepare(options.side, options.directory);
    if (!p.ok) return 2;
    if (options.child == "floor") return 0;
    for (AnalysisCase c : kCases) {
        const std::string name = bench::CaseName(c);
        if (options.child == name + ":ours") {
            BlobAnalysis analysis;
            bench::Configure(analysis, p);
            return bench::AnalyseOurs(analysis, c, p, 0).found ? 0 : 3;
        }
        if (options.child == name + ":opencv") {
            bench::OpenCvBaseline peer;
            return bench::AnalysePeer(peer, c, p, 0).found ? 0 : 3;
        }
    }
    return 4;
}

/* Peak resident set of a child running one job, in KiB; -1 when it failed. */
long MeasureChild(const std::string& job, const Options& options) {
    std::vector<std::string> args = {"vellumor_peak_memory", "--child=" + job, "--side=" + std::to_string(options.side),
                                     "--dir=" + options.directory};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    Options options = Parse(argc, argv);
    if (!options.child.empty()) return RunChild(options);

    bench::ScratchDirectory scratch;
    if (!scratch.ok()) return 1;
    options.directory = scratch.path();
    const long floor = MeasureChild("floor", options);
    std::printf("case,pixels,ours_kib,opencv_kib,floor_kib\n");
    int failures = floor < 0;
    for (AnalysisCase c : kCases) {
        const std::string name = bench::CaseName(c);
        const long ours = MeasureChild(name + ":ours", options);
        const long theirs = MeasureChild(name + ":opencv", options);
        failures += (ours < 0) + (theirs < 0);
        std::printf("%s,%lld,%ld,%ld,%ld\n", name.c_str(),
                    static_cast<long long>(options.side) * options.side, ours, theirs, floor);
    }
    return failures == 0 ? 0 : 1;
}
