// vellumor-make-samples: writes the synthetic sample images, their image lists
// and the ground truth that the demo inspects and learns from.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ImageFileIO.h"

#include "ArgumentParser.h"
#include "FileChecks.h"
#include "Messages.h"
#include "PatternImage.h"
#include "WebImage.h"
#include "RunHost.h"
#include "TextFormat.h"

namespace {

// Turns command-line options into files under one output folder, in one of two modes: a single
// long web image with its truth file, or numbered sample images for two panel types with their
// lists and a joint truth file. ParseOptions checks the values and fills Options, which
// MakeSamples then reads to choose the mode. The sample images draw on one random generator passed
// along by reference, so the order of the calls decides what each image looks like. Optional
// reference images follow the samples and use a separate generator. The first file problem ends
// the run with 1 and leaves the files already written in place.
constexpr char kProgram[] = "vellumor-make-samples";
/* Second seed of the reference images' generator. */
constexpr unsigned long kReferenceStream = 2;

// The name serves as subfolder, as file name prefix and as part of the list's name, so it must be
// unique and valid in a path.
struct Panel {
    const char* name;
    PanelSpec spec;
};

/* The two panel types: a square grid compared along X with a whole pitch, and a grid of
   flat cells compared along Y with a fractional pitch. */
const Panel kPanels[] = {
    {"x16", {192, 144, 16.0, 16.0, 10.0, 10.0, 3.0, 3.0, 50.0, 150.0, 1.0, 2.5, ScanAxis::X}},
    {"y12.5", {192, 144, 16.0, 12.5, 10.0, 7.0, 3.0, 2.0, 50.0, 150.0, 1.4, 2.5, ScanAxis::Y}},
};

/* Most defects one image can hold: one of each class. */
constexpr long kMaxDefects = kDefectClassCount;

// The initial values are the defaults for options left out. webLines doubles as the mode switch: 0
// means sample images, anything above means a web.
struct Options {
    bool help = false;
    std::string outDir;
    long count = 100;
    long defects = 1;          // at most this many defects per image
    long seed = 2024;
    std::string extension = ".png";
    long references = 0;  // defect-free images per panel
    long long webLines = 0;  // with --web: the web's lines (and no sample images)
    long webWidth = 16384;
};

// Throws UsageError at the first bad or missing option. An absent option leaves its field at the
// default, and a number that does not parse within its bounds is refused rather than clamped.
Options ParseOptions(int argc, const char* const* argv) {
    ArgumentParser parser({{"help", false}, {"out", true}, {"count", true}, {"seed", true}, {"format", true},
                           {"defects", true}, {"references", true},
                           {"web", true}, {"width", true}});
    parser.Parse(argc, argv);
    Options options;
    options.help = parser.Has("help");
    // Returns before the check for --out, so help can be asked for on its own.
    if (options.help) return options;
    if (!parser.Positionals().empty()) {
        throw UsageError(Format(Messages::kTooManyArguments, {parser.Positionals().front()}));
    }
    if (!parser.Value("out")) throw UsageError(Format(Messages::kMissingArgument, {"--out DIR"}));
    options.outDir = *parser.Value("out");
    if (auto text = parser.Value("count")) {
        auto value = ParseWholeNumber(*text, 1, 2500);
        if (!value) throw UsageError(Format(Messages::kBadNumber, {"--count", "a whole number 1..2500", *text}));
        options.count = *value;
    }
    if (auto text = parser.Value("defects")) {
        // The upper bound keeps DefectsOf from asking for more distinct classes than there are.
        auto value = ParseWholeNumber(*text, 1, kMaxDefects);
        if (!value) {
            throw UsageError(Format(Messages::kBadNumber,
                                    {"--defects", "a whole number 1.." + std::to_string(kMaxDefects), *text}));
        }
        options.defects = *value;
    }
    if (auto text = parser.Value("seed")) {
        auto value = ParseWholeNumber(*text, 0, 4294967295L);
        if (!value) throw UsageError(Format(Messages::kBadNumber, {"--seed", "a whole number", *text}));
        options.seed = *value;
    }
    if (auto text = parser.Value("format")) {
        if (*text != "png" && *text != "bmp") {
            throw UsageError(Format(Messages::kBadNumber, {"--format", "png or bmp", *text}));
        }
        // The extension becomes part of the file name, and WriteImage is given nothing else that
        // tells the format.
        options.extension = "." + *text;
    }
    if (auto text = parser.Value("references")) {
        auto value = ParseWholeNumber(*text, 0, 2500);
        if (!value) throw UsageError(Format(Messages::kBadNumber, {"--references", "a whole number 0..2500", *text}));
        options.references = *value;
    }
    // Must be handled before --width, whose check reads webLines. The order on the command line
    // does not matter, because Parse has already taken in all the arguments.
    if (auto text = parser.Value("web")) {
        auto value = ParseWholeNumber(*text, 1, 4294967295L);
        if (!value) throw UsageError(Format(Messages::kBadNumber, {"--web", "a whole number of lines 1..4294967295", *text}));
        options.webLines = *value;
    }
    if (auto text = parser.Value("width")) {
        auto value = ParseWholeNumber(*text, 1, 1L << 20);
        // Since --web accepts no less than 1, webLines is 0 here only when --web was not given,
        // and a width alone is then an error instead of being ignored.
        if (!value || options.webLines == 0) {
            throw UsageError(Format(Messages::kBadNumber, {"--width", "a whole number 1..1048576 with --web", *text}));
        }
        options.webWidth = *value;
    }
    return options;
}

/* Writes DIR/web.tif and DIR/web-truth.txt. */
int MakeWeb(const Options& options) {
    namespace fs = std::filesystem;
    const fs::path out(options.outDir);
    std::vector<WebDefect> truth;
    std::string problem;
    const std::string image = (out / "web.tif").string();
    // Both casts keep the value, as ParseOptions limits the width to 1048576 and the seed to 32
    // bits. The defects arrive in truth, which is used only after success.
    if (!WriteWeb(image, static_cast<int>(options.webWidth), options.webLines, static_cast<std::uint32_t>(options.seed),
                  truth, problem)) {
        std::cerr << Format(Messages::kErrorPrefix, {kProgram, Format(Messages::kFileProblem, {Messages::kWhatImage, image, problem})}) << '\n';
        return 1;
    }
    const std::string truthPath = (out / "web-truth.txt").string();
    std::ofstream file(truthPath);
    // The classic locale writes plain digits; another global locale could group them, turning
    // 16384 into 16,384.
    file.imbue(std::locale::classic());
    file << "# class box_x box_y box_width box_height (one line per defect; classes as in truth.txt)\n";
    for (const WebDefect& d : truth) file << static_cast<int>(d.kind) << ' ' << d.x << ' ' << d.y << ' ' << d.width << ' ' << d.height << '\n';
    // One check covers the whole file: a failed open or write leaves the stream in a failed state,
    // and the flush brings out errors still held back by buffering.
    if (!file.flush()) {
        std::cerr << Format(Messages::kErrorPrefix, {kProgram, Format(Messages::kFileProblem, {Messages::kWhatTruth, truthPath, Messages::kCannotWrite})}) << '\n';
        return 1;
    }
    std::cout << Format(Messages::kWebWritten, {std::to_string(options.webWidth), std::to_string(options.webLines),
                                                std::to_string(truth.size()), image, truthPath})
              << '\n';
    return 0;
}

// Gives a path relative to the folder of the list, with the number padded to three digits: x16, 7
// and .png give x16/x16-007.png. Numbers from 1000 on simply take four digits.
std::string ImageName(const char* panel, long index, const std::string& extension) {
    std::ostringstream name;
    name << panel << '/' << panel << '-' << std::setw(3) << std::setfill('0') << index << extension;
    return name.str();
}

/* The classes of image number index: its first defect's class takes turns, so that every class
   is as frequent as the others; with room for more, 1 to maxDefects defects of distinct classes. */
std::vector<DefectClass> DefectsOf(long index, long maxDefects, std::mt19937& random) {
    // Image 0 starts with class 0, image 1 with class 1, and image kDefectClassCount with class 0
    // again.
    std::vector<DefectClass> classes = {static_cast<DefectClass>(index % kDefectClassCount)};
    if (maxDefects == 1) return classes;  // no draw: the one-defect images stay as they were
    // The results of this distribution and of std::shuffle are not fixed by the C++ standard, so
    // the same seed can give other images with another standard library.
    const long count = std::uniform_int_distribution<long>(1, maxDefects)(random);
    std::vector<DefectClass> others;
    for (int c = 0; c < kDefectClassCount; ++c) {
        if (static_cast<DefectClass>(c) != classes.front()) others.push_back(static_cast<DefectClass>(c));
    }
    std::shuffle(others.begin(), others.end(), random);
    // The first class is already in place, so a count of 3 takes two of the shuffled others, and a
    // count of 1 takes none. The range stays inside others, which holds kDefectClassCount - 1
    // entries, because count never exceeds kDefectClassCount.
    classes.insert(classes.end(), others.begin(), others.begin() + (count - 1));
    return classes;
}

/* Prints "PROGRAM: error: WHAT "PATH" PROBLEM". */
void PrintFileProblem(const std::string& what, const std::string& path, const std::string& problem) {
    std::cerr << Format(Messages::kErrorPrefix, {kProgram, Format(Messages::kFileProblem, {what, path, problem})}) << '\n';
}

/* Writes the defect-free reference images of every panel into DIR/references: PANEL/PANEL-ref-NNN
   and the list PANEL.txt. They come from a generator of their own, so the defect images stay
   the same with or without them. */
bool WriteReferences(const Options& options, const std::filesystem::path& out) {
    std::seed_seq streams{static_cast<unsigned long>(options.seed), kReferenceStream};
    std::mt19937 random(streams);
    const std::filesystem::path folder = out / "references";
    // The generator is not restarted between panels, so the second panel goes on from the state
    // the first one left.
    for (const Panel& panel : kPanels) {
        const std::string problem = OutputDirectoryProblem((folder / panel.name).string());
        if (!problem.empty()) {
            PrintFileProblem(Messages::kWhatSaveDir, (folder / panel.name).string(), problem);
            return false;
        }
        // The suffix is appended as text because y12.5 contains a dot: replace_extension would
        // take .5 for the extension and produce y12.txt.
        const std::filesystem::path listPath = folder / (std::string(panel.name) + ".txt");
        std::ofstream list(listPath);
        for (long i = 0; i < options.references; ++i) {
            // The tag travels in the extension argument and so lands after the number, as in
            // x16/x16-000-ref.png.
            const std::string name = ImageName(panel.name, i, "-ref" + options.extension);
            if (!WriteImage((folder / name).string(), MakeReference(panel.spec, random))) {
                PrintFileProblem(Messages::kWhatImage, (folder / name).string(), Messages::kCannotWrite);
                return false;
            }
            list << name << '\n';
        }
        if (!list.flush()) {
            PrintFileProblem(Messages::kWhatList, listPath.string(), Messages::kCannotWrite);
            return false;
        }
    }
    std::cout << Format(Messages::kReferencesWritten, {std::to_string(options.references), folder.string()}) << '\n';
    return true;
}

// Returns the exit code, 0 or 1, having printed any file problem itself. The output folder is
// checked before the modes part, so MakeWeb relies on that check too.
int MakeSamples(const Options& options) {
    namespace fs = std::filesystem;
    const std::string outProblem = OutputDirectoryProblem(options.outDir);
    if (!outProblem.empty()) {
        PrintFileProblem(Messages::kWhatSaveDir, options.outDir, outProblem);
        return 1;
    }
    // Leaves before truth.txt is opened; of the other options, a web uses only the width, the seed
    // and the output folder.
    if (options.webLines > 0) return MakeWeb(options);
    std::mt19937 random(static_cast<std::mt19937::result_type>(options.seed));
    const fs::path out(options.outDir);
    std::ofstream truth(out / "truth.txt");
    truth.imbue(std::locale::classic());
    truth << "# image class box_x box_y box_width box_height (one line per defect)\n# classes:";
    // Puts the number and name of each class in the header, so the bare class numbers below can be
    // read without the program.
    for (int c = 0; c < kDefectClassCount; ++c) truth << ' ' << c << ' ' << DefectClassName(static_cast<DefectClass>(c));
    truth << '\n';
    std::vector<std::string> lists;
    // Both totals run over all panels: --count 100 with two panels ends at 200 images.
    long written = 0;
    long defects = 0;
    for (const Panel& panel : kPanels) {
        const std::string problem = OutputDirectoryProblem((out / panel.name).string());
        if (!problem.empty()) {
            PrintFileProblem(Messages::kWhatSaveDir, (out / panel.name).string(), problem);
            return 1;
        }
        const std::string listName = std::string("images-") + panel.name + ".txt";
        std::ofstream list(out / listName);
        for (long i = 0; i < options.count; ++i) {
            // DefectsOf finishes its draws before MakeSample starts, as arguments are evaluated
            // before the call. An extra draw anywhere in this loop would change the images that
            // follow.
            const SampleImage sample = MakeSample(panel.spec, DefectsOf(i, options.defects, random), random);
            const std::string name = ImageName(panel.name, i, options.extension);
            if (!WriteImage((out / name).string(), sample.pixels)) {
                PrintFileProblem(Messages::kWhatImage, (out / name).string(), Messages::kCannotWrite);
                return 1;
            }
            list << name << '\n';
            // An image with several defects repeats its name, one line for each. The boxes come
            // from the finished sample, not from the classes requested.
            for (const Defect& defect : sample.defects) {
                truth << name << ' ' << static_cast<int>(defect.kind) << ' ' << defect.box.x << ' ' << defect.box.y
                      << ' ' << defect.box.width << ' ' << defect.box.height << '\n';
                ++defects;
            }
            ++written;
        }
        lists.push_back((out / listName).string());
    }
    if (options.references > 0 && !WriteReferences(options, out)) return 1;
    if (!truth) {
        PrintFileProblem(Messages::kWhatTruth, (out / "truth.txt").string(), Messages::kCannotWrite);
        return 1;
    }
    // lists[0] and lists[1] need at least two entries in kPanels; a third panel would be written
    // but not named in this message.
    std::cout << Format(Messages::kSamplesWritten, {std::to_string(written), std::to_string(defects), options.outDir,
                                                    lists[0] + ", " + lists[1], (out / "truth.txt").string()})
              << '\n';
    return 0;
}

}  // namespace

// The two callbacks report trouble differently: ParseOptions throws UsageError, while MakeSamples
// prints file problems and returns 1.
int main(int argc, char** argv) {
    return RunHost(argc, argv, kProgram, Messages::kMakeSamplesUsage, ParseOptions, MakeSamples);
}
