// ADC: a three-layer back-propagation network of sigmoid units.
//
// The whole network lives in fixed arrays inside the object (50 units per
// layer, 30 normalisation bounds); sample data live in eleven heap arrays of
// `capacity` floats that AllocateMemory reserves. Configuration, bounds and
// weights are kept in one text parameter file (key=value lines).
//
// Calling orders:
//   training:       ADC adc; adc.Train(trainFeat, trainLab, validFeat, validLab, paramFile);
//   classification: ADC adc; adc.LoadNNWeight(paramFile); adc.AllocateMemory(n);
//                   adc.Simu(vector) or adc.BatchSimu(featFile[, labelFile]); adc.GetRecogRate();
//
// No method throws, logs or prints; failures are reported only by results.
// One object serves one thread at a time.
#ifndef CINDREL_ADC_H
#define CINDREL_ADC_H

#include <cstdint>

#if defined(_WIN32) || defined(__CYGWIN__)
#  if defined(CINDREL_BUILDING)
#    define CINDREL_API __declspec(dllexport)
#  else
#    define CINDREL_API __declspec(dllimport)
#  endif
#else
#  define CINDREL_API __attribute__((visibility("default")))
#endif

class CINDREL_API ADC {
public:
    /* Creates an object with no data arrays, capacity 0 and recognition rate 0. */
    ADC();
    /* Frees the data arrays. */
    ~ADC();
    ADC(const ADC&) = delete;
    ADC& operator=(const ADC&) = delete;

    /* Draws random weights and thresholds in [0, 1] from the process-wide rand(). */
    void InitNNWeight();
    /* Writes the parameter file whole or not at all (see the README: links are followed, anything but a
       regular file is never replaced); false when it could not be written (the old file then stays). */
    bool SaveNNWeight(const char* parameterFile);
    /* Reads training features and labels into trainInput / trainTarget. */
    bool ReadTrainingData(const char* featureFile, const char* labelFile);
    /* Runs the epoch loop of online back-propagation over numTrainSamples rows. */
    void BPLearning(const float* inputs, const float* targets, float* outputs);
    /* Reads validation features and labels into validInput / validTarget. */
    bool ReadValidationData(const char* featureFile, const char* labelFile);
    /* Reads features and labels to classify; returns the number of samples, 0 on failure. */
    int ReadSimuData(const char* featureFile, const char* labelFile);
    /* Reads features to classify; returns the number of samples, 0 on failure. */
    int ReadSimuData(const char* featureFile);
    /* Classifies one raw feature vector; returns the class index (-1 when no usable network). */
    int Simu(const float* features);
    /* Index of the largest of numOutput values (lowest index on ties, 0 when none exceeds 0). */
    int FindMaxNode(const float* values);
    /* The largest of numOutput values, at least 0. */
    float FindMax(const float* values);
    /* Derives the per-input bounds from count samples and maps them into destination. */
    void NormalizeTrainData(const float* inputs, int count, float* destination);
    /* Maps count samples into destination with the stored bounds. */
    void NormalizeValidData(const float* inputs, int count, float* destination);
    /* Forward pass over numValidSamples rows; sets validMse. */
    void BPValidDataInput(const float* inputs, const float* targets, float* outputs);
    /* Classifies a labelled feature file into "result.txt" (written whole or not at all) and measures recogRate. */
    bool BatchSimu(const char* featureFile, const char* labelFile);
    /* Classifies a feature file into "result.txt". */
    bool BatchSimu(const char* featureFile);
    /* Whole training run; returns 1 when the trained network was written back, or -1 (parameter file: not
       readable, a learning rate or error goal that is not finite, a network or input bounds that training made
       non-finite, or a write-back that failed; the old file then stays as it was), -2 (memory), -3 (training data),
       -4 (validation data). */
    int Train(const char* trainFeatureFile, const char* trainLabelFile,
              const char* validFeatureFile, const char* validLabelFile,
              const char* parameterFile);
    /* Reads a parameter file; false when it cannot be read, or (changing nothing) when its LearnRate or
       MSE is not a finite number. */
    bool LoadNNWeight(const char* parameterFile);
    /* Parses one comma-separated list ("NNWeight", "Normalize_Min", "Normalize_Max"); returns -9999. */
    float NNParameterLUT(const char* key, const char* values);
    /* Replaces the eleven data arrays by arrays of capacity floats; false when they cannot be allocated. */
    bool AllocateMemory(unsigned int capacity);
    /* Copies the used block of weights and thresholds into the best-weight buffer. */
    void CopyWeightToBuffer();
    /* Restores the used block of weights and thresholds from the best-weight buffer. */
    void CopyWeightFromBuffer();
    /* Recognition rate of the last labelled BatchSimu, 0 to 1. */
    float GetRecogRate();

    // Fields, in their fixed declaration order.
    std::int32_t numInput;
    std::int32_t numHidden;
    std::int32_t numOutput;
    double learnRate;
    double mseGoal;
    std::int32_t epochLimit;
    bool earlyStopFlag;
    bool retrainFlag;
    std::int32_t maxTrainInputNo;
    float weightIH[50][50];
    float weightHO[50][50];
    float deltaIH[50][50];
    float deltaHO[50][50];
    float biasH[50];
    float biasO[50];
    float deltaBiasH[50];
    float deltaBiasO[50];
    std::int32_t trainedValueCount;
    std::int32_t epochsRun;
    float finalMse;
    std::uint32_t epochIndex;
    std::int32_t numTrainSamples;
    std::int32_t numValidSamples;
    float* trainInput;
    float* hiddenOut;
    float* trainOutput;
    float* validOutput;
    float* validInput;
    float* validTarget;
    float* simuInput;
    float* simuTarget;
    float* trainTarget;
    float* trainInputNorm;
    float* validInputNorm;
    float errorH[50];
    float errorO[50];
    float trainMse;
    float validMse;
    float bestValidMse;
    float bestWeightIH[50][50];
    float bestWeightHO[50][50];
    float bestBiasH[50];
    float bestBiasO[50];
    float normalizeMax[30];
    float normalizeMin[30];
    bool bestWeightsBuffered;
    std::int32_t capacity;
    float recogRate;
    bool generateMatlabMFile;
};

#endif
