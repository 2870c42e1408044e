/*
 * Prepares the judging of images once and then applies it to each image. PrepareJudging checks the
 * network and verdict files and fills a JudgeSettings. Each Judge keeps a reference to those
 * settings, loads its own network, and turns feature rows into classes, a verdict and the extra
 * table cells. VerdictSummary adds up the resulting ImageJudgement values and writes them as text
 * or JSON. The extra cells must keep the order and number given by TrailingColumns.
 */
#include "Defects.h"

#include <algorithm>
#include <sstream>

#include "InspectCsvLayout.h"
#include "Messages.h"
#include "NetworkChecks.h"
#include "NetworkOutputs.h"
#include "SampleFileChecks.h"
#include "FileChecks.h"
#include "TextFiles.h"
#include "TextFormat.h"
#include "cindrel/Confidence.h"
#include "cindrel/Limits.h"

namespace {

constexpr int kConfidenceDecimals = 4;

// Quotes a text as a JSON string. Quotes and backslashes are escaped; control characters, which
// JSON forbids inside strings, become blanks.
std::string JsonText(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            quoted += ' ';
            continue;
        }
        quoted += c;
    }
    return quoted + "\"";
}

// Loads the network into a temporary ADC only to check it and to settle the class names; each
// Judge loads the file again for itself. out.networkInputs must already be filled, since its size
// is compared with the network's input count.
std::string NetworkProblem(const InspectOptions& options, JudgeSettings& out) {
    ADC network;
    const std::string& file = *options.networkFile;
    std::string problem = UnreadableFileProblem(Messages::kWhatParameterFile, file);
    if (!problem.empty()) return problem;
    if (!network.LoadNNWeight(file.c_str())) return Format(Messages::kSettingsNotFinite, {file});
    problem = LayerSizeProblem(file, network.numInput, network.numHidden, network.numOutput);
    if (!problem.empty()) return problem;
    if (!NetworkFinite(network)) return Format(Messages::kNetworkNotFinite, {file});
    if (static_cast<std::size_t>(network.numInput) != out.networkInputs.size()) {
        return Format(Messages::kNetworkInputs, {file, std::to_string(network.numInput),
                                                 std::to_string(out.networkInputs.size())});
    }
    // Class names are optional, but when given there must be exactly one per network output.
    if (!options.classNames.empty() && options.classNames.size() != static_cast<std::size_t>(network.numOutput)) {
        return Format(Messages::kClassNamesCount, {std::to_string(options.classNames.size()),
                                                   std::to_string(network.numOutput)});
    }
    out.classNames = options.classNames;
    // Given names already match the output count, so this adds nothing to them; without names,
    // three outputs become "0", "1" and "2".
    for (int k = static_cast<int>(out.classNames.size()); k < network.numOutput; ++k) out.classNames.push_back(std::to_string(k));
    return "";
}

}  // namespace

std::vector<std::string> JudgeSettings::TrailingColumns() const {
    std::vector<std::string> columns;
    // JudgeImage appends its cells in this same order, class and confidence before the verdict, so
    // a change here must be made there too.
    if (classify) columns.insert(columns.end(), {InspectCsvLayout::kClassColumn, InspectCsvLayout::kConfidenceColumn});
    if (judge) columns.insert(columns.end(), {InspectCsvLayout::kVerdictColumn, InspectCsvLayout::kDecidedByColumn});
    return columns;
}

// Expects a fresh out, because networkInputs is appended to. The network comes before the verdict
// file since parsing the rules needs the class names it settles.
std::string PrepareJudging(const InspectOptions& options, const std::vector<std::string>& features, JudgeSettings& out) {
    out.features = features;
    for (std::size_t f = 0; f < features.size(); ++f) {
        // Box features stay available to the rules but are not fed to the network. If the second
        // of three features is a box feature, networkInputs is {0, 2}.
        if (!InspectCsvLayout::IsBoxFeature(features[f])) out.networkInputs.push_back(f);
    }
    out.networkFile = options.networkFile;
    out.rejectLevel = options.rejectLevel.value_or(0.0f);
    out.classify = options.networkFile.has_value();
    if (out.classify) {
        const std::string problem = NetworkProblem(options, out);
        if (!problem.empty()) return problem;
    }
    out.judge = options.verdictFile.has_value();
    if (!out.judge) return "";
    const std::string& file = *options.verdictFile;
    std::string problem = UnreadableFileProblem(Messages::kWhatVerdictFile, file);
    if (!problem.empty()) return problem;
    std::string text;
    if (!ReadWholeFile(file, text)) return Format(Messages::kFileProblem, {Messages::kWhatVerdictFile, file, "cannot be read"});
    // problem is empty here, as Parse requires. Without a network classNames is empty too, so a
    // class term is reported as an error.
    out.rules = Verdict::Parse(text, features, out.classNames, problem);
    return problem.empty() ? "" : Format(Messages::kVerdictProblem, {file, problem});
}

