// Several objects on several threads at once: eight threads, each with its own
// BlobAnalysis and its own ADC, work through the same inputs as a sequential
// pass and must give exactly its results. The blob inputs are a periodic
// pattern with two defects, analysed from files and from memory by both run
// methods; the classifier inputs are fixed vectors classified by one stored
// network. BatchSimu stays out: it writes "result.txt" into the process's one
// current directory, which threads cannot share.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "FeatureVocabulary.h"
#include "ScratchDir.h"
#include "TestImageFiles.h"
#include "cindrel/ADC.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/BlobStream.h"

#if defined(__SANITIZE_THREAD__)
#define UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define UNDER_THREAD_SANITIZER 1
#endif
#endif

namespace {

constexpr int kThreads = 8;
constexpr int kPasses = 3;
constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr int kPeriod = 8;
constexpr int kUnits = 4;
constexpr int kVectors = 32;

/* Vertical stripes of period 8 broken by a bright disc and a dark bar. */
cv::Mat PatternWithDefects() {
    cv::Mat image(kHeight, kWidth, CV_8UC1);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            image.at<unsigned char>(y, x) = x % kPeriod < kPeriod / 2 ? 80 : 140;
        }
    }
    cv::circle(image, cv::Point(53, 30), 4, cv::Scalar(230), cv::FILLED);
    cv::rectangle(image, cv::Rect(20, 44, 3, 9), cv::Scalar(20), cv::FILLED);
    return image;
}

enum class Method { RunFile, RunMemory, OnlyFile, OnlyMemory };

struct Job {
    Method method;
    std::string file;       // for the file runs
    const cv::Mat* image;   // for the memory runs
    int direction;
    double pitch;
    unsigned char autoThreshold;
    unsigned char fixedThreshold;
};

/* What one run leaves: every feature, the threshold, the histogram and the exported image. */
struct BlobOutcome {
    std::array<float, FeatureVocabulary::kFeatureCount> features{};  // in vocabulary order, M_AREA first
    std::int32_t threshold = 0;
    std::array<std::int32_t, 256> histogram{};
    std::string exported;
    bool operator==(const BlobOutcome& other) const {
        return std::memcmp(features.data(), other.features.data(), sizeof features) == 0 &&
               threshold == other.threshold && histogram == other.histogram && exported == other.exported;
    }
};

/* A class and the hidden outputs that led to it. */
struct ClassOutcome {
    int result = 0;
    std::array<float, kUnits> hidden{};
    bool operator==(const ClassOutcome& other) const {
        return result == other.result && std::memcmp(hidden.data(), other.hidden.data(), sizeof hidden) == 0;
    }
};

struct PassOutcome {
    std::vector<BlobOutcome> blobs;
    std::vector<ClassOutcome> classes;
};

struct Inputs {
    std::vector<Job> jobs;
    std::vector<std::array<float, kUnits>> vectors;
    std::string featureFile;
    std::string ruleFile;
    std::string networkFile;
};

BlobOutcome RunJob(BlobAnalysis& analysis, const Job& job, const std::string& exportDir) {
    switch (job.method) {
    case Method::RunFile:
        analysis.Run(job.file.c_str(), job.direction, job.pitch, job.autoThreshold, job.fixedThreshold);
        break;
    case Method::RunMemory:
        analysis.Run(job.image->data, job.image->cols, job.image->rows, job.direction, job.pitch,
                     job.autoThreshold, job.fixedThreshold);
        break;
    case Method::OnlyFile:
        analysis.OnlyBlobAnalysis(job.file.c_str(), job.autoThreshold, job.fixedThreshold);
        break;
    case Method::OnlyMemory:
        analysis.OnlyBlobAnalysis(job.image->data, job.image->cols, job.image->rows, job.autoThreshold,
                                  job.fixedThreshold);
        break;
    }
    BlobOutcome outcome;
    for (std::size_t i = 0; i < outcome.features.size(); ++i) {
        outcome.features[i] = analysis.GetFeatureValue(FeatureVocabulary::kEntries[i].name);
    }
    outcome.threshold = analysis.threshold;
    std::memcpy(outcome.histogram.data(), analysis.histogram, sizeof outcome.histogram);
    analysis.SaveAnalysedImage("analysed.bmp");
    outcome.exported = ScratchDir::read(std::filesystem::path(exportDir) / "analysed.bmp");
    return outcome;
}

