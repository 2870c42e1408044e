// Training: the epoch loop, early stopping, the error-curve scripts, the
// gradient of one sample and whole training runs from files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AdcTestSupport.h"
#include "ScratchDir.h"
#include "cindrel/ADC.h"

namespace {

// The three dots and line breaks inside the literal belong to the expected script, which is
// compared byte for byte.
const std::string kValidPlot =
    "plot(e,E,'--rs','LineWidth',1,...\n'MarkerEdgeColor','k',...\n'MarkerFaceColor','g',...\n'MarkerSize',3);\n";

/* The early-stopping lines train2.m ends with when no validation improved and the first epoch's error was 0.5. */
const std::string kStopAtEpochOne = "x=1;\ny=0:0.1:0.500000;\nhold on;\nplot(x,y);";

/* train.m for the epoch errors (each followed by ';') of a run of epochsRun epochs. */
std::string TrainScript(const std::string& errors, int epochsRun) {
    // The range e counts epochs from 1. One epoch of error 0.5 gives E=[0.500000;] and e=[1:1:1].
    return "E=[" + errors + "];\ne=[1:1:" + std::to_string(epochsRun) + "];\nplot(e,E);\n" + adc_test::LabelLine() +
           "hold\n";
}

/* train2.m up to its early-stopping lines, for the validation errors of a run of epochsRun epochs. */
std::string ValidScript(const std::string& errors, int epochsRun) {
    // Validation happens after every fifth epoch, hence the step of 5. For a run of 4 epochs the
    // range 5:5:4 is empty in MATLAB, which matches an empty E.
    return "E=[" + errors + "];\ne=[5:5:" + std::to_string(epochsRun) + "];\n" + kValidPlot + adc_test::LabelLine();
}

/* A 2-2-2 network of zero weights that never learns (rate 0): every output is 0.5, so every
   epoch's error over one-hot targets is exactly 0.5, and so is every validation error. */
void StillNetwork(ADC& adc, int epochLimit, double goal, bool earlyStop) {
    // No weight is written here, so the zero weights depend on the caller passing an ADC that has
    // not been given any, as each test here does.
    adc_test::Shape(adc, 2, 2, 2, 100);
    adc.learnRate = 0.0;
    adc.mseGoal = goal;
    adc.epochLimit = epochLimit;
    adc.earlyStopFlag = earlyStop;
    adc.generateMatlabMFile = true;
    const float inputs[] = {0.1f, 0.9f, 0.5f, 0.5f, 0.9f, 0.1f};
    // Each sample misses both targets by 0.5 and adds 0.25 + 0.25 = 0.5. Three samples sum to 1.5,
    // and divided by the sample count that is 0.5 again.
    const float targets[] = {1, 0, 0, 1, 1, 0};
    std::memcpy(adc.trainInputNorm, inputs, sizeof inputs);
    std::memcpy(adc.trainTarget, targets, sizeof targets);
    std::memcpy(adc.validInputNorm, inputs, sizeof inputs);
    std::memcpy(adc.validTarget, targets, sizeof targets);
    adc.numTrainSamples = 3;
    // Only two of the three copied samples count for validation. The mean stays 0.5 because every
    // sample contributes the same error.
    adc.numValidSamples = 2;
}

// Trains straight from the normalized array, without the reading and scaling steps, so a test must
// fill trainInputNorm, trainTarget and the sample count first.
void Learn(ADC& adc) { adc.BPLearning(adc.trainInputNorm, adc.trainTarget, adc.trainOutput); }

// Guards the expected text itself: 30 bytes before the escaped ones, 12 escaped and 5 after. The
// literal is split before the E because a hex escape would otherwise take that letter in as
// another digit.
TEST(ADCTraining, LabelLineIsFortySevenBytes) { EXPECT_EQ(adc_test::LabelLine().size(), 47u); }

TEST(ADCTraining, GoalReachedInTheFirstEpochEndsAfterOneEpoch) {
    ScratchDir dir;
    ADC adc;
    // The error of 0.5 is already below the goal of 0.6, so the limit of 500 plays no part.
    StillNetwork(adc, 500, 0.6, false);
    Learn(adc);
    EXPECT_EQ(adc.epochsRun, 1);
    // The index counts from 0 and stays on the epoch that met the goal, while epochsRun counts
    // that epoch as 1.
    EXPECT_EQ(adc.epochIndex, 0u);
    EXPECT_EQ(adc.finalMse, 0.5f);
    EXPECT_EQ(adc.trainedValueCount, 6);
    EXPECT_EQ(ScratchDir::read("train.m"), TrainScript("0.500000;", 1));
    // The validation script is written even though no validation took place, but without the
    // stopping lines, since early stopping is off.
    EXPECT_EQ(ScratchDir::read("train2.m"), ValidScript("", 1));
}

TEST(ADCTraining, LimitWithEarlyStoppingBeforeTheFirstValidation) {
    ScratchDir dir;
    ADC adc;
    // A limit of 4 ends the run one epoch before the first validation. The stopping lines are
    // still written and fall back to epoch 1 and its error.
    StillNetwork(adc, 4, 0.1, true);
    Learn(adc);
    EXPECT_EQ(adc.epochsRun, 4);
    EXPECT_FALSE(adc.bestWeightsBuffered);
    EXPECT_EQ(ScratchDir::read("train.m"), TrainScript("0.500000;0.500000;0.500000;0.500000;", 4));
    EXPECT_EQ(ScratchDir::read("train2.m"), ValidScript("", 4) + kStopAtEpochOne);
}

TEST(ADCTraining, ValidationEqualToTheBestDoesNotBuffer) {
    ScratchDir dir;
    ADC adc;
    // Ten epochs bring two validations, after epochs 5 and 10. The best error starts as that of
    // the first epoch, 0.5, and both validations only equal it; buffering needs a strictly smaller
    // one.
    StillNetwork(adc, 10, 0.1, true);
    Learn(adc);
    EXPECT_EQ(adc.validMse, 0.5f);
    EXPECT_FALSE(adc.bestWeightsBuffered);
    EXPECT_EQ(ScratchDir::read("train2.m"), ValidScript("0.500000;0.500000;", 10) + kStopAtEpochOne);
}

TEST(ADCTraining, EpochCountEdges) {
    struct Case { int limit; double goal; int epochsRun; float finalMse; };
    // The goal of 0.6 in the last case is what keeps it short: with the limit read as a huge
    // unsigned number, only the error can end the run.
    const Case cases[] = {
        {0, 0.6, 0, 0.0f},   // no epoch runs, no error is left over
        {3, 0.5, 3, 0.5f},   // an error equal to the goal does not stop
        {-1, 0.6, 1, 0.5f},  // a negative limit compares as a huge unsigned one
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        ADC adc;
        StillNetwork(adc, c.limit, c.goal, false);
        // A leftover error from earlier use must be replaced even when no epoch runs, so the case
        // with limit 0 expects 0 and not 3.
        adc.trainMse = 3.0f;
        Learn(adc);
        EXPECT_EQ(adc.epochsRun, c.epochsRun) << c.limit;
        EXPECT_EQ(adc.finalMse, c.finalMse) << c.limit;
        EXPECT_EQ(adc.trainMse, c.finalMse) << c.limit;
        if (c.limit == 0) {
            EXPECT_EQ(ScratchDir::read("train.m"), TrainScript("", 0));
        }
    }
}

TEST(ADCTraining, MissingScriptsDoNotStopTraining) {
    ScratchDir dir;
    // Directories bearing the script names make it impossible to open them as files for writing,
    // and training must still run both epochs.
    std::filesystem::create_directory("train.m");
    std::filesystem::create_directory("train2.m");
    ADC adc;
    StillNetwork(adc, 2, 0.1, false);
    Learn(adc);
    EXPECT_EQ(adc.epochsRun, 2);
}

/* Error of one sample, 0.5 * sum (t - o)^2, through a double-precision forward pass. */
double SampleError(const ADC& adc, const float* x, const float* t) {
    // The array has room for 50 hidden units, the largest count any network in these tests is
    // shaped with. Double precision matters because the gradient below comes from small
    // differences between two errors, which float rounding would blur.
    double hidden[50], error = 0.0;
    for (int j = 0; j < adc.numHidden; ++j) {
        double sum = 0.0;
        for (int i = 0; i < adc.numInput; ++i) sum += x[i] * static_cast<double>(adc.weightIH[i][j]);
        // The threshold is subtracted from the sum, so raising it lowers the output. This is why
        // threshold changes carry the opposite sign to weight changes.
        hidden[j] = 1.0 / (1.0 + std::exp(-(sum - adc.biasH[j])));
    }
    for (int k = 0; k < adc.numOutput; ++k) {
        double sum = 0.0;
        for (int j = 0; j < adc.numHidden; ++j) sum += hidden[j] * adc.weightHO[j][k];
        const double o = 1.0 / (1.0 + std::exp(-(sum - adc.biasO[k])));
        // The factor 0.5 cancels the 2 that comes from differentiating the square, so the gradient
        // matches the error terms of the learning rule without a further factor.
        error += 0.5 * (t[k] - o) * (t[k] - o);
    }
    return error;
}

TEST(ADCTraining, OneSampleChangesFollowTheNegativeGradient) {
    ADC adc;
    adc_test::Shape(adc, 2, 3, 2, 100);
    adc_test::RandomNetwork(adc, 17);
    adc.learnRate = 0.5;
    // One epoch over one sample makes exactly one update, so the deltas left behind are the whole
    // change.
    adc.epochLimit = 1;
    // A sum of squares is never below zero, so a goal of -1 cannot be met and the epoch limit
    // alone ends the run.
    adc.mseGoal = -1.0;
    adc.numTrainSamples = 1;
    const float x[] = {0.3f, 0.8f}, t[] = {1.0f, 0.0f};
    float o[2];

    // Numerical gradient of every weight and threshold, in the network as it is before learning.
    std::vector<float*> parameters;
    // The order of the pointers, input weights, output weights, hidden thresholds, output
    // thresholds, must match the order in which the deltas are collected after learning, because
    // the two lists are compared by index.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) parameters.push_back(&adc.weightIH[i][j]);
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 2; ++k) parameters.push_back(&adc.weightHO[j][k]);
    for (int j = 0; j < 3; ++j) parameters.push_back(&adc.biasH[j]);
    for (int k = 0; k < 2; ++k) parameters.push_back(&adc.biasO[k]);
    std::vector<double> gradient, before;
    double largest = 0.0;
    for (float* p : parameters) {
        // The original value is kept and put back after both probes, so each parameter is measured
        // with all others unchanged and learning starts from the untouched network.
        const float kept = *p;
        const float step = 1e-3f;
        *p = kept + step;
        const double up = SampleError(adc, x, t);
        *p = kept - step;
        const double down = SampleError(adc, x, t);
        *p = kept;
        // Central difference over the distance really stepped. In float, kept + step and kept -
        // step are rounded, so dividing by exactly 0.002 would bring an avoidable error into the
        // gradient.
        gradient.push_back((up - down) / (static_cast<double>(kept + step) - (kept - step)));
        before.push_back(kept);
        largest = std::max(largest, std::fabs(gradient.back()));
    }
    ASSERT_GT(largest, 1e-3) << "a vanishing gradient would let any change pass";