// Only a reference to settings is kept, so they must outlive the Judge. Without classification
// network_ stays null, which JudgeImage takes as the sign to skip the network.
Judge::Judge(const JudgeSettings& settings) : settings_(settings) {
    if (!settings.classify) return;
    network_ = std::make_unique<ADC>();
    // The layer sizes used for the allocation below come from this file, so loading has to come
    // first.
    network_->LoadNNWeight(settings.networkFile->c_str());
    // The forward pass keeps its hidden outputs in the data arrays: room for one vector.
    network_->AllocateMemory(static_cast<unsigned>(
        cindrel::RequiredCapacity(static_cast<std::size_t>(network_->numInput), 1, network_->numOutput, network_->numHidden)));
}

ImageJudgement Judge::JudgeImage(const std::vector<std::vector<float>>& rows, const std::vector<std::size_t>& pieces) {
    ImageJudgement out;
    std::vector<std::string> confidence;
    for (const std::vector<float>& row : rows) {
        if (!network_) {
            // An empty name keeps classes at one entry per row, so it can be indexed by row below;
            // VerdictSummary::Add does not count empty names.
            out.classes.emplace_back();
            continue;
        }
        std::vector<float> inputs;
        // Picks the inputs in list order: with networkInputs {0, 2} the network gets row[0] and
        // row[2].
        for (std::size_t f : settings_.networkInputs) inputs.push_back(row[f]);
        const std::vector<float> outputs = NetworkOutputs(*network_, inputs.data());
        const int k = cindrel::ClassOrReject(outputs.data(), network_->numOutput, settings_.rejectLevel);
        out.classes.push_back(k == cindrel::kRejectedClass ? Messages::kUnknownClass : settings_.classNames[k]);
        // The largest output is shown even when the defect was rejected, so the table still tells
        // how close it came.
        confidence.push_back(FixedText(*std::max_element(outputs.begin(), outputs.end()), kConfidenceDecimals));
    }
    if (settings_.judge) {
        std::vector<Verdict::DefectView> views;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // i is captured by value because each view needs its own row; rows is captured by
            // reference, which holds since the views are used only within this call.
            views.push_back({out.classes[i], [&rows, i](std::size_t f) { return static_cast<double>(rows[i][f]); }});
        }
        // Runs for an image without rows too, so such an image also gets a verdict.
        const Verdict::Decision decision = Verdict::Decide(settings_.rules, settings_.features, views);
        out.ng = decision.ng;
        out.decidedBy = Verdict::DecidedBy(decision);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        RowExtras extras;
        // A row without an entry in pieces counts as one piece.
        extras.pieces = i < pieces.size() ? pieces[i] : 1;
        // confidence has an entry per row only when a network ran, which is the same condition as
        // classify.
        if (settings_.classify) extras.trailing.insert(extras.trailing.end(), {out.classes[i], confidence[i]});
        if (settings_.judge) extras.trailing.insert(extras.trailing.end(), {Verdict::VerdictText(out.ng), out.decidedBy});
        out.rows.push_back(std::move(extras));
    }
    // An image without defects has no class or confidence, but its two cells must be there to keep
    // the verdict under its own column.
    if (settings_.classify) out.emptyTrailing.insert(out.emptyTrailing.end(), {"", ""});
    if (settings_.judge) out.emptyTrailing.insert(out.emptyTrailing.end(), {Verdict::VerdictText(out.ng), out.decidedBy});
    return out;
}

void VerdictSummary::Add(const ImageJudgement& judgement) {
    ++images_;
    // Each judged image raises exactly one of the two counters, so ok_ and ng_ add up to images_.
    ++(judgement.ng ? ng_ : ok_);
    ++rules_[judgement.decidedBy];
    defects_ += judgement.classes.size();
    for (const std::string& name : judgement.classes) {
        if (!name.empty()) ++classes_[name];
    }
}

std::string VerdictSummary::Text() const {
    std::ostringstream out;
    // images_ holds judged images only, so failed ones are added for the total: 118 judged and 2
    // failed read as "120 images".
    out << "summary: " << images_ + failed_ << " images, " << ok_ << " OK, " << ng_ << " NG";
    if (failed_ > 0) out << ", " << failed_ << " not analysed";
    out << "; " << defects_ << " defects";
    if (!classes_.empty()) {
        out << " (";
        bool first = true;
        // The map is sorted by name, so the order does not depend on which class was met first.
        for (const auto& [name, count] : classes_) {
            out << (first ? "" : ", ") << name << " " << count;
            first = false;
        }
        out << ")";
    }
    return out.str();
}

std::string VerdictSummary::Json() const {
    std::ostringstream out;
    out << "{\n  \"images\": " << images_ + failed_ << ",\n  \"ok\": " << ok_ << ",\n  \"ng\": " << ng_
        << ",\n  \"not_analysed\": " << failed_ << ",\n  \"defects\": " << defects_ << ",\n  \"classes\": {";
    bool first = true;
    for (const auto& [name, count] : classes_) {
        out << (first ? "" : ",") << "\n    " << JsonText(name) << ": " << count;
        first = false;
    }
    // An empty map closes on the same line as "{}"; otherwise the brace goes on a line of its own.
    out << (classes_.empty() ? "" : "\n  ") << "},\n  \"decided_by\": {";
    first = true;
    for (const auto& [rule, count] : rules_) {
        out << (first ? "" : ",") << "\n    " << JsonText(rule) << ": " << count;
        first = false;
    }
    out << (rules_.empty() ? "" : "\n  ") << "}\n}\n";
    return out.str();
}
