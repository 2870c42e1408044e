// The network arithmetic shared by training and classification.
#include "Network.h"

namespace cindrel {

float MapBound(float x, float lo, float hi) {
    if (!(x > lo)) return 0.1f;
    if (x >= hi) return 0.9f;
    return static_cast<float>(0.1 + 0.8 * (static_cast<double>(x) - lo) / (static_cast<double>(hi) - lo));
}

}  // namespace cindrel