/* One object of each library, used for kPasses passes over all inputs. */
std::vector<PassOutcome> Work(const Inputs& inputs, const std::string& exportDir, int passes) {
    std::filesystem::create_directory(exportDir);
    BlobAnalysis analysis;
    analysis.SelectFeature(inputs.featureFile.c_str());
    analysis.Select(inputs.ruleFile.c_str());
    analysis.SetAnalyzedImgDir(exportDir.c_str());
    ADC adc;
    adc.LoadNNWeight(inputs.networkFile.c_str());
    adc.AllocateMemory(64);

    std::vector<PassOutcome> outcomes(passes);
    for (PassOutcome& pass : outcomes) {
        for (const Job& job : inputs.jobs) {
            pass.blobs.push_back(RunJob(analysis, job, exportDir));
        }
        for (const auto& vector : inputs.vectors) {
            ClassOutcome outcome;
            outcome.result = adc.Simu(vector.data());
            std::memcpy(outcome.hidden.data(), adc.hiddenOut, sizeof outcome.hidden);
            pass.classes.push_back(outcome);
        }
    }
    return outcomes;
}

/* A 4-4-4 network in which output k follows input k, so the vectors fall into several classes. */
std::string NetworkText() {
    std::string text = "NumInput=4\nNumHidden=4\nNumOutput=4\nLearnRate=0.300000\nMSE=0.010000\nepoch=10\n"
                       "EarlyStopFlag=0\nRetrainFlag=0\nMaxTrainInputNo=64\nGenerateMatlabMFile=0\n"
                       "Normalize_Min=0.000000,0.000000,0.000000,0.000000,\n"
                       "Normalize_Max=1.000000,1.000000,1.000000,1.000000,\nNNWeight=";
    for (int i = 0; i < 2 * kUnits; ++i) {
        for (int j = 0; j < kUnits; ++j) {
            text += (i % kUnits) == j ? "6.000," : "-1.000,";
        }
    }
    for (int j = 0; j < 2 * kUnits; ++j) {
        text += "2.000,";
    }
    return text;
}

Inputs MakeInputs(const ScratchDir& dir, const cv::Mat& pattern, const cv::Mat& turned) {
    Inputs inputs;
    const std::string png = (dir.path() / "pattern.png").string();
    const std::string bmp = (dir.path() / "pattern.bmp").string();
    const std::string tif = (dir.path() / "turned.tif").string();
    EXPECT_TRUE(test_images::Write(png, pattern));
    EXPECT_TRUE(test_images::Write(bmp, pattern));
    EXPECT_TRUE(test_images::Write(tif, turned));
    inputs.jobs = {
        {Method::RunFile, png, nullptr, 0, kPeriod, 1, 0},
        {Method::OnlyFile, bmp, nullptr, 0, 0.0, 0, 200},
        {Method::RunMemory, "", &pattern, 0, kPeriod, 1, 0},
        {Method::OnlyMemory, "", &turned, 0, 0.0, 0, 200},
        {Method::RunMemory, "", &turned, 1, kPeriod, 1, 0},
        {Method::RunFile, tif, nullptr, 1, kPeriod + 0.5, 1, 0},
    };
    for (int s = 0; s < kVectors; ++s) {
        std::array<float, kUnits> vector{};
        for (int i = 0; i < kUnits; ++i) {
            vector[i] = static_cast<float>((s * 7 + i * 5) % 11) / 10.0f;
        }
        inputs.vectors.push_back(vector);
    }
    std::string list;
    for (const FeatureVocabulary::FeatureEntry& entry : FeatureVocabulary::kEntries) {
        list += std::string(entry.name) + "\n";
    }
    inputs.featureFile = dir.write("features.txt", list);
    inputs.ruleFile =
        dir.write("rule.txt", "Operation=M_INCLUDE\nFeature=M_AREA\nCondition=M_GREATER\nCondLow=4\nCondHigh=M_NULL\n");
    inputs.networkFile = dir.write("network.txt", NetworkText());
    return inputs;
}

