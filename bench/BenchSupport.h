// Shared pieces of the analysis benchmarks: the images of each size (in memory
// and as a BMP file), a scratch directory for the files, and our side of the
// comparison, BlobAnalysis driven the way a host drives it.
#ifndef BENCH_BENCH_SUPPORT_H
#define BENCH_BENCH_SUPPORT_H

#include <string>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "InspectionImage.h"
#include "OpenCvBaseline.h"

class BlobAnalysis;

namespace bench {

/* The four ways to start an analysis. */
enum class AnalysisCase { RunMemory, RunFile, OnlyMemory, OnlyFile };

const char* CaseName(AnalysisCase c);
bool ComparesPattern(AnalysisCase c);
bool ReadsFile(AnalysisCase c);

/* A scratch directory that is removed with everything in it when the object goes. */
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::string& path() const { return path_; }
    bool ok() const { return !path_.empty(); }
private:
    std::string path_;
};

/* One benchmark image: pixels, an OpenCV view of them, two BMP files of it and the configuration
   files. The file cases alternate between the two files, so that no side can answer a run from
   the decoding of the run before, as it could if every run read one unchanged file. */
struct PreparedImage {
    double pitch = kPitch;  // the pattern's pitch along X, which Run compares with
    GreyImage image;
    cv::Mat view;
    std::string bmpFiles[2];
    std::string featureFile;
    std::string ruleFile;
    bool ok = false;
};

/* The scratch directory of this process's benchmark files, made on first use (empty when it
   could not be made). */
const std::string& SharedScratchPath();

/* Takes --cv_threads=N out of the arguments and returns N; 1 when absent. */
int TakeCvThreadsOption(int& argc, char** argv);

/* The square image of the given side and pitch, made and written to directory once per side and pitch. */
const PreparedImage& Prepare(int side, const std::string& directory, double pitch = kPitch);

/* Configures a BlobAnalysis with the benchmark's feature list and rule. */
void Configure(BlobAnalysis& analysis, const PreparedImage& prepared);

/* One analysis with our library; returns the first blob's features as the object answers them.
   The file cases read bmpFiles[call % 2]. */
FirstBlob AnalyseOurs(BlobAnalysis& analysis, AnalysisCase c, const PreparedImage& prepared, int call);

/* The same analysis with the OpenCV peer (the file cases decode bmpFiles[call % 2] first). */
FirstBlob AnalysePeer(OpenCvBaseline& peer, AnalysisCase c, const PreparedImage& prepared, int call);

/* Empty when both sides find the same first blob of the image, otherwise what each found. */
std::string Disagreement(AnalysisCase c, const PreparedImage& prepared);
/* Empty when Run from memory finds the same first blob (area, box, centre) on an image of another
   pitch as on the image of kPitch; the defects lie at the same places. */
std::string PitchDisagreement(const PreparedImage& whole, const PreparedImage& other);

/* The timed loops: one analysis per iteration with a warmed-up object of our library or the peer,
   the file cases starting at bmpFiles[(firstCall + 1) % 2]. */
void TimeOurs(benchmark::State& state, AnalysisCase c, const PreparedImage& prepared, int firstCall);
void TimePeer(benchmark::State& state, AnalysisCase c, const PreparedImage& prepared, int firstCall);

} // namespace bench

#endif
