// What both extension modules need: file path arguments as Python passes
// them, and library work run without the interpreter lock while the object
// it works on is locked.
#ifndef VELLUMOR_PYTHON_BINDING_SUPPORT_H
#define VELLUMOR_PYTHON_BINDING_SUPPORT_H

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include <sys/stat.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace binding {

namespace py = pybind11;

/* Looks up numpy's C interface now, at import, while one thread runs. pybind11 does that on first
   use and keeps it in a function-local static; a first use from two threads at once deadlocks, since
   the thread that initialises it gives up the interpreter lock while the other waits for the static
   holding it. */
inline void PrepareNumpy() {
    (void)py::dtype::of<std::uint8_t>();
}

/* The bytes of a str, bytes or os.PathLike argument as the OS takes them (os.fsencode, so any
   name the file system holds, also one that is not UTF-8); TypeError for anything else and
   ValueError for an embedded NUL, as open() does. */
inline std::string PathText(const py::handle& value, const char* argument) {
    const py::module_ os = py::module_::import("os");
    py::object path;
    try {
        path = os.attr("fspath")(value);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_TypeError)) throw;
        throw py::type_error(std::string(argument) + " must be a file path (str or os.PathLike), not " +
                             std::string(py::str(py::type::of(value).attr("__name__"))));
    }
    std::string text = py::bytes(os.attr("fsencode")(path));
    if (text.find('\0') != std::string::npos) {
        throw py::value_error(std::string(argument) + " holds an embedded NUL character");
    }
    return text;
}

/* A path from PathText as Python gives paths back (os.fsdecode: bytes that are not UTF-8 become
   surrogate escapes, so that the str opens the same file). */
inline py::str PathObject(const std::string& path) {
    return py::module_::import("os").attr("fsdecode")(py::bytes(path));
}

/* Text from a file or a path for a message: UTF-8 whatever bytes it holds (backslash escapes for
   those that are not UTF-8). */
inline std::string Readable(const std::string& bytes) {
    return py::bytes(PathObject(bytes).attr("encode")("utf-8", "backslashreplace"));
}

/* A path in double quotes for a message. */
inline std::string QuotedPath(const std::string& path) {
    return "\"" + Readable(path) + "\"";
}

/* Raises a Python exception of the given type (PyExc_OSError, PyExc_MemoryError, ...). */
[[noreturn]] inline void Raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

/* Raises the OSError subclass Python's open() raises (FileNotFoundError, PermissionError,
   IsADirectoryError, ...) when path cannot be opened for reading. */
inline void RequireReadableFile(const std::string& path) {
    // Opening a pipe waits for a writer, so what is not a regular file is refused before the open.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        throw py::value_error("\"" + path + "\" is not a regular file (a pipe, a device or a socket); only regular files are read");
    }
    py::module_::import("io").attr("open")(py::bytes(path), "rb").attr("close")();
}

/* Runs work() with the interpreter lock released and mutex held, so that other Python
   threads run meanwhile and no two threads use one library object at once. The mutex is
   released before the interpreter lock is taken back, so the two never wait on each other. */
template <class Work>
auto WithoutInterpreterLock(std::mutex& mutex, Work&& work) {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(mutex);
    return std::forward<Work>(work)();
}

}  // namespace binding

#endif