TEST(ConcurrentObjects, EightThreadsGiveTheResultsOfTheSequentialPass) {
#ifdef UNDER_THREAD_SANITIZER
    // OpenCV's own worker pool hands memory between its threads through synchronisation that
    // ThreadSanitizer cannot see, which it would report as races. Without the pool, every
    // thread left is one of this test's, and every race reported is one between objects.
    cv::setNumThreads(1);
#endif
    ScratchDir dir;
    const cv::Mat pattern = PatternWithDefects();
    const cv::Mat turned = pattern.t();
    const Inputs inputs = MakeInputs(dir, pattern, turned);

    const PassOutcome reference = Work(inputs, (dir.path() / "reference").string(), 1).front();
    ASSERT_GT(reference.blobs[0].features[0], 0.0f) << "the sequential Run found no defect";
    ASSERT_FALSE(reference.blobs[0].exported.empty()) << "the sequential run exported no image";
    std::set<int> classes;
    for (const ClassOutcome& outcome : reference.classes) {
        classes.insert(outcome.result);
    }
    ASSERT_GE(classes.size(), 2u) << "the vectors should fall into several classes";

    std::vector<std::vector<PassOutcome>> outcomes(kThreads);
    std::promise<void> start;
    const std::shared_future<void> started = start.get_future().share();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            started.wait();
            outcomes[t] = Work(inputs, (dir.path() / ("thread" + std::to_string(t))).string(), kPasses);
        });
    }
    start.set_value();
    for (std::thread& thread : threads) {
        thread.join();
    }

    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(outcomes[t].size(), static_cast<std::size_t>(kPasses));
        for (int p = 0; p < kPasses; ++p) {
            const PassOutcome& pass = outcomes[t][p];
            ASSERT_EQ(pass.blobs.size(), reference.blobs.size());
            for (std::size_t j = 0; j < pass.blobs.size(); ++j) {
                EXPECT_TRUE(pass.blobs[j] == reference.blobs[j]) << "thread " << t << " pass " << p << " run " << j;
            }
            EXPECT_TRUE(pass.classes == reference.classes) << "thread " << t << " pass " << p;
        }
    }
}

} // namespace

namespace {

/* The blobs of a stream over the pattern along Y, pushed a few lines at a time: area and first line. */
std::vector<std::pair<float, long long>> StreamedBlobs(BlobStream& stream, const cv::Mat& pattern) {
    std::vector<std::pair<float, long long>> blobs;
    auto take = [&](int n) {
        for (int b = 0; b < n; ++b) blobs.emplace_back(stream.FinishedFeatureValue(b, "M_AREA"), stream.FinishedFirstLine(b));
    };
    if (stream.Begin(pattern.cols, 1, kPeriod, 30) != 0) return blobs;
    // Pushes of 300 lines: each is compared in parts, one per band thread.
    for (int y = 0; y < pattern.rows; y += 300) take(stream.Push(pattern.ptr<std::uint8_t>(y), std::min(300, pattern.rows - y)));
    take(stream.End());
    std::sort(blobs.begin(), blobs.end());
    return blobs;
}

TEST(ConcurrentObjects, StreamsOnManyThreadsEachWithBandThreadsGiveTheSameBlobs) {
#ifdef UNDER_THREAD_SANITIZER
    cv::setNumThreads(1);
#endif
    ScratchDir dir;
    cv::Mat pattern;
    cv::repeat(PatternWithDefects().t(), 10, 1, pattern);  // repeating along Y, 960 lines
    BlobAnalysis configured;
    configured.SelectFeature(dir.write("stream-features.txt", "M_AREA M_BOX_Y_MIN").c_str());
    configured.Select(dir.write("stream-rule.txt", "Operation=M_INCLUDE Feature=M_AREA Condition=M_GREATER CondLow=4 CondHigh=M_NULL").c_str());
    BlobStream one(configured);
    const std::vector<std::pair<float, long long>> expected = StreamedBlobs(one, pattern.clone());
    ASSERT_FALSE(expected.empty());
    std::vector<std::vector<std::pair<float, long long>>> got(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t) {
        threads.emplace_back([&, t] {
            BlobStream stream(configured);
            stream.SetThreads(3);
            stream.SetBandLines(512);
            for (int pass = 0; pass < 2; ++pass) got[t] = StreamedBlobs(stream, pattern);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const auto& blobs : got) EXPECT_EQ(blobs, expected);
}

} // namespace
