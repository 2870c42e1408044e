// ADC against FANN on the same networks (30-50-2 and 30-50-50 sigmoid units)
// and the same normalised data: one epoch of online training (incremental,
// same learning rate, no momentum) and the classification of every vector.
// Benchmark names are task/sizes/side, side "ours" or "fann"; items are
// samples (training) or vectors (classification).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <floatfann.h>

#include "cindrel/ADC.h"

namespace {

constexpr int kInputs = 30;
constexpr int kHidden = 50;
constexpr int kSamples = 1000;
// Both networks train at this rate; FANN receives it narrowed to float.
constexpr double kLearnRate = 0.1;

/* Raw feature rows, their normalised copy and one-hot targets. */
struct Dataset {
    int outputs = 0;
    // All three are row-major with one row per sample. MakeDataset leaves normalised empty, and
    // MakeOurs fills it, so the FANN side can read it only after a successful MakeOurs on the same
    // dataset.
    std::vector<float> raw, normalised, targets;
};

/* Deterministic samples: raw features in 0..10, the class a function of the first features. */
Dataset MakeDataset(int outputs) {
    Dataset d;
    d.outputs = outputs;
    d.raw.resize(static_cast<std::size_t>(kSamples) * kInputs);
    d.targets.assign(static_cast<std::size_t>(kSamples) * outputs, 0.0f);
    std::uint64_t state = 12345;
    for (float& v : d.raw) {
        // The unsigned product wraps modulo 2^64, which this generator relies on. The shift keeps
        // the upper 24 bits, and the remainder and division turn them into 0.000 to 9.999 in steps
        // of 0.001.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        v = static_cast<float>((state >> 40) % 10000) / 1000.0f;
    }
    for (int s = 0; s < kSamples; ++s) {
        const float* row = &d.raw[static_cast<std::size_t>(s) * kInputs];
        // The features are never negative, so the remainder is a valid column from 0 to outputs -
        // 1. A row starting 1.5, 2.0, 3.0 gives 1.5 + 6 + 21 = 28.5, cut to 28: class 0 of 2, or
        // class 28 of 50.
        int label = static_cast<int>(row[0] + row[1] * 3.0f + row[2] * 7.0f) % outputs;
        d.targets[static_cast<std::size_t>(s) * outputs + label] = 1.0f;
    }
    return d;
}

/* An ADC with the network sizes, random weights and the dataset's bounds; normalises the data. */
std::unique_ptr<ADC> MakeOurs(Dataset& d) {
    auto adc = std::make_unique<ADC>();
    adc->numInput = kInputs;
    adc->numHidden = kHidden;
    adc->numOutput = d.outputs;
    adc->learnRate = kLearnRate;
    adc->mseGoal = 0.0; // never reached: every epoch limit is run in full
    // One BPLearning call is meant to be one epoch, which is why TrainOurs counts kSamples items
    // per iteration.
    adc->epochLimit = 1;
    adc->earlyStopFlag = false;
    adc->retrainFlag = false;
    adc->generateMatlabMFile = false;
    // The count has to cover the wider of inputs and targets: 1000 x 30 = 30000 for 2 outputs,
    // 1000 x 50 = 50000 for 50.
    if (!adc->AllocateMemory(static_cast<unsigned>(kSamples * std::max(kInputs, d.outputs)))) return nullptr;
    // Restarting std::rand from a fixed seed makes whatever InitNNWeight draws from it repeat for
    // every network.
    std::srand(1);
    adc->InitNNWeight();
    d.normalised.resize(d.raw.size());
    // The mapping goes into the dataset before it is copied to the network, so FANN later reads
    // the very same numbers.
    adc->NormalizeTrainData(d.raw.data(), kSamples, d.normalised.data());
    std::copy(d.normalised.begin(), d.normalised.end(), adc->trainInputNorm);
    std::copy(d.targets.begin(), d.targets.end(), adc->trainTarget);
    adc->numTrainSamples = kSamples;
    return adc;
}

// Two overloads let one deleter type serve both the network and the training data handles.
struct FannDeleter {
    void operator()(struct fann* ann) const { fann_destroy(ann); }
    void operator()(struct fann_train_data* data) const { fann_destroy_train(data); }
};
using FannNet = std::unique_ptr<struct fann, FannDeleter>;
using FannData = std::unique_ptr<struct fann_train_data, FannDeleter>;

/* The same network in FANN: sigmoid units (steepness 0.5 gives 1 / (1 + exp(-x))), incremental
   training, linear error, no momentum, weights in 0..1 like ours. */
FannNet MakeFann(int outputs) {
    // The 3 is the number of layers, followed by the size of each.
    FannNet ann(fann_create_standard(3, kInputs, kHidden, outputs));
    if (!ann) return nullptr;
    fann_set_activation_function_hidden(ann.get(), FANN_SIGMOID);
    fann_set_activation_function_output(ann.get(), FANN_SIGMOID);
    // FANN's sigmoid is 1 / (1 + exp(-2 * steepness * x)), so 0.5 cancels the factor of two.
    fann_set_activation_steepness_hidden(ann.get(), 0.5f);
    fann_set_activation_steepness_output(ann.get(), 0.5f);
    // Incremental training updates the weights after each sample; a batch algorithm would update
    // once per epoch and do different work from the online training it is compared with.
    fann_set_training_algorithm(ann.get(), FANN_TRAIN_INCREMENTAL);
    fann_set_train_error_function(ann.get(), FANN_ERRORFUNC_LINEAR);
    fann_set_learning_rate(ann.get(), static_cast<float>(kLearnRate));
    fann_set_learning_momentum(ann.get(), 0.0f);
    fann_randomize_weights(ann.get(), 0.0f, 1.0f);
    return ann;
}

// Copies the rows into FANN's own storage, so d is not needed by the result afterwards.
// d.normalised must already hold all kSamples rows.
FannData MakeFannData(const Dataset& d) {
    FannData data(fann_create_train(kSamples, kInputs, d.outputs));
    if (!data) return nullptr;
    for (int s = 0; s < kSamples; ++s) {
        std::copy_n(&d.normalised[static_cast<std::size_t>(s) * kInputs], kInputs, data->input[s]);
        std::copy_n(&d.targets[static_cast<std::size_t>(s) * d.outputs], d.outputs, data->output[s]);
    }
    return data;
}

void TrainOurs(benchmark::State& state, int outputs) {
    Dataset d = MakeDataset(outputs);
    std::unique_ptr<ADC> adc = MakeOurs(d);
    if (!adc) {
        state.SkipWithError("AllocateMemory failed");
        return;
    }
    for (auto _ : state) {
        adc->BPLearning(adc->trainInputNorm, adc->trainTarget, adc->trainOutput);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void TrainFann(benchmark::State& state, int outputs) {
    Dataset d = MakeDataset(outputs);
    // Called only for its side effect of filling d.normalised; the network it returns is destroyed
    // at once.
    if (!MakeOurs(d)) {
        state.SkipWithError("AllocateMemory failed");
        return;
    }
    FannNet ann = MakeFann(outputs);
    FannData data = MakeFannData(d);
    if (!ann || !data) {
        state.SkipWithError("FANN allocation failed");
        return;
    }
    for (auto _ : state) {
        // The weights are updated in place and not reset, so each iteration continues training
        // from where the previous one stopped.
        benchmark::DoNotOptimize(fann_train_epoch(ann.get(), data.get()));
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void ClassifyOurs(benchmark::State& state, int outputs) {
    Dataset d = MakeDataset(outputs);
    std::unique_ptr<ADC> adc = MakeOurs(d);
    if (!adc) {
        state.SkipWithError("AllocateMemory failed");
        return;
    }
    for (auto _ : state) {
        int classes = 0;
        // Simu gets the raw row, so any input mapping it does is timed here, whereas ClassifyFann
        // feeds rows normalised before its loop starts.
        for (int s = 0; s < kSamples; ++s) classes += adc->Simu(&d.raw[static_cast<std::size_t>(s) * kInputs]);
        // The sum makes every classification contribute to a value that is used, so the calls
        // cannot be dropped as dead code.
        benchmark::DoNotOptimize(classes);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

/* fann_run on the normalised vectors (FANN does not map inputs) plus the index of the largest output. */
void ClassifyFann(benchmark::State& state, int outputs) {
    Dataset d = MakeDataset(outputs);
    if (!MakeOurs(d)) {
        state.SkipWithError("AllocateMemory failed");
        return;
    }
    FannNet ann = MakeFann(outputs);
    if (!ann) {
        state.SkipWithError("FANN allocation failed");
        return;
    }
    for (auto _ : state) {
        int classes = 0;
        for (int s = 0; s < kSamples; ++s) {
            // fann_run returns a pointer to the network's own output array, which the next call
            // overwrites, so the largest output is picked before moving on.
            const float* out = fann_run(ann.get(), &d.normalised[static_cast<std::size_t>(s) * kInputs]);
            // Outputs 0.2 and 0.7 give index 1; on a tie the lower index wins.
            classes += static_cast<int>(std::max_element(out, out + outputs) - out);
        }
        benchmark::DoNotOptimize(classes);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void RegisterAll() {
    // Counting weights and biases, 2 outputs make 1500 + 100 + 52 = 1652 parameters and 50 outputs
    // make 1500 + 2500 + 100 = 4100.
    for (int outputs : {2, 50}) {
        const std::string sizes = "30-50-" + std::to_string(outputs);
        benchmark::RegisterBenchmark(("Train/" + sizes + "/ours").c_str(), TrainOurs, outputs)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("Train/" + sizes + "/fann").c_str(), TrainFann, outputs)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("Classify/" + sizes + "/ours").c_str(), ClassifyOurs, outputs)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("Classify/" + sizes + "/fann").c_str(), ClassifyFann, outputs)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the benchmark library's own flags from argv, so anything left
    // is a mistake and ends the program before a case is registered.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
