// A minimal host of the installed cindrel: load nothing, reserve arrays, read the rate.
#include <cindrel/ADC.h>

#include <cstdio>

int main() {
    ADC adc;
    if (!adc.AllocateMemory(16)) return 1;
    std::printf("recognition rate %.1f\n", adc.GetRecogRate());
    return adc.GetRecogRate() == 0.0f ? 0 : 1;
}
