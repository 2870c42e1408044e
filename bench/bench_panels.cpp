// Writes the images of the host benchmark: COUNT BMP files of SIDE x SIDE pixels
// of the benchmark pattern into DIR, the list naming them (DIR/list.txt) and the
// feature list and rule files (DIR/features.txt, DIR/rule.txt).
//
//   vellumor_bench_panels DIR COUNT SIDE
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "InspectionImage.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: vellumor_bench_panels DIR COUNT SIDE\n");
        return 2;
    }
    const std::string directory = argv[1];
    const int count = std::atoi(argv[2]);
    const int side = std::atoi(argv[3]);
    if (count < 1 || side < 64) {
        std::fprintf(stderr, "vellumor_bench_panels: COUNT must be at least 1 and SIDE at least 64\n");
        return 2;
    }
    bench::GreyImage image = bench::MakeInspectionImage(side, side);
    const cv::Mat view(image.height, image.width, CV_8UC1, image.pixels.data());
    std::ofstream list(directory + "/list.txt");
    for (int i = 0; i < count; ++i) {
        const std::string name = "panel-" + std::to_string(i) + ".bmp";
        // One pixel differs from image to image, so that no reading can stand in for another.
        image.pixels[static_cast<std::size_t>(i) % image.pixels.size()] ^= 1;
        if (!cv::imwrite(directory + "/" + name, view)) {
            std::fprintf(stderr, "vellumor_bench_panels: cannot write %s/%s\n", directory.c_str(), name.c_str());
            return 1;
        }
        list << name << '\n';
    }
    std::string features, rule;
    list.close();
    if (!list || !bench::WriteAnalysisConfig(directory, features, rule)) {
        std::fprintf(stderr, "vellumor_bench_panels: cannot write the list or configuration into %s\n",
                     directory.c_str());
        return 1;
    }
    return 0;
}
