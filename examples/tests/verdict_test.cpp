// Verdict files: the errors name the line and the token, and the first matching rule decides.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Verdict.h"

namespace {

// The order matters: DecideFor answers feature index 0 with a defect's area and every other index
// with its length, so a new feature needs a branch there too.
const std::vector<std::string> kFeatures = {"M_AREA", "M_FERET_MAX_DIAMETER"};
const std::vector<std::string> kClasses = {"particle", "scratch", "stain"};

struct Defect {
    std::string cls;
    double area;
    double length;
};

Verdict::Decision DecideFor(const std::vector<Verdict::Rule>& rules, const std::vector<Defect>& defects) {
    std::vector<Verdict::DefectView> views;
    for (const Defect& d : defects) {
        // The lambda captures d by value, so each view carries its own numbers and does not depend
        // on the loop variable.
        views.push_back({d.cls, [d](std::size_t f) { return f == 0 ? d.area : d.length; }});
    }
    return Verdict::Decide(rules, kFeatures, views);
}

}  // namespace

TEST(VerdictFile, BadLinesNameTheLineAndTheToken) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"NG if any defect\nBAD if count>1\n", "line 2: \"BAD\": a rule starts with OK or NG"},
        {"NG when count>1\n", "line 1: \"when\": expected \"if\" after the verdict"},
        {"NG if\n", "line 1: \"if\": a condition must follow \"if\""},
        {"NG if M_AREA > 5\n", "line 1: \"M_AREA\": expected a term such as"},
        {"NG if M_ARAE>5\n", "line 1: \"M_ARAE>5\": \"M_ARAE\" is not a feature of the feature list"},
        {"NG if M_AREA>5x\n", "line 1: \"M_AREA>5x\": \"5x\" is not a number"},
        {"NG if M_AREA>5 or count>2\n", "line 1: \"or\": terms are joined by \"and\""},
        {"NG if M_AREA>5 and\n", "line 1: \"and\": a term must follow \"and\""},
        {"# only comments\n\n", "holds no rule"},
        {"NG if class=crack\n", "line 1: \"class=crack\": \"crack\" is not one of the classes"},
        {"NG if class>scratch\n", "a class is compared with = or !="},
        {"NG if count>1 and count<4\n", "line 1: \"count<4\": a rule has at most one count term"},
    };
    for (const Case& c : cases) {
        std::string problem;
        const std::vector<Verdict::Rule> rules = Verdict::Parse(c.text, kFeatures, kClasses, problem);
        EXPECT_TRUE(rules.empty()) << c.text;
        EXPECT_NE(problem.find(c.message), std::string::npos) << c.text << " gave: " << problem;
    }
    std::string problem;
    // With an empty class list even a well-formed class term is refused, since there is nothing to
    // check the name against.
    Verdict::Parse("NG if class=scratch\n", kFeatures, {}, problem);
    EXPECT_NE(problem.find("class terms need classes"), std::string::npos) << problem;
}

TEST(VerdictFile, TheFirstMatchingRuleDecidesAndNoneMeansOk) {
    const std::string text =
        "# comments and blank lines are skipped\n"
        "\n"
        "NG if class=scratch and M_FERET_MAX_DIAMETER>20   # a long scratch\n"
        "NG if count>=3\n"
        "OK if class=stain and M_AREA<30\n"
        "NG if class!=stain\n"
        "NG if any defect\n";
    std::string problem;
    const std::vector<Verdict::Rule> rules = Verdict::Parse(text, kFeatures, kClasses, problem);
    ASSERT_TRUE(problem.empty()) << problem;
    ASSERT_EQ(rules.size(), 5u);
    // The stored text ends at the condition: the trailing comment and the spaces before it are
    // gone.
    EXPECT_EQ(rules[0].text, "NG if class=scratch and M_FERET_MAX_DIAMETER>20");
    struct Case {
        std::vector<Defect> defects;
        bool ng;
        std::size_t line; // 0: no rule matched
    };
    const Case cases[] = {
        {{}, false, 0},
        {{{"scratch", 40, 25}}, true, 3},
        {{{"scratch", 40, 20}}, true, 6},                                      // not longer than 20
        {{{"stain", 10, 5}, {"stain", 20, 5}, {"stain", 25, 5}}, true, 4},   // three of any kind
        {{{"stain", 29.5, 5}}, false, 5},
        {{{"stain", 30, 5}}, true, 7},
        {{{"unknown", 3, 2}}, true, 6},
    };
    for (const Case& c : cases) {
        const Verdict::Decision decision = DecideFor(rules, c.defects);
        EXPECT_EQ(decision.ng, c.ng) << c.defects.size() << " defects";
        EXPECT_EQ(decision.rule ? decision.rule->line : 0u, c.line) << c.defects.size() << " defects";
    }
    EXPECT_EQ(Verdict::DecidedBy(DecideFor(rules, {})), "-");
    EXPECT_EQ(Verdict::DecidedBy(DecideFor(rules, {{"scratch", 1, 30}})), "line 3");
}

TEST(VerdictFile, CountCountsTheDefectsThatMeetTheOtherTerms) {
    std::string problem;
    const auto rules = Verdict::Parse("NG if class=particle and M_AREA>=10 and count>=2\n", kFeatures, kClasses, problem);
    ASSERT_TRUE(problem.empty()) << problem;
    // Three defects, but only the first meets both other terms: 9 is below 10 and the stain has
    // the wrong class. The count is therefore 1 and the rule does not match.
    EXPECT_FALSE(DecideFor(rules, {{"particle", 10, 1}, {"particle", 9, 1}, {"stain", 50, 1}}).ng);
    EXPECT_TRUE(DecideFor(rules, {{"particle", 10, 1}, {"particle", 12, 1}}).ng);
}
