// Text signatures for pybind11 functions, so that inspect.signature and help()
// show each function's argument names, kinds and defaults.
#include <cstdlib>
#include <string>

#include <pybind11/pybind11.h>

#include "TypedArguments.h"

namespace binding {

namespace {

/* The marker after which CPython's builtin functions keep their docstring proper: the text
   before it is the signature inspect reads (__text_signature__). */
constexpr char kSignatureEnd[] = "\n--\n\n";

/* pybind11's record of a function it made; null for anything else. */
py::detail::function_record* RecordOf(py::handle callable) {
    const py::handle function = py::detail::get_function(callable);
    if (!function || !PyCFunction_Check(function.ptr())) return nullptr;
    PyObject* self = PyCFunction_GET_SELF(function.ptr());
    if (self == nullptr || !PyCapsule_CheckExact(self)) return nullptr;
    const auto capsule = py::reinterpret_borrow<py::capsule>(self);
    if (!py::detail::is_function_record_capsule(capsule)) return nullptr;
    return capsule.get_pointer<py::detail::function_record>();
}

/* "(self, image, direction, pitch, threshold=None)" from the names and default values pybind11
   keeps; unnamed arguments are called as pybind11 calls them in its typed line. */
std::string Parameters(const py::detail::function_record& record) {
    std::string text = "(";
    for (std::size_t i = 0; i < record.nargs; ++i) {
        if (i > 0) text += ", ";
        if (i == record.nargs_pos) text += "*, ";
        if (i < record.args.size()) {
            const py::detail::argument_record& argument = record.args[i];
            text += argument.name;
            if (argument.value && argument.descr != nullptr) text += std::string("=") + argument.descr;
        } else {
            text += record.is_method && i == 0 ? std::string("self") : "arg" + std::to_string(i - record.is_method);
        }
        if (record.nargs_pos_only > 0 && i + 1 == record.nargs_pos_only) text += ", /";
    }
    return text + ")";
}

void AddTextSignature(py::handle callable) {
    py::detail::function_record* record = RecordOf(callable);
    // Overloads and *args/**kwargs have no single signature to show.
    if (record == nullptr || record->next != nullptr || record->has_args || record->has_kwargs) return;
    auto* function = reinterpret_cast<PyCFunctionObject*>(py::detail::get_function(callable).ptr());
    const std::string doc = function->m_ml->ml_doc != nullptr ? function->m_ml->ml_doc : "";
    if (doc.find(kSignatureEnd) != std::string::npos) return;
    const std::string signed_doc = std::string(record->name) + Parameters(*record) + kSignatureEnd + doc;
    // pybind11 owns the docstring as a strdup'ed string and frees it with the function.
    std::free(const_cast<char*>(function->m_ml->ml_doc));
    function->m_ml->ml_doc = PYBIND11_COMPAT_STRDUP(signed_doc.c_str());
}

}  // namespace

void AddTextSignatures(py::module_& module) {
    for (const auto item : module.attr("__dict__").cast<py::dict>()) {
        const py::handle value = item.second;
        if (PyType_Check(value.ptr())) {
            for (const auto member : value.attr("__dict__").cast<py::dict>()) {
                const py::handle attribute = member.second;
                AddTextSignature(py::hasattr(attribute, "__func__") && !PyInstanceMethod_Check(attribute.ptr())
                                     ? py::handle(attribute.attr("__func__"))
                                     : attribute);
            }
        } else {
            AddTextSignature(value);
        }
    }
}

}  // namespace binding
