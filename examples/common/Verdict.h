// Verdict files: rules that decide for each image whether it is OK or NG from its defects.
//
// Grammar, one rule per line (blank lines and lines starting with '#' are ignored):
//
//   rule      := VERDICT "if" condition
//   VERDICT   := "OK" | "NG"
//   condition := "any" "defect" | term { "and" term }
//   term      := "count" OP NUMBER          the number of the image's defects that meet the
//                                           rule's other terms (all defects when it has none)
//              | "class" ("=" | "!=") NAME  the defect's class ("unknown" for a rejected one)
//              | FEATURE OP NUMBER          a listed feature of the defect, e.g. M_AREA>50
//   OP        := "<" | "<=" | ">" | ">=" | "=" | "!="
//
// A term is one token without blanks (M_AREA>50, class=scratch, count>=3). A rule without a
// count term matches when at least one defect meets its terms ("any defect" is that rule with no
// term). The rules are tried in file order and the first that matches decides; an image that no
// rule matches is OK. For example:
//
//   NG if class=scratch and M_FERET_MAX_DIAMETER>20   # any long scratch
//   NG if count>=3                                     # three defects or more of any kind
//   OK if class=stain and M_AREA<30                    # a small stain alone is fine
//   NG if any defect
#ifndef EXAMPLES_VERDICT_H
#define EXAMPLES_VERDICT_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace Verdict {

enum class Comparison { Less, LessOrEqual, Greater, GreaterOrEqual, Equal, NotEqual };

/* A test on one defect: a feature against a number, or the class against a name. */
struct DefectTerm {
    bool isClass = false;
    std::string name;      // the feature, or the class name
    Comparison comparison = Comparison::Greater;
    double value = 0.0;    // for a feature
};

struct Rule {
    bool ng = true;                  // the verdict when it matches
    std::vector<DefectTerm> terms;   // every one must hold for a defect to count
    Comparison countComparison = Comparison::GreaterOrEqual;
    double count = 1.0;              // the counted defects against this
    std::size_t line = 0;            // line of the file, from 1
    std::string text;                // the rule as written, without comment and outer blanks
};

/* What a defect offers the rules: its class name and the value of a listed feature. */
struct DefectView {
    std::string className;
    std::function<double(std::size_t feature)> value;   // by index into the feature list
};

/* The decision for one image. */
struct Decision {
    bool ng = false;
    const Rule* rule = nullptr;   // null when no rule matched (then OK)
};

/* Parses the text of a verdict file. features are the feature list's names (a FEATURE term must
   name one of them); classes may be empty when there are no classes (a class term is then an
   error). On an error, problem says the line and the token, and the rules are empty. */
std::vector<Rule> Parse(const std::string& text, const std::vector<std::string>& features,
                        const std::vector<std::string>& classes, std::string& problem);

/* Decides an image with the defects it has. */
Decision Decide(const std::vector<Rule>& rules, const std::vector<std::string>& features,
                const std::vector<DefectView>& defects);

/* "OK" or "NG". */
const char* VerdictText(bool ng);

/* How a decision reads in a table: "line 3" for the rule of line 3, "-" when no rule matched. */
std::string DecidedBy(const Decision& decision);

}  // namespace Verdict

#endif
