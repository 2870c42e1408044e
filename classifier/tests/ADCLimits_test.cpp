// The limits of cindrel/Limits.h that hosts check their input with: the array sizes
// written out here by hand, and the layer-size rule, weight count and capacity at
// their edges.
#include <gtest/gtest.h>

#include <cstddef>

#include "cindrel/Limits.h"

namespace {

static_assert(cindrel::kMaxInputs == 30 && cindrel::kMaxUnits == 50, "30 inputs, 50 hidden units and outputs");

TEST(ADCLimits, LayerSizesFromOneToTheArraySizes) {
    struct Case {
        int inputs, hidden, outputs;
        bool usable;
    };
    const Case cases[] = {{1, 1, 1, true},   {30, 50, 50, true},  {0, 5, 2, false},  {31, 5, 2, false},
                          {4, 0, 2, false},  {4, 51, 2, false},   {4, 5, 0, false},  {4, 5, 51, false},
                          {-1, 5, 2, false}, {50, 50, 50, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(cindrel::LayerSizesUsable(c.inputs, c.hidden, c.outputs), c.usable)
            << c.inputs << "-" << c.hidden << "-" << c.outputs;
    }
}

TEST(ADCLimits, WeightCountAndCapacityOfANetwork) {
    // 4-3-2: 12 input weights, 6 output weights, 3 + 2 thresholds.
    EXPECT_EQ(cindrel::WeightCount(4, 3, 2), 23u);
    EXPECT_EQ(cindrel::WeightCount(30, 50, 50), 30u * 50 + 50 * 50 + 50 + 50);
    // The largest of the feature values, the target rows and the hidden outputs.
    EXPECT_EQ(cindrel::RequiredCapacity(40, 10, 2, 5), 40u);
    EXPECT_EQ(cindrel::RequiredCapacity(40, 10, 7, 5), 70u);
    EXPECT_EQ(cindrel::RequiredCapacity(2, 1, 2, 9), 9u);
}

}  // namespace
