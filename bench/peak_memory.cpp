// Peak memory of one analysis: each case runs once in a child process of its
// own, and the parent reads the child's peak resident set size (ru_maxrss)
// from wait4. A child that only makes the image and its files gives the floor
// that both sides share.
//
// Each child also counts the bytes it read from files (rchar of /proc/self/io)
// during the analysis, which gives how many times a run read its file.
//
// Lines (--line=L: an L x 1 and a 1 x L image, e.g. 67108864 for 2^26) measure Run and
// OnlyBlobAnalysis from memory on the two extreme aspect ratios, against their own floor
// (a child that holds only the line); the peer is not run on them ("-1").
//
// Usage: vellumor_peak_memory [--side=N] [--large=M] [--line=L]
//   N (default 4096: 16 megapixels): every case; M (default 0: none), e.g. 10000 for
//   100 megapixels: the two Run cases.
// Prints CSV: case,pixels,ours_kib,opencv_kib,floor_kib,ours_file_reads (a line case is named
// Run_memory_WxH or OnlyBlobAnalysis_memory_WxH)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
    int large = 0;
    long long line = 0;
    std::string child;     // empty in the parent
    std::string directory; // scratch directory handed to a child
};

Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--side=", 0) == 0) options.side = std::atoi(arg.c_str() + 7);
        if (arg.rfind("--large=", 0) == 0) options.large = std::atoi(arg.c_str() + 8);
        if (arg.rfind("--line=", 0) == 0) options.line = std::atoll(arg.c_str() + 7);
        if (arg.rfind("--child=", 0) == 0) options.child = arg.substr(8);
        if (arg.rfind("--dir=", 0) == 0) options.directory = arg.substr(6);
    }
    return options;
}

/* Bytes this process has read so far (rchar of /proc/self/io); -1 when unknown. */
long long BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return -1;
}

/* Records, for the parent, how many times the run read its file. */
void ReportReads(const Options& options, long long before, const std::string& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    const long long size = in ? static_cast<long long>(in.tellg()) : 0;
    const long long after = BytesRead();
    std::ofstream out(options.directory + "/reads-" + options.child);
    if (size > 0 && before >= 0 && after >= 0) out << static_cast<double>(after - before) / size << "\n";
}

/* Pitch of the line's pattern. */
constexpr int kLinePitch = 32;

/* A line of width x height pixels (one of them 1): a dark background with a bright dot every
   kLinePitch pixels and one bright defect of 24 pixels between two dots, the one blob both runs
   keep (the dots are too small for the rule, and the comparison cancels them). */
std::vector<unsigned char> LinePixels(int width, int height) {
    const std::size_t length = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<unsigned char> pixels(length, 20);
    for (std::size_t i = 0; i < length; i += kLinePitch) pixels[i] = 200;
    const std::size_t start = length / 2 / kLinePitch * kLinePitch + 4;
    for (std::size_t i = start; i < start + 24 && i < length; ++i) pixels[i] = 250;
    return pixels;
}

/* A line child: "line-floor:WxH", "line-run:WxH" or "line-only:WxH". */
int RunLineChild(const Options& options) {
    const std::size_t colon = options.child.find(':');
    const std::string kind = options.child.substr(0, colon);
    int width = 0, height = 0;
    if (std::sscanf(options.child.c_str() + colon + 1, "%dx%d", &width, &height) != 2) return 4;
    const std::vector<unsigned char> pixels = LinePixels(width, height);
    if (kind == "line-floor") return 0;
    std::string features, rule;
    if (!bench::WriteAnalysisConfig(options.directory, features, rule)) return 2;
    BlobAnalysis analysis;
    analysis.SelectFeature(features.c_str());
    analysis.Select(rule.c_str());
    const int direction = height == 1 ? 0 : 1; // along the line
    if (kind == "line-run") {
        analysis.Run(pixels.data(), width, height, direction, kLinePitch, 0, 100);
    } else {
        analysis.OnlyBlobAnalysis(pixels.data(), width, height, 0, 100);
    }
    return analysis.GetBlobCount() == 1 ? 0 : 3;
}

/* The child's work: "floor", or a case name followed by ":ours" or ":opencv". */
int RunChild(const Options& options) {
    cv::setNumThreads(1);
    if (options.child.rfind("line-", 0) == 0) return RunLineChild(options);
    const bench::PreparedImage& p = bench::Prepare(options.side, options.directory);
    if (!p.ok) return 2;
    if (options.child == "floor") return 0;
    for (AnalysisCase c : kCases) {
        const std::string name = bench::CaseName(c);
        if (options.child == name + ":ours") {
            BlobAnalysis analysis;
            bench::Configure(analysis, p);
            const long long before = BytesRead();
            const bool found = bench::AnalyseOurs(analysis, c, p, 0).found;
            if (bench::ReadsFile(c)) ReportReads(options, before, p.bmpFiles[0]);
            return found ? 0 : 3;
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
    std::remove((options.directory + "/reads-" + job).c_str());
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

/* The file reads a child reported, "-" when none. */
std::string ReadsOf(const std::string& job, const Options& options) {
    std::ifstream in(options.directory + "/reads-" + job);
    double reads = 0;
    if (!(in >> reads)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", reads);
    return text;
}

/* Measures the cases at one side; returns the number of failed children. */
int MeasureSide(Options options, int side, bool runsOnly) {
    options.side = side;
    const long floor = MeasureChild("floor", options);
    int failures = floor < 0;
    for (AnalysisCase c : kCases) {
        if (runsOnly && !bench::ComparesPattern(c)) continue;
        const std::string name = bench::CaseName(c);
        const long ours = MeasureChild(name + ":ours", options);
        const std::string reads = ReadsOf(name + ":ours", options);
        const long theirs = MeasureChild(name + ":opencv", options);
        failures += (ours < 0) + (theirs < 0);
        std::printf("%s,%lld,%ld,%ld,%ld,%s\n", name.c_str(), static_cast<long long>(side) * side, ours, theirs,
                    floor, reads.c_str());
    }
    return failures;
}

/* The line cases: Run and OnlyBlobAnalysis from memory on a line x 1 and a 1 x line image. */
int MeasureLines(const Options& options) {
    int failures = 0;
    for (const bool across : {false, true}) {
        const std::string size = across ? "1x" + std::to_string(options.line) : std::to_string(options.line) + "x1";
        const long floor = MeasureChild("line-floor:" + size, options);
        failures += floor < 0;
        for (const char* kind : {"run", "only"}) {
            const long ours = MeasureChild(std::string("line-") + kind + ":" + size, options);
            failures += ours < 0;
            std::printf("%s_memory_%s,%lld,%ld,-1,%ld,-\n", std::string(kind) == "run" ? "Run" : "OnlyBlobAnalysis",
                        size.c_str(), options.line, ours, floor);
        }
    }
    return failures;
}

} // namespace

int main(int argc, char** argv) {
    Options options = Parse(argc, argv);
    if (!options.child.empty()) return RunChild(options);

    bench::ScratchDirectory scratch;
    if (!scratch.ok()) return 1;
    options.directory = scratch.path();
    std::printf("case,pixels,ours_kib,opencv_kib,floor_kib,ours_file_reads\n");
    int failures = MeasureSide(options, options.side, false);
    if (options.large > 0) failures += MeasureSide(options, options.large, true);
    if (options.line > 0) failures += MeasureLines(options);
    return failures == 0 ? 0 : 1;
}
