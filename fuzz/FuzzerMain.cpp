// libFuzzer entry point of one harness (FUZZ_HARNESS names its check function).
// The process works in a temporary directory of its own, made once at start and
// removed at a normal exit, so the files a harness writes ("result.txt" among
// them) never meet another's.
// Paths on the command line are made absolute first, so corpora, reproducers
// and artifact prefixes may be given relative to where the fuzzer was started.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "Harnesses.h"

namespace {

/* Flags of libFuzzer whose value is a path. */
const char* const kPathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                  "-merge_control_file=", "-features_dir=", "-exit_on_src_pos="};

/* The process's temporary directory. */
std::string& WorkDirectory() {
    static std::string directory;
    return directory;
}

void RemoveWorkDirectory() {
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(ec), ec);
    std::filesystem::remove_all(WorkDirectory(), ec);
}

std::string Absolute(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) {
        return path;
    }
    // absolute() drops a trailing separator that an artifact prefix needs.
    std::string text = absolute.string();
    if (!path.empty() && path.back() == '/' && (text.empty() || text.back() != '/')) {
        text += '/';
    }
    return text;
}

std::string WithAbsolutePath(const std::string& argument) {
    if (argument.empty() || argument[0] != '-') {
        return Absolute(argument);
    }
    for (const char* flag : kPathFlags) {
        const std::string prefix(flag);
        if (argument.compare(0, prefix.size(), prefix) == 0 && argument.size() > prefix.size()) {
            return prefix + Absolute(argument.substr(prefix.size()));
        }
    }
    return argument;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    for (int i = 0; i < *argc; ++i) {
        arguments.push_back(i == 0 ? std::string((*argv)[i]) : WithAbsolutePath((*argv)[i]));
    }
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    *argv = pointers.data();

    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
        std::perror("cannot enter a temporary directory");
        std::abort();
    }
    WorkDirectory() = pattern;
    std::atexit(RemoveWorkDirectory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = fuzzing::FUZZ_HARNESS(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "check failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
