// Verdict file: the parser either gives rules or names the problem, never both; a problem names
// a line of the text (or says it holds no rule); the rules come in file order, each written as
// one line without its comment, and those lines parse again into rules of the same verdicts; a
// decision over a few defects names one of the rules or none, and the same one every time.
#include <sstream>
#include <string>
#include <vector>

#include "HarnessSupport.h"
#include "Harnesses.h"
#include "Verdict.h"

namespace fuzzing {

namespace {

const std::vector<std::string> kFeatures = {"M_AREA", "M_FERET_MAX_DIAMETER", "SIGNED_CONTRAST"};
const std::vector<std::string> kClasses = {"particle", "scratch", "stain", "missing-cell"};

std::size_t LineCount(const std::string& text) {
    std::size_t lines = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

/* A few defects with values around the thresholds a rule is likely to name. */
std::vector<Verdict::DefectView> SomeDefects() {
    std::vector<Verdict::DefectView> defects;
    static const double values[][3] = {{0, 0, 0}, {20, 20, -20}, {21, 50, 30}, {1e9, -1, 0.5}};
    for (std::size_t i = 0; i < 4; ++i) {
        const double* row = values[i];
        defects.push_back({i < 3 ? kClasses[i] : "unknown", [row](std::size_t f) { return row[f]; }});
    }
    return defects;
}

void CheckDecisions(const std::vector<Verdict::Rule>& rules, Checks& checks) {
    const std::vector<Verdict::DefectView> all = SomeDefects();
    for (std::size_t n = 0; n <= all.size(); ++n) {
        const std::vector<Verdict::DefectView> defects(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
        const Verdict::Decision first = Verdict::Decide(rules, kFeatures, defects);
        const Verdict::Decision again = Verdict::Decide(rules, kFeatures, defects);
        checks.Require(first.rule == again.rule && first.ng == again.ng, "a decision changed when taken again");
        const bool known = first.rule == nullptr || (first.rule >= rules.data() && first.rule < rules.data() + rules.size());
        checks.Require(known, "a decision names no rule of the file");
        checks.Require(first.rule != nullptr || !first.ng, "an image that no rule matched is NG");
        checks.Require(first.rule == nullptr || first.ng == first.rule->ng, "a decision differs from its rule");
    }
}

} // namespace

std::string CheckVerdictFile(const std::uint8_t* data, std::size_t size) {
    Checks checks;
    const std::string text(AsText(data, size));
    std::string problem;
    const std::vector<Verdict::Rule> rules = Verdict::Parse(text, kFeatures, kClasses, problem);
    checks.Require(rules.empty() != problem.empty(), "the parser gave rules and a problem, or neither");
    if (!problem.empty()) {
        const bool named = problem.rfind("line ", 0) == 0 || problem.find("holds no rule") != std::string::npos;
        checks.Require(named, "a problem names no line: " + problem);
        if (problem.rfind("line ", 0) == 0) {
            const std::size_t line = std::stoul(problem.substr(5));
            checks.Require(line >= 1 && line <= LineCount(text), "a problem names a line the text does not have");
        }
        return checks.failure();
    }
    std::string again;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        checks.Require(rules[i].line >= 1 && rules[i].line <= LineCount(text), "a rule names a line the text lacks");
        checks.Require(i == 0 || rules[i - 1].line < rules[i].line, "the rules are not in file order");
        checks.Require(rules[i].text.find('#') == std::string::npos && !rules[i].text.empty() &&
                           rules[i].text.front() != ' ' && rules[i].text.back() != ' ',
                       "a rule's text keeps a comment or outer blanks");
        again += rules[i].text + "\n";
    }
    std::string reparsed;
    const std::vector<Verdict::Rule> second = Verdict::Parse(again, kFeatures, kClasses, reparsed);
    checks.Require(reparsed.empty() && second.size() == rules.size(), "the rules' own lines do not parse again");
    for (std::size_t i = 0; i < second.size() && i < rules.size(); ++i) {
        checks.Require(second[i].ng == rules[i].ng && second[i].terms.size() == rules[i].terms.size(),
                       "a rule parsed again differs");
    }
    CheckDecisions(rules, checks);
    return checks.failure();
}

} // namespace fuzzing