    // Learning must come after the numerical gradient, since it changes the very weights the
    // pointers refer to.
    adc.BPLearning(x, t, o);

    std::vector<float> deltas;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) deltas.push_back(adc.deltaIH[i][j]);
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 2; ++k) deltas.push_back(adc.deltaHO[j][k]);
    for (int j = 0; j < 3; ++j) deltas.push_back(adc.deltaBiasH[j]);
    for (int k = 0; k < 2; ++k) deltas.push_back(adc.deltaBiasO[k]);
    for (std::size_t p = 0; p < parameters.size(); ++p) {
        const double expected = -adc.learnRate * gradient[p];
        // The relative part allows 0.1 percent of the expected change, and the fixed part covers
        // float rounding where that change is close to zero.
        EXPECT_NEAR(deltas[p], expected, 1e-5 + 1e-3 * std::fabs(expected)) << "parameter " << p;
        // This check is exact: the new value must be the old float plus the stored delta. The old
        // value passed through a double, which holds every float without loss.
        EXPECT_EQ(*parameters[p], static_cast<float>(before[p]) + deltas[p]) << "parameter " << p;
    }
}

/* One epoch of online back-propagation written out step by step, each group of changes formed
   and then applied in its own pass; returns the epoch's error. */
float LiteralEpoch(ADC& adc, const float* inputs, const float* targets, float* outputs, int count) {
    const int nI = adc.numInput, nH = adc.numHidden, nO = adc.numOutput;
    // Scratch outputs of the hidden units, rewritten for each sample, with room for the 50 that
    // the comparison below uses.
    float hidden[50];
    for (int s = 0; s < count; ++s) {
        const float* x = inputs + s * nI;
        const float* t = targets + s * nO;
        float* o = outputs + s * nO;
        // The forward pass uses the weights left by the previous sample, so the order of the
        // samples affects the result.
        adc_test::LiteralForward(adc, x, hidden, o);
        // With output 0.5 and target 1 the term is 0.5 * 0.5 * 0.5 = 0.125; it is positive when
        // the output has to rise.
        for (int k = 0; k < nO; ++k) adc.errorO[k] = (1 - o[k]) * o[k] * (t[k] - o[k]);
        for (int j = 0; j < nH; ++j) {
            float sum = 0.0f;
            // The hidden errors need the output weights as they were during the forward pass, so
            // this loop must stay ahead of the pass that applies deltaHO.
            for (int k = 0; k < nO; ++k) sum += adc.weightHO[j][k] * adc.errorO[k];
            adc.errorH[j] = (1 - hidden[j]) * hidden[j] * sum;
        }
        // The factors are multiplied in a fixed order because regrouping a floating-point product
        // can change its last bit, and the results are compared bit for bit.
        for (int k = 0; k < nO; ++k)
            for (int j = 0; j < nH; ++j) adc.deltaHO[j][k] = adc.learnRate * adc.errorO[k] * hidden[j];
        // At rate 0.5 and error term 0.125 the threshold moves by -0.0625, while the weight from a
        // hidden output of 0.5 moves by +0.03125. Both raise the output.
        for (int k = 0; k < nO; ++k) adc.deltaBiasO[k] = -adc.learnRate * adc.errorO[k];
        for (int j = 0; j < nH; ++j)
            for (int i = 0; i < nI; ++i) adc.deltaIH[i][j] = adc.learnRate * adc.errorH[j] * x[i];
        for (int j = 0; j < nH; ++j) adc.deltaBiasH[j] = -adc.learnRate * adc.errorH[j];
        for (int j = 0; j < nH; ++j)
            for (int k = 0; k < nO; ++k) adc.weightHO[j][k] += adc.deltaHO[j][k];
        for (int k = 0; k < nO; ++k) adc.biasO[k] += adc.deltaBiasO[k];
        for (int i = 0; i < nI; ++i)
            for (int j = 0; j < nH; ++j) adc.weightIH[i][j] += adc.deltaIH[i][j];
        for (int j = 0; j < nH; ++j) adc.biasH[j] += adc.deltaBiasH[j];
    }
    // The error is summed from the outputs stored while learning, each produced by the weights of
    // its moment and not by those at the end of the epoch.
    float sum = 0.0f;
    for (int s = 0; s < count; ++s)
        for (int k = 0; k < nO; ++k) sum += (targets[s * nO + k] - outputs[s * nO + k]) * (targets[s * nO + k] - outputs[s * nO + k]);
    // The divisor is the number of samples alone, so errors of several outputs add up and are not
    // averaged.
    return sum / count;
}

