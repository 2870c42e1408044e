// Parsing verdict files from memory and deciding images by them.
#include "Verdict.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace Verdict {

namespace {

/* Comparison operators, longest first so that "<=" is not read as "<". */
struct Operator {
    // The spelling in the file; its length also tells SplitTerm how many characters to skip.
    const char* text;
    Comparison comparison;
};
constexpr Operator kOperators[] = {
    {"<=", Comparison::LessOrEqual}, {">=", Comparison::GreaterOrEqual}, {"!=", Comparison::NotEqual},
    {"<", Comparison::Less},         {">", Comparison::Greater},         {"=", Comparison::Equal},
};

constexpr char kClassKey[] = "class";
constexpr char kCountKey[] = "count";
// Accepted in a class term although it is not among the network's classes, so that rules can
// address rejected defects.
constexpr char kUnknownClass[] = "unknown";

// Serves both feature values and defect counts, which Decide converts to double. Equality is
// exact, without a tolerance: a count of 3 meets "=3", a value of 3.0001 does not.
bool Holds(double v, Comparison c, double bound) {
    switch (c) {
    case Comparison::Less: return v < bound;
    case Comparison::LessOrEqual: return v <= bound;
    case Comparison::Greater: return v > bound;
    case Comparison::GreaterOrEqual: return v >= bound;
    case Comparison::Equal: return v == bound;
    case Comparison::NotEqual: return v != bound;
    }
    return false;
}

/* A finite number written whole, in the "C" notation (a point before the decimals). */
bool ParseNumber(const std::string& text, double& value) {
    // The character filter keeps out spellings such as "nan", "inf" and hexadecimal, and also
    // blanks, which the stream would skip.
    if (text.empty() || text.find_first_not_of("+-0123456789.eE") != std::string::npos) return false;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> value;
    // The whole text must be used up: "1.5-2" passes the filter but stops at "-2" and is refused.
    // A number too large for a double fails in the extraction.
    return in && in.peek() == std::char_traits<char>::eof() && std::isfinite(value);
}

/* Splits key OP rest at the first operator; false when the token holds none. */
bool SplitTerm(const std::string& token, std::string& key, Comparison& comparison, std::string& rest) {
    // npos is the largest position, so the first operator found always replaces it.
    std::size_t at = std::string::npos;
    const Operator* found = nullptr;
    for (const Operator& op : kOperators) {
        const std::size_t p = token.find(op.text);
        // The leftmost operator wins, and at the same position the longer one found earlier stays.
        // In "M_AREA>=50" the ">=" is found at 6; the later ">" at 6 and "=" at 7 do not replace
        // it, so key is "M_AREA" and rest is "50".
        if (p != std::string::npos && (p < at || (p == at && std::string(op.text).size() > 1))) {
            at = p;
            found = &op;
        }
    }
    if (found == nullptr) return false;
    key = token.substr(0, at);
    comparison = found->comparison;
    rest = token.substr(at + std::string(found->text).size());
    return true;
}

std::string LineProblem(std::size_t line, const std::string& token, const std::string& what) {
    return "line " + std::to_string(line) + ": \"" + token + "\": " + what;
}

/* The blank-separated tokens of a line, comment removed. */
std::vector<std::string> Tokens(const std::string& line) {
    // Without a '#', find gives npos and substr takes the whole line. Extraction also drops a
    // carriage return, so files with CR LF line ends read the same.
    std::istringstream in(line.substr(0, line.find('#')));
    std::vector<std::string> tokens;
    for (std::string t; in >> t;) tokens.push_back(t);
    return tokens;
}

// Puts single blanks between the tokens, whatever spacing the line had.
std::string Joined(const std::vector<std::string>& tokens) {
    std::string text;
    for (const std::string& t : tokens) text += (text.empty() ? "" : " ") + t;
    return text;
}

/* Reads one term into rule; an empty text when it is sound, otherwise what is wrong. */
std::string ReadTerm(const std::string& token, const std::vector<std::string>& features,
                     const std::vector<std::string>& classes, bool& sawCount, Rule& rule) {
    std::string key;
    std::string rest;
    Comparison comparison{};
    // key and rest must both hold something: "M_AREA >50" arrives as two tokens, and the first has
    // no operator.
    if (!SplitTerm(token, key, comparison, rest) || key.empty() || rest.empty()) {
        return "expected a term such as M_AREA>50, class=scratch or count>=3 (no blanks inside)";
    }
    // The class and count keys are tested before the feature list, so a feature with one of these
    // names could not be reached by a rule.
    if (key == kClassKey) {
        if (comparison != Comparison::Equal && comparison != Comparison::NotEqual) return "a class is compared with = or !=";
        if (classes.empty()) return "class terms need classes (give a network and --classes)";
        // Checked while parsing, so a misspelt class is reported instead of giving a rule that
        // quietly never matches.
        if (rest != kUnknownClass && std::find(classes.begin(), classes.end(), rest) == classes.end()) {
            return "\"" + rest + "\" is not one of the classes";
        }
        DefectTerm term;
        term.isClass = true;
        term.name = rest;
        term.comparison = comparison;
        rule.terms.push_back(term);
        return "";
    }
    double value = 0.0;
    if (!ParseNumber(rest, value)) return "\"" + rest + "\" is not a number";
    if (key == kCountKey) {
        // A rule has room for one count comparison only; a second term would overwrite the first.
        // sawCount is needed because the default, at least 1, looks the same as a written
        // count>=1.
        if (sawCount) return "a rule has at most one count term";
        sawCount = true;
        rule.countComparison = comparison;
        rule.count = value;
        return "";
    }
    // Meets relies on this check: it looks the name up again and uses the position without testing
    // for a miss.
    if (std::find(features.begin(), features.end(), key) == features.end()) {
        return "\"" + key + "\" is not a feature of the feature list (nor class or count)";
    }
    DefectTerm term;
    term.name = key;
    term.comparison = comparison;
    term.value = value;
    rule.terms.push_back(term);
    return "";
}

/* One rule line; problem set when it is not one. */
Rule ReadRule(const std::vector<std::string>& tokens, std::size_t line, const std::vector<std::string>& features,
              const std::vector<std::string>& classes, std::string& problem) {
    Rule rule;
    rule.line = line;
    rule.text = Joined(tokens);
    // tokens[0] exists because Parse skips lines without tokens.
    if (tokens[0] != "OK" && tokens[0] != "NG") {
        problem = LineProblem(line, tokens[0], "a rule starts with OK or NG");
        return rule;
    }
    rule.ng = tokens[0] == "NG";
    if (tokens.size() < 2 || tokens[1] != "if") {
        problem = LineProblem(line, tokens.size() < 2 ? tokens[0] : tokens[1], "expected \"if\" after the verdict");
        return rule;
    }
    if (tokens.size() == 2) {
        problem = LineProblem(line, tokens[1], "a condition must follow \"if\"");
        return rule;
    }
    // No terms are added and the count keeps its default of at least 1, so Decide counts all
    // defects and the rule matches from the first one on.
    if (tokens.size() == 4 && tokens[2] == "any" && tokens[3] == "defect") return rule;
    bool sawCount = false;
    for (std::size_t i = 2; i < tokens.size(); ++i) {
        // Terms stand at even distances from index 2 and "and" at odd ones: in "NG if
        // class=scratch and count>=3", indexes 2 and 4 are terms and index 3 is the "and".
        const bool termSlot = (i - 2) % 2 == 0;
        if (!termSlot) {
            if (tokens[i] != "and") {
                problem = LineProblem(line, tokens[i], "terms are joined by \"and\"");
                return rule;
            }
            // Without this test a trailing "and" would end the loop as if the rule were complete.
            if (i + 1 == tokens.size()) {
                problem = LineProblem(line, tokens[i], "a term must follow \"and\"");
                return rule;
            }
            continue;
        }
        const std::string what = ReadTerm(tokens[i], features, classes, sawCount, rule);
        if (!what.empty()) {
            problem = LineProblem(line, tokens[i], what);
            return rule;
        }
    }
    return rule;
}

bool Meets(const Rule& rule, const std::vector<std::string>& features, const DefectView& defect) {
    for (const DefectTerm& term : rule.terms) {
        if (term.isClass) {
            const bool same = defect.className == term.name;
            // One test for both operators: for class!=scratch the right side is false, so a stain
            // (same is false) passes and a scratch (same is true) fails.
            if (same != (term.comparison == Comparison::Equal)) return false;
            continue;
        }
        // The position in the feature list is the index that DefectView::value expects, so
        // features must be the list the rules were parsed with.
        const std::size_t index =
            static_cast<std::size_t>(std::find(features.begin(), features.end(), term.name) - features.begin());
        if (!Holds(defect.value(index), term.comparison, term.value)) return false;
    }
    return true;
}

}  // namespace

