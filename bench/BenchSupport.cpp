/*
 * Prepares benchmark images and runs one analysis on them through both BlobAnalysis and the OpenCV
 * peer, to compare or time the two. Prepare builds and caches an image with its files, Configure
 * loads the feature and rule files into an analysis, and AnalyseOurs and AnalysePeer each turn one
 * case into a FirstBlob. The disagreement checks and the timed loops are built on those two calls,
 * so what is checked is the same work that is timed. Configure has to come before AnalyseOurs.
 */
#include "BenchSupport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "vellumor/BlobAnalysis.h"

namespace bench {

const char* CaseName(AnalysisCase c) {
    switch (c) {
    case AnalysisCase::RunMemory: return "Run_memory";
    case AnalysisCase::RunFile: return "Run_file";
    case AnalysisCase::OnlyMemory: return "OnlyBlobAnalysis_memory";
    case AnalysisCase::OnlyFile: return "OnlyBlobAnalysis_file";
    }
    return "?";
}

bool ComparesPattern(AnalysisCase c) { return c == AnalysisCase::RunMemory || c == AnalysisCase::RunFile; }
bool ReadsFile(AnalysisCase c) { return c == AnalysisCase::RunFile || c == AnalysisCase::OnlyFile; }

ScratchDirectory::ScratchDirectory() {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "vellumor-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it gets a writable copy with its own terminator. On
    // failure path_ stays empty, which ok() reports.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!error && mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
}

ScratchDirectory::~ScratchDirectory() {
    if (path_.empty()) return;
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

const std::string& SharedScratchPath() {
    // Built once, on the first call, and removed at normal process exit. A failed creation is not
    // retried: later calls return the same empty path.
    static ScratchDirectory scratch;
    return scratch.path();
}

// Has to run before RunBenchmarks, which rejects arguments it does not know. For {bench,
// --cv_threads=4, --x} it leaves {bench, --x}, sets argc to 2 and returns 4. The last of several
// such options wins.
int TakeCvThreadsOption(int& argc, char** argv) {
    constexpr char kOption[] = "--cv_threads=";
    constexpr std::size_t kLength = sizeof kOption - 1;
    int threads = 1;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], kOption, kLength) == 0) {
            threads = std::atoi(argv[i] + kLength);
        } else {
            // kept never runs ahead of i, so compacting in place overwrites no argument still to
            // be read.
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return threads;
}

const PreparedImage& Prepare(int side, const std::string& directory, double pitch) {
    static std::map<std::pair<int, double>, std::unique_ptr<PreparedImage>> cache;
    // The key leaves out directory: a later call with the same side and pitch gets the files of
    // the first call's directory. A failed preparation is cached too, with ok false.
    std::unique_ptr<PreparedImage>& slot = cache[{side, pitch}];
    if (slot) return *slot;
    slot = std::make_unique<PreparedImage>();
    PreparedImage& p = *slot;
    p.pitch = pitch;
    p.image = MakeInspectionImage(side, side, pitch);
    // The view shares the pixel buffer instead of copying it, so image.pixels must be filled first
    // and not be resized afterwards.
    p.view = cv::Mat(side, side, CV_8UC1, p.image.pixels.data());
    p.ok = WriteAnalysisConfig(directory, p.featureFile, p.ruleFile);
    for (int copy = 0; copy < 2; ++copy) {
        // Side 1024 gives pattern1024-0.bmp at kPitch and pattern1024-fractional-0.bmp at another
        // pitch, so both can lie in one directory.
        p.bmpFiles[copy] = directory + "/pattern" + std::to_string(side) + (pitch == kPitch ? "" : "-fractional") + "-" +
                           std::to_string(copy) + ".bmp";
        p.ok = p.ok && cv::imwrite(p.bmpFiles[copy], p.view);
    }
    return p;
}

void Configure(BlobAnalysis& analysis, const PreparedImage& prepared) {
    analysis.SelectFeature(prepared.featureFile.c_str());
    analysis.Select(prepared.ruleFile.c_str());
}