TEST(ADCTraining, EpochsReproduceTheLiteralArithmeticBitForBit) {
    const int samples = 6, epochs = 3;
    ADC fast, literal;
    adc_test::Shape(fast, 30, 50, 50, 400);
    adc_test::Shape(literal, 30, 50, 50, 400);
    // Equal seeds give both networks the same starting weights, so any difference at the end comes
    // from the learning arithmetic.
    adc_test::RandomNetwork(fast, 21);
    adc_test::RandomNetwork(literal, 21);
    adc_test::Lcg lcg(8);
    std::vector<float> inputs(samples * 30), targets(samples * 50, 0.0f), outputs(samples * 50);
    for (float& v : inputs) v = lcg.Next(0.1f, 0.9f);
    // Gives the six samples the classes 0, 7, 14, 21, 28 and 35, one target of 1 in each row of
    // 50.
    for (int s = 0; s < samples; ++s) targets[s * 50 + (s * 7) % 50] = 1.0f;
    std::memcpy(fast.trainInputNorm, inputs.data(), inputs.size() * sizeof(float));
    std::memcpy(fast.trainTarget, targets.data(), targets.size() * sizeof(float));
    fast.numTrainSamples = samples;
    // Both networks need the same rate, but the goal and the epoch limit concern only the first,
    // because the loop below drives the literal one.
    fast.learnRate = literal.learnRate = 0.7;
    fast.mseGoal = -1.0;
    fast.epochLimit = epochs;
    Learn(fast);
    float error = 0.0f;
    for (int e = 0; e < epochs; ++e) error = LiteralEpoch(literal, inputs.data(), targets.data(), outputs.data(), samples);
    EXPECT_EQ(fast.finalMse, error);
    // Comparing bytes is stricter than comparing floats: even zeros of opposite sign would count
    // as different.
    EXPECT_EQ(std::memcmp(fast.weightIH, literal.weightIH, sizeof fast.weightIH), 0);
    EXPECT_EQ(std::memcmp(fast.weightHO, literal.weightHO, sizeof fast.weightHO), 0);
    EXPECT_EQ(std::memcmp(fast.biasH, literal.biasH, sizeof fast.biasH), 0);
    EXPECT_EQ(std::memcmp(fast.biasO, literal.biasO, sizeof fast.biasO), 0);
    EXPECT_EQ(std::memcmp(fast.deltaIH, literal.deltaIH, sizeof fast.deltaIH), 0);
    EXPECT_EQ(std::memcmp(fast.errorH, literal.errorH, sizeof fast.errorH), 0);
}

