#include "StreamInspect.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "InspectConfig.h"
#include "InspectCsvLayout.h"
#include "LineSources.h"
#include "Messages.h"
#include "ResultTable.h"
#include "TextFormat.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/BlobStream.h"

namespace {

/* Pixels read and pushed at a time. */
constexpr long kPushPixels = 1L << 22;

/* A row of the per-blob layout: the image, the blob number, the features (empty fields without
   values), the threshold and an empty warning (a fixed threshold, and no blob known whole before the
   end of the stream). */
std::vector<std::string> BlobRow(const std::vector<std::string>& features, const std::string& image,
                                 std::size_t number, const std::vector<float>* values, int threshold) {
    std::vector<std::string> row = {image, std::to_string(number)};
    for (std::size_t f = 0; f < features.size(); ++f) row.push_back(values ? FeatureText(features[f], (*values)[f]) : "");
    row.push_back(std::to_string(threshold));
    row.push_back("");
    return row;
}

/* Prints the rows of the blobs the last call finished, numbered on from number; false when
   standard output cannot take them. */
bool PrintFinished(const BlobStream& stream, int finished, const std::vector<std::string>& features,
                   const std::string& name, int threshold, std::size_t& number) {
    std::vector<float> values(features.size());
    for (int b = 0; b < finished; ++b) {
        for (std::size_t f = 0; f < features.size(); ++f) values[f] = stream.FinishedFeatureValue(b, features[f].c_str());
        std::cout << InspectCsvLayout::Line(BlobRow(features, name, ++number, &values, threshold));
    }
    std::cout.flush();
    return static_cast<bool>(std::cout);
}

}  // namespace

int InspectStream(const InspectOptions& options, void (*printError)(const std::string&)) {
    std::string problem;
    const std::vector<std::string> features = ReadFeatureList(options.featureFile, problem);
    if (problem.empty()) problem = RuleFileProblem(options.ruleFile);
    const std::string name = options.rawWidth ? Messages::kStandardInput : options.images.front();
    std::unique_ptr<LineSource> source;
    if (problem.empty()) {
        if (options.rawWidth) {
            source = OpenRawLines(stdin, *options.rawWidth);
        } else {
            source = OpenImageLines(name, problem);
            if (!source) problem = Format(Messages::kStreamUnreadable, {name, problem});
        }
    }
    if (!problem.empty()) {
        printError(problem);
        return 1;
    }
    // A calibration file's region or mask would leave pixels out that a stream inspects.
    if (options.region || options.maskFile) {
        printError(Format(Messages::kStreamArea, {options.configFile.value_or("")}));
        return 1;
    }
    BlobAnalysis analysis;
    analysis.SelectFeature(options.featureFile.c_str());
    analysis.Select(options.ruleFile.c_str());
    BlobStream stream(analysis);
    const auto threshold = static_cast<unsigned char>(options.fixedThreshold.value_or(0));
    int code = options.compare ? stream.Begin(source->Width(), ComparisonOf(options), threshold)
                               : stream.BeginWithoutComparison(source->Width(), threshold);
    if (code < 0) {
        printError(Format(Messages::kStreamRefused, {name, BlobStream::Describe(code)}));
        return 1;
    }
    std::cout << SettingsRecord(options)
              << InspectCsvLayout::Line(InspectCsvLayout::Header(
                     RowLayout::PerBlob, features, {InspectCsvLayout::kThresholdColumn, InspectCsvLayout::kWarningColumn}));
    const long lines = std::max(1L, kPushPixels / source->Width());
    std::vector<unsigned char> buffer(static_cast<std::size_t>(lines) * source->Width());
    std::size_t number = 0;
    bool written = true;
    for (;;) {
        const long got = source->Read(buffer.data(), lines, problem);
        if (got <= 0) break;
        code = stream.Push(buffer.data(), static_cast<int>(got));
        if (code < 0) break;
        written = PrintFinished(stream, code, features, name, threshold, number);
        if (!written) break;
    }
    if (problem.empty() && code >= 0 && written) {
        code = stream.End();
        if (code >= 0) written = PrintFinished(stream, code, features, name, threshold, number);
        if (code >= 0 && number == 0) {
            std::cout << InspectCsvLayout::Line(BlobRow(features, name, 0, nullptr, threshold));
            std::cout.flush();
            written = static_cast<bool>(std::cout);
        }
    }
    if (!problem.empty()) {
        printError(Format(Messages::kStreamUnreadable, {name, problem}));
        return 1;
    }
    if (code < 0) {
        printError(Format(Messages::kStreamRefused, {name, BlobStream::Describe(code)}));
        return 1;
    }
    return written ? 0 : 1;  // the host names standard output when it could not be written
}