// Stops at the first faulty line. problem is not cleared here and is what signals an error, so the
// caller must pass it in empty.
std::vector<Rule> Parse(const std::string& text, const std::vector<std::string>& features,
                        const std::vector<std::string>& classes, std::string& problem) {
    std::vector<Rule> rules;
    std::istringstream in(text);
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before blank and comment lines are skipped, so the numbers in messages and in
        // DecidedBy match the file.
        ++number;
        const std::vector<std::string> tokens = Tokens(line);
        if (tokens.empty()) continue;
        Rule rule = ReadRule(tokens, number, features, classes, problem);
        if (!problem.empty()) return {};
        rules.push_back(std::move(rule));
    }
    if (rules.empty()) problem = "holds no rule (a rule reads e.g. \"NG if any defect\")";
    return rules;
}

// The returned Decision points into rules, so that vector must outlive it and stay unchanged.
Decision Decide(const std::vector<Rule>& rules, const std::vector<std::string>& features,
                const std::vector<DefectView>& defects) {
    for (const Rule& rule : rules) {
        const double counted = static_cast<double>(std::count_if(
            defects.begin(), defects.end(), [&](const DefectView& d) { return Meets(rule, features, d); }));
        // Also tested for an image without defects: a count of 0 fails the default of at least 1
        // but meets a rule such as count<1.
        if (Holds(counted, rule.countComparison, rule.count)) return Decision{rule.ng, &rule};
    }
    return Decision{};
}

const char* VerdictText(bool ng) {
    return ng ? "NG" : "OK";
}

std::string DecidedBy(const Decision& decision) {
    return decision.rule != nullptr ? "line " + std::to_string(decision.rule->line) : "-";
}

}  // namespace Verdict