/* Four training and four validation samples of a 2-3-2 network learning fast enough to wander. */
std::unique_ptr<ADC> WanderingRun(std::uint32_t seed, int epochs, bool earlyStop) {
    // The network lives on the heap and passes to the caller, who can hold several runs or move
    // one out without copying an ADC.
    auto adc = std::make_unique<ADC>();
    adc_test::Shape(*adc, 2, 3, 2, 100);
    adc_test::RandomNetwork(*adc, seed, -2.0f, 2.0f);
    // The data come from a seed other than that of the weights, so the two do not repeat the same
    // random sequence.
    adc_test::Lcg lcg(seed * 7919u + 1u);
    for (int v = 0; v < 8; ++v) {
        adc->trainInputNorm[v] = lcg.Next(0.1f, 0.9f);
        adc->validInputNorm[v] = lcg.Next(0.1f, 0.9f);
    }
    for (int s = 0; s < 4; ++s) {
        // Classes are drawn independently of the inputs, so training and validation need not agree
        // and the validation error can rise as well as fall.
        const int trainClass = lcg.Next(0.0f, 1.0f) < 0.5f ? 0 : 1;
        const int validClass = lcg.Next(0.0f, 1.0f) < 0.5f ? 0 : 1;
        adc->trainTarget[2 * s] = trainClass == 0 ? 1.0f : 0.0f;
        adc->trainTarget[2 * s + 1] = trainClass == 1 ? 1.0f : 0.0f;
        adc->validTarget[2 * s] = validClass == 0 ? 1.0f : 0.0f;
        adc->validTarget[2 * s + 1] = validClass == 1 ? 1.0f : 0.0f;
    }
    adc->numTrainSamples = adc->numValidSamples = 4;
    adc->learnRate = 12.0;
    adc->mseGoal = -1.0;
    adc->epochLimit = epochs;
    adc->earlyStopFlag = earlyStop;
    // The scripts are tied to early stopping, so the many search runs below do not ask for them;
    // the single run that does is made inside a scratch directory.
    adc->generateMatlabMFile = earlyStop;
    Learn(*adc);
    return adc;
}