FirstBlob AnalyseOurs(BlobAnalysis& analysis, AnalysisCase c, const PreparedImage& p, int call) {
    const char* file = p.bmpFiles[call % 2].c_str();
    const int w = p.image.width;
    const int h = p.image.height;
    switch (c) {
    case AnalysisCase::RunMemory:
        analysis.Run(p.image.pixels.data(), w, h, 0, p.pitch, 0, kRunThreshold);
        break;
    case AnalysisCase::RunFile:
        analysis.Run(file, 0, p.pitch, 0, kRunThreshold);
        break;
    case AnalysisCase::OnlyMemory:
        analysis.OnlyBlobAnalysis(p.image.pixels.data(), w, h, 0, kOnlyThreshold);
        break;
    case AnalysisCase::OnlyFile:
        analysis.OnlyBlobAnalysis(file, 0, kOnlyThreshold);
        break;
    }
    FirstBlob blob;
    blob.area = static_cast<int>(analysis.GetFeatureValue("M_AREA"));
    // A blob has at least one pixel, so a positive area stands for a blob found.
    blob.found = blob.area > 0;
    blob.boxXMin = static_cast<int>(analysis.GetFeatureValue("M_BOX_X_MIN"));
    blob.boxYMax = static_cast<int>(analysis.GetFeatureValue("M_BOX_Y_MAX"));
    blob.centerOfGravityX = static_cast<int>(analysis.GetFeatureValue("M_CENTER_OF_GRAVITY_X"));
    blob.meanPixel = static_cast<int>(analysis.GetFeatureValue("M_MEAN_PIXEL"));
    blob.perimeter = static_cast<int>(analysis.GetFeatureValue("M_PERIMETER"));
    return blob;
}

FirstBlob AnalysePeer(OpenCvBaseline& peer, AnalysisCase c, const PreparedImage& p, int call) {
    // Declared outside the branch because image may point to it until the analysis returns.
    // Decoding happens inside this call, so the file cases include it in their timing.
    cv::Mat decoded;
    const cv::Mat* image = &p.view;
    if (ReadsFile(c)) {
        decoded = cv::imread(p.bmpFiles[call % 2], cv::IMREAD_GRAYSCALE);
        image = &decoded;
    }
    // A pitch of 19.6 differs from its floor 19 and takes the interpolating path; 16.0 equals its
    // floor and is passed on as the integer 16.
    if (ComparesPattern(c) && p.pitch != std::floor(p.pitch)) return peer.RunFractional(*image, p.pitch, kRunThreshold);
    if (ComparesPattern(c)) return peer.Run(*image, static_cast<int>(p.pitch), kRunThreshold);
    return peer.OnlyBlobAnalysis(*image, kOnlyThreshold);
}

std::string Disagreement(AnalysisCase c, const PreparedImage& p) {
    BlobAnalysis analysis;
    Configure(analysis, p);
    OpenCvBaseline peer;
    const FirstBlob ours = AnalyseOurs(analysis, c, p, 0);
    const FirstBlob theirs = AnalysePeer(peer, c, p, 0);
    // Two empty results also count as a disagreement, since equal blobs that were not found would
    // prove nothing.
    if (ours == theirs && ours.found) return "";
    return "results differ: ours " + Describe(ours) + "; opencv " + Describe(theirs);
}

std::string PitchDisagreement(const PreparedImage& whole, const PreparedImage& other) {
    BlobAnalysis analysis;
    // One configuration serves both images, because the feature list and rule do not depend on the
    // pitch.
    Configure(analysis, whole);
    const FirstBlob expected = AnalyseOurs(analysis, AnalysisCase::RunMemory, whole, 0);
    const FirstBlob found = AnalyseOurs(analysis, AnalysisCase::RunMemory, other, 0);
    const bool same = found.found && found.area == expected.area && found.boxXMin == expected.boxXMin &&
                      found.boxYMax == expected.boxYMax && found.centerOfGravityX == expected.centerOfGravityX;
    if (same) return "";
    return "pitch " + std::to_string(other.pitch) + " finds " + Describe(found) + "; pitch " +
           std::to_string(whole.pitch) + " finds " + Describe(expected);
}

void TimeOurs(benchmark::State& state, AnalysisCase c, const PreparedImage& p, int firstCall) {
    BlobAnalysis analysis;
    Configure(analysis, p);
    int call = firstCall;
    AnalyseOurs(analysis, c, p, call); // warm-up: first touches of memory stay out of the timing
    for (auto _ : state) {
        // With firstCall 1 the warm-up reads bmpFiles[1] and the iterations read files 0, 1, 0 and
        // so on, so no run repeats the file of the one before.
        AnalyseOurs(analysis, c, p, ++call);
    }
}

void TimePeer(benchmark::State& state, AnalysisCase c, const PreparedImage& p, int firstCall) {
    OpenCvBaseline peer;
    int call = firstCall;
    AnalysePeer(peer, c, p, call); // warm-up: the peer's buffers persist from here on
    for (auto _ : state) {
        // DoNotOptimize keeps the compiler from discarding the otherwise unused result.
        benchmark::DoNotOptimize(AnalysePeer(peer, c, p, ++call));
    }
}

} // namespace bench
