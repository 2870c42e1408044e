// A minimal host of the installed vellumor: analyse a small memory image.
#include <vellumor/BlobAnalysis.h>

#include <cstdio>
#include <vector>

int main() {
    BlobAnalysis analysis;
    std::vector<unsigned char> pixels(32 * 24, 0);
    for (int y = 4; y < 8; ++y)
        for (int x = 4; x < 10; ++x) pixels[y * 32 + x] = 200;
    analysis.OnlyBlobAnalysis(pixels.data(), 32, 24, 0, 128);
    std::printf("threshold %d\n", analysis.threshold);
    return analysis.threshold == 128 ? 0 : 1;
}