// Runs the validation samples through the current weights and returns the resulting error. It
// overwrites validOutput and validMse of the network passed in.
float ValidationError(ADC& adc) {
    adc.BPValidDataInput(adc.validInputNorm, adc.validTarget, adc.validOutput);
    return adc.validMse;
}

TEST(ADCTraining, EarlyStoppingBuffersTheWeightsOfTheLastImprovement) {
    // Find data whose validations improve after epochs 5 and 15 only, measured independently by
    // separate runs of 1, 5, 10, 15 and 20 epochs (validation never changes the weights).
    std::uint32_t seed = 0;
    std::unique_ptr<ADC> at15;
    for (std::uint32_t candidate = 1; candidate < 4000 && !at15; ++candidate) {
        // The error of the first epoch is the value the first validation has to beat, so it is
        // measured by a run of its own.
        const float first = WanderingRun(candidate, 1, false)->finalMse;
        // Every run starts again from the same seed, so the run of 15 epochs ends with the weights
        // that the run of 20 has on its way.
        auto run5 = WanderingRun(candidate, 5, false), run10 = WanderingRun(candidate, 10, false);
        auto run15 = WanderingRun(candidate, 15, false), run20 = WanderingRun(candidate, 20, false);
        const float v5 = ValidationError(*run5), v10 = ValidationError(*run10);
        const float v15 = ValidationError(*run15), v20 = ValidationError(*run20);
        // Errors of 0.6 for the first epoch and 0.5, 0.55, 0.4 and 0.45 for the validations would
        // pass. The improvement at 15 must survive the worse result at 20, and the one at 5 must
        // be replaced.
        if (v5 < first && v10 >= v5 && v15 < v5 && v20 >= v15) {
            seed = candidate;
            // Keeps the network as it was after 15 epochs as the reference; the pointer being set
            // also ends the search.
            at15 = std::move(run15);
        }
    }
    ASSERT_TRUE(at15) << "no data set with improvements at epochs 5 and 15 only";

    ScratchDir dir;
    auto full = WanderingRun(seed, 20, true);
    ASSERT_TRUE(full->bestWeightsBuffered);
    // Training leaves the weights of epoch 20 in place. The buffered ones have to be copied back
    // before they can be compared.
    full->CopyWeightFromBuffer();
    EXPECT_EQ(std::memcmp(full->weightIH, at15->weightIH, sizeof full->weightIH), 0);
    EXPECT_EQ(std::memcmp(full->weightHO, at15->weightHO, sizeof full->weightHO), 0);
    EXPECT_EQ(std::memcmp(full->biasH, at15->biasH, sizeof full->biasH), 0);
    EXPECT_EQ(std::memcmp(full->biasO, at15->biasO, sizeof full->biasO), 0);
    // The stopping line in the script must mark epoch 15, the last improvement, and not the end of
    // the run.
    EXPECT_NE(ScratchDir::read("train2.m").find("\nx=15;\n"), std::string::npos);
}

