/*
 * Turns the comparison arguments of a run into the library's ComparisonSettings and raises a
 * Python exception for those it refuses. Keywords held in a dict are first filled up with defaults
 * and then take the same path as arguments given one by one, so one set of checks covers both.
 * Those checks need no image. Whether the pitch fits a given width and height is a separate, later
 * step on the finished settings.
 */
#include "ComparisonArguments.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "vellumor/Pitch.h"

namespace binding {
namespace {

// The position of name in names is returned and the callers cast it straight to a library enum, so
// the name tables must stay in the order of those enums. The comparison is exact, including case.
template <std::size_t N>
int IndexOfName(const char* const (&names)[N], const std::string& name, const char* argument) {
    for (std::size_t i = 0; i < N; ++i) {
        if (name == names[i]) return static_cast<int>(i);
    }
    std::string known;
    // The separator depends on the position: none before the first name, " or " before the last, a
    // comma otherwise. The three interpolations read "bilinear", "cubic" or "bspline".
    for (std::size_t i = 0; i < N; ++i) known += (i == 0 ? "\"" : i + 1 == N ? " or \"" : ", \"") + std::string(names[i]) + "\"";
    throw py::value_error(std::string(argument) + " must be " + known + ", not \"" + name + "\"");
}

// Python's repr gives the shortest text that reads back as the same double, so 12.5 appears as
// 12.5 and not as 12.500000.
std::string Number(double value) { return py::cast<std::string>(py::repr(py::float_(value))); }

// The sign of the offset is free: with a pitch of 12.5, -12.5 passes and 13.0 is refused. The
// isfinite test is needed for NaN, since every comparison with NaN is false and the size test
// alone would let it through.
void RequireCrossOffset(double offset, double pitch, const char* argument, const char* pitchName) {
    if (!std::isfinite(offset) || std::fabs(offset) > std::fabs(pitch)) {
        throw py::value_error(std::string(argument) + " " + Number(offset) + " must be a finite number of pixels no larger than " +
                              pitchName + " (" + Number(pitch) + ")");
    }
}

}  // namespace

vellumor::ComparisonSettings ToComparisonSettings(int direction, double pitch, const py::handle& repeats,
                                                  const std::string& interpolation, double crossOffset,
                                                  double pitch2, double crossOffset2, const std::string& combine) {
    // Python's bool is a subclass of int, so True would pass PyLong_Check and count as 1 without
    // the first test.
    if (PyBool_Check(repeats.ptr()) || !PyLong_Check(repeats.ptr())) {
        throw py::type_error("repeats must be a whole number of pitches, not " +
                             py::cast<std::string>(py::str(py::type::handle_of(repeats).attr("__name__"))));
    }
    const long count = PyLong_AsLong(repeats.ptr());
    // -1 is both a legal result and the error mark, so only a pending Python error tells them
    // apart. It is cleared because the ValueError takes its place; a plain -1 goes on to the range
    // check.
    if (count == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        throw py::value_error("repeats " + py::cast<std::string>(py::repr(repeats)) + " is too large");
    }
    // The shift binds before the comparison, so the upper bound is 1048576. This range also lets
    // the cast to int below keep the value where long is wider than int.
    if (count < 1 || count > 1 << 20) {
        throw py::value_error("repeats must be at least 1, not " + std::to_string(count));
    }
    vellumor::ComparisonSettings settings;
    settings.direction = direction;
    settings.pitch = pitch;
    settings.repeats = static_cast<int>(count);
    settings.interpolation = static_cast<vellumor::Interpolation>(IndexOfName(kInterpolationNames, interpolation, "interpolation"));
    settings.combine = static_cast<vellumor::Combine>(IndexOfName(kCombineNames, combine, "combine"));
    RequireCrossOffset(crossOffset, pitch, "cross_offset", "pitch");
    settings.crossOffset = crossOffset;
    // Zero stands for "not given" here, so leaving both at 0.0 is accepted with neighbours, while
    // any other value is refused instead of being silently ignored.
    if (settings.combine == vellumor::Combine::Neighbours && (pitch2 != 0.0 || crossOffset2 != 0.0)) {
        throw py::value_error("pitch2 and cross_offset2 need combine=\"both\"");
    }
    if (settings.combine == vellumor::Combine::BothAxes) {
        // pitch2 is checked before its offset, because the offset's bound is taken from it.
        if (!std::isfinite(pitch2) || pitch2 <= 0.0) {
            throw py::value_error("combine=\"both\" needs pitch2, the pitch along the other axis, not " + Number(pitch2));
        }
        RequireCrossOffset(crossOffset2, pitch2, "cross_offset2", "pitch2");
    }
    settings.pitch2 = pitch2;
    settings.crossOffset2 = crossOffset2;
    return settings;
}

vellumor::ComparisonSettings ComparisonFromKeywords(int direction, double pitch, const py::dict& keywords) {
    static const char* const known[] = {"repeats", "interpolation", "cross_offset", "pitch2", "cross_offset2", "combine"};
    // Checked before any value is read, so a misspelt keyword raises an error instead of quietly
    // leaving a default in force.
    for (const auto item : keywords) {
        const std::string key = py::cast<std::string>(py::str(item.first));
        if (std::find(std::begin(known), std::end(known), key) == std::end(known)) {
            throw py::value_error("comparison has the unknown keyword \"" + key + "\"");
        }
    }
    // A key that is present with the value None does not fall back to the default; it is passed on
    // and refused by the type checks.
    auto get = [&keywords](const char* key, py::object fallback) {
        return keywords.contains(key) ? py::reinterpret_borrow<py::object>(keywords[key]) : fallback;
    };
    // Accepts int as well as float, so 3 becomes 3.0, but refuses True and False, which would
    // otherwise pass as ints.
    auto real = [&](const char* key) {
        const py::object value = get(key, py::float_(0.0));
        if (PyBool_Check(value.ptr()) || !(PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr()))) {
            throw py::type_error(std::string(key) + " must be a number of pixels");
        }
        return py::cast<double>(value);
    };
    auto text = [&](const char* key, const char* fallback) {
        const py::object value = get(key, py::str(fallback));
        if (!py::isinstance<py::str>(value)) throw py::type_error(std::string(key) + " must be a str");
        return py::cast<std::string>(value);
    };
    // C++ does not fix the order in which these arguments are evaluated, so with several bad
    // values the one reported first may vary.
    return ToComparisonSettings(direction, pitch, get("repeats", py::int_(1)), text("interpolation", "bilinear"),
                                real("cross_offset"), real("pitch2"), real("cross_offset2"), text("combine", "neighbours"));
}

void RequireFittingSettings(const vellumor::ComparisonSettings& settings, int width, int height) {
    if (vellumor::ComparisonFits(settings, width, height)) return;
    // Direction 0 is x, the code ToDirection gives for "x"; it picks the axis named in the
    // message.
    const bool alongX = settings.direction == 0;
    throw py::value_error("the comparison " + std::to_string(settings.repeats) + " x pitch " + Number(settings.pitch) +
                          (settings.combine == vellumor::Combine::BothAxes ? " (and " + std::to_string(settings.repeats) +
                                                                                 " x pitch2 " + Number(settings.pitch2) + ")"
                                                                           : std::string()) +
                          " does not fit an image of " + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels: along " + (alongX ? "x" : "y") + " its whole part must be at least " +
                          std::to_string(vellumor::kMinWholePitch) + " and fit " + std::to_string(vellumor::kPitchesPerAxis) +
                          " times");
}

}  // namespace binding
