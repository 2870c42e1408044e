// What both extension modules need: file path arguments as Python passes
// them, and library work run without the interpreter lock while the object
// it works on is locked.
#ifndef VELLUMOR_PYTHON_BINDING_SUPPORT_H
#define VELLUMOR_PYTHON_BINDING_SUPPORT_H

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
   IsADirectoryError, ...) when path cannot be opened for reading; returns the file's size in bytes.
   The check opens the file itself rather than through io.open, which would make two Python
   objects with the interpreter lock held. */
inline std::uint64_t RequireReadableFile(const std::string& path) {
    // Opening a pipe waits for a writer, so what is not a regular file is refused before the open.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        throw py::value_error("\"" + path + "\" is not a regular file (a pipe, a device or a socket); only regular files are read");
    }
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int error = file < 0 ? errno : 0;
    if (file >= 0) {
        if (::fstat(file, &info) != 0) {
            error = errno;
        } else if (S_ISDIR(info.st_mode)) {
            error = EISDIR;  // as open() refuses a folder
        }
        ::close(file);
    }
    if (error != 0) {
        errno = error;
        const py::bytes name(path);
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name.ptr());
        throw py::error_already_set();
    }
    return static_cast<std::uint64_t>(info.st_size);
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

/* Runs work() on a free object with the interpreter lock held, for work shorter than handing the
   lock to another thread and back (reading a configuration file of a few hundred bytes): four new
   threads that each configure an object would otherwise wait for one another's hand-overs. When
   another thread holds mutex, the work waits for it as WithoutInterpreterLock does, so that no
   Python thread waits on a long run with the interpreter lock held. */
template <class Work>
auto WithInterpreterLockWhenFree(std::mutex& mutex, Work&& work) {
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    if (!lock.owns_lock()) return WithoutInterpreterLock(mutex, std::forward<Work>(work));
    return std::forward<Work>(work)();
}

}  // namespace binding

#endif