// A 2-2-2 network has 4 + 4 weights and 2 + 2 thresholds, hence twelve numbers. With epoch=0 no
// learning step can alter them.
const char kRetrainFile[] =
    "NumInput=2\nNumHidden=2\nNumOutput=2\nLearnRate=0.300000\nMSE=0.010000\nepoch=0\nEarlyStopFlag=0\n"
    "RetrainFlag=1\nMaxTrainInputNo=100\nGenerateMatlabMFile=0\n"
    "Normalize_Min=0.150000,3.000000,\nNormalize_Max=0.870000,9.500000,\n"
    "NNWeight=0.512,-1.204,0.033,2.250,1.117,-0.480,0.902,-0.377,0.250,0.100,-0.600,0.700,";

TEST(ADCTraining, RetrainingKeepsTheWeightsButRecomputesTheBounds) {
    ScratchDir dir;
    const std::string param = dir.write("p.txt", kRetrainFile);
    const std::string features = dir.write("f.txt", "1 20\n2 40\n3 60\n");
    const std::string labels = dir.write("l.txt", "0 1 0");
    ADC adc;
    // Pretends an earlier run had buffered weights; Train must clear the flag, as early stopping
    // is off and nothing is buffered this time.
    adc.bestWeightsBuffered = true;
    ASSERT_EQ(adc.Train(features.c_str(), labels.c_str(), "", "", param.c_str()), 1);
    EXPECT_FALSE(adc.bestWeightsBuffered);
    // The bounds now are the smallest and largest value of each feature column, 1 to 3 and 20 to
    // 60, while the weights come back digit for digit with their three decimals.
    EXPECT_EQ(ScratchDir::read(param),
              "NumInput=2\nNumHidden=2\nNumOutput=2\nLearnRate=0.300000\nMSE=0.010000\nepoch=0\nEarlyStopFlag=0\n"
              "RetrainFlag=1\nMaxTrainInputNo=100\nGenerateMatlabMFile=0\n"
              "Normalize_Min=1.000000,20.000000,\nNormalize_Max=3.000000,60.000000,\n"
              "NNWeight=0.512,-1.204,0.033,2.250,1.117,-0.480,0.902,-0.377,0.250,0.100,-0.600,0.700,");
}

