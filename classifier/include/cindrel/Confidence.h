// How sure the network is of a class, for hosts that want to refuse an answer rather than give
// a wrong one. The network's outputs are sigmoid units, each between 0 and 1; Simu answers the
// index of the largest. A vector that resembles none of the trained classes (a false detection,
// a defect of a new kind) still gets the class whose output happens to be largest, often with a
// top output well below what the trained classes reach. A reject level turns such answers into
// kRejectedClass ("unknown").
//
// The outputs scaled to sum to 1 are the network's outputs made comparable across vectors, not
// calibrated probabilities: the network was trained on one-hot targets with a squared error,
// and nothing makes its outputs the frequencies of the classes.
//
//   float outputs[50];                         // numOutput values from the forward pass
//   int cls = cindrel::ClassOrReject(outputs, adc.numOutput, 0.5f);   // -1 below 0.5
#ifndef CINDREL_CONFIDENCE_H
#define CINDREL_CONFIDENCE_H

namespace cindrel {

/* The class a rejected vector is given. */
inline constexpr int kRejectedClass = -1;

/* The class of a vector's count outputs as FindMaxNode chooses it (the lowest index of the
   largest value above 0; 0 when none is above 0), or kRejectedClass when that largest value is
   below level (also when no value is above 0 and level is above 0). A level of 0 rejects nothing. */
inline int ClassOrReject(const float* outputs, int count, float level) {
    float top = 0.0f;
    int best = 0;
    for (int k = 0; k < count; ++k) {
        if (outputs[k] > top) {
            top = outputs[k];
            best = k;
        }
    }
    return top < level ? kRejectedClass : best;
}

/* Whether a reject level can be used: a number from 0 to 1 (the range of a sigmoid output). */
inline bool RejectLevelUsable(double level) {
    return level >= 0.0 && level <= 1.0;
}

/* The count outputs scaled to sum to 1 into scaled (which may be outputs itself); outputs that
   are all 0 (or not finite in sum) give 1 / count each. */
inline void ScaleToSumOne(const float* outputs, int count, float* scaled) {
    double sum = 0.0;
    for (int k = 0; k < count; ++k) sum += outputs[k] > 0.0f ? outputs[k] : 0.0f;
    const bool usable = sum > 0.0 && sum < 1e300;
    for (int k = 0; k < count; ++k) {
        const double v = outputs[k] > 0.0f ? outputs[k] : 0.0f;
        scaled[k] = static_cast<float>(usable ? v / sum : 1.0 / count);
    }
}

} // namespace cindrel

#endif
