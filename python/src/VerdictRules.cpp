// Verdict files for Python: the hosts' own parser and decision (examples/common/Verdict.*), so
// that a verdict file reads and decides the same in vellumor-inspect and in inspect_many.
#include "VerdictRules.h"

#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "Verdict.h"

namespace binding {

namespace {

class VerdictRules {
public:
    VerdictRules(const std::string& text, std::vector<std::string> features, std::vector<std::string> classes)
        : features_(std::move(features)), classes_(std::move(classes)) {
        std::string problem;
        rules_ = Verdict::Parse(text, features_, classes_, problem);
        if (!problem.empty()) throw py::value_error("verdict file: " + problem);
    }

    /* (ng, decided_by) for an image with these defects: one list of values (in feature order) and
       one class name each ("" without classes). */
    py::tuple Decide(const std::vector<std::vector<double>>& defects, const std::vector<std::string>& classes) const {
        std::vector<Verdict::DefectView> views;
        for (std::size_t i = 0; i < defects.size(); ++i) {
            if (defects[i].size() != features_.size()) {
                throw py::value_error("each defect needs one value per feature (" + std::to_string(features_.size()) + ")");
            }
            const std::vector<double>& row = defects[i];
            views.push_back({i < classes.size() ? classes[i] : std::string(), [&row](std::size_t f) { return row[f]; }});
        }
        const Verdict::Decision decision = Verdict::Decide(rules_, features_, views);
        return py::make_tuple(decision.ng, Verdict::DecidedBy(decision));
    }

    std::size_t Size() const { return rules_.size(); }

private:
    std::vector<std::string> features_;
    std::vector<std::string> classes_;
    std::vector<Verdict::Rule> rules_;
};

}  // namespace

void DefineVerdictRules(py::module_& m) {
    py::class_<VerdictRules>(m, "VerdictRules",
                             "The rules of a verdict file (the grammar of vellumor-inspect --verdict), parsed "
                             "from its text for the listed features and class names; ValueError names the line "
                             "and the token of a bad rule.")
        .def(py::init<const std::string&, std::vector<std::string>, std::vector<std::string>>(), py::arg("text"),
             py::arg("features"), py::arg("classes") = std::vector<std::string>())
        .def("decide", &VerdictRules::Decide, py::arg("defects"), py::arg("classes") = std::vector<std::string>(),
             "(ng, decided_by) of an image with these defects: a list of feature values per defect.")
        .def("__len__", &VerdictRules::Size);
}

}  // namespace binding