TEST(ADCTraining, TrainReportsEachFailingStep) {
    ScratchDir dir;
    const std::string features = dir.write("f.txt", "1 2\n3 4\n");
    const std::string labels = dir.write("l.txt", "0 1");
    const std::string empty = dir.write("empty.txt", "");
    // Appends the changed line to the complete file, so the later entry for a key is the one that
    // counts. The added line break is needed because the base text ends without one.
    auto param = [&](const std::string& changes) {
        std::string text = kRetrainFile;
        return dir.write("p.txt", text + "\n" + changes);
    };
    struct Case { std::string changes, features, validFeatures; int code; };
    // The codes tell the steps apart: -1 for unusable parameters, -3 for training data, -4 for
    // validation data and 1 for success. Validation files matter only with early stopping, so
    // those cases switch it on.
    const Case cases[] = {
        {"NumInput=31", features, features, -1},
        {"NumHidden=0", features, features, -1},
        {"NumOutput=51", features, features, -1},
        {"MaxTrainInputNo=1", features, features, -1},  // hiddenOut cannot hold the hidden units
        {"MaxTrainInputNo=-1", features, features, -2},
        {"", "missing.txt", features, -3},
        {"", empty, features, -3},
        {"EarlyStopFlag=1", features, "missing.txt", -4},
        {"EarlyStopFlag=1", features, empty, -4},
        {"EarlyStopFlag=1", features, features, 1},
    };
    for (const Case& c : cases) {
        // The parameter file is written afresh for each case, because a successful Train writes
        // its results back into it.
        const std::string file = param(c.changes);
        ADC adc;
        EXPECT_EQ(adc.Train(c.features.c_str(), labels.c_str(), c.validFeatures.c_str(), labels.c_str(),
                            file.c_str()), c.code) << c.changes << " " << c.features << " " << c.validFeatures;
    }
    ADC adc;
    EXPECT_EQ(adc.Train(features.c_str(), labels.c_str(), "", "", "missing.txt"), -1);
}

TEST(ADCTraining, SeparableProblemFromRandomStartIsLearnedCompletely) {
    ScratchDir dir;
    adc_test::Lcg lcg(11);
    std::string features, labels;
    for (int s = 0; s < 20; ++s) {
        const int label = s % 2;
        // Class 0 draws both features from 0 to 4 and class 1 from 6 to 10. The gap between them
        // lets a straight line separate the classes.
        const float lo = label == 0 ? 0.0f : 6.0f, hi = label == 0 ? 4.0f : 10.0f;
        features += std::to_string(lcg.Next(lo, hi)) + " " + std::to_string(lcg.Next(lo, hi)) + "\n";
        labels += std::to_string(label) + "\n";
    }
    const std::string featureFile = dir.write("f.txt", features), labelFile = dir.write("l.txt", labels);
    const std::string param = dir.write(
        "p.txt", "NumInput=2\nNumHidden=4\nNumOutput=2\nLearnRate=0.5\nMSE=0.01\nepoch=3000\n"
                 "EarlyStopFlag=0\nRetrainFlag=0\nMaxTrainInputNo=200\nGenerateMatlabMFile=0\n");
    // Fixes the sequence of rand() so that the random start is the same on each run with the same
    // C library.
    std::srand(2024);
    ADC trainer;
    ASSERT_EQ(trainer.Train(featureFile.c_str(), labelFile.c_str(), "", "", param.c_str()), 1);
    // An error below the goal shows that training met it within the 3000 epochs allowed.
    EXPECT_LT(trainer.finalMse, 0.01f);

    // The second object knows the trained network only through the parameter file, so this also
    // checks that weights and bounds survive saving and loading.
    ADC classifier;
    ASSERT_TRUE(classifier.LoadNNWeight(param.c_str()));
    ASSERT_TRUE(classifier.AllocateMemory(200));
    ASSERT_TRUE(classifier.BatchSimu(featureFile.c_str(), labelFile.c_str()));
    // All 20 samples must be recognized; one miss would give 0.95.
    EXPECT_EQ(classifier.GetRecogRate(), 1.0f);
}

}  // namespace
