// RunHost: the main() that every example host shares. It reads the command
// line, answers a usage error with the synopsis and exit code 2 and --help
// with the whole usage text and 0, and otherwise runs the host. Whatever the
// host printed is flushed at the end: output that could not be written (a full
// disk, a closed pipe) is an error with exit code 1, never a silent success;
// so is memory that ran short where the host had no nearer answer.
#ifndef EXAMPLES_RUN_HOST_H
#define EXAMPLES_RUN_HOST_H

#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <type_traits>

#include "ArgumentParser.h"
#include "Messages.h"
#include "TextFormat.h"

/* Flushes standard output; on failure reports it and turns code into 1. */
inline int FinishOutput(const char* program, int code) {
    errno = 0;
    std::cout.flush();
    if (std::cout) return code;
    const int error = errno;
    std::cerr << Format(Messages::kErrorPrefix,
                        {program, Format(Messages::kStdoutUnwritable, {error != 0 ? std::strerror(error) : "write failed"})})
              << '\n';
    return 1;
}

/* parse(argc, argv) returns the host's options (with a bool field help) or throws
   UsageError; run(options) does the work and returns the exit code. */
template <typename Parse, typename Run>
int RunHost(int argc, char** argv, const char* program, const char* usage, Parse parse, Run run) {
    std::decay_t<decltype(parse(argc, argv))> options;
    try {
        options = parse(argc, argv);
    } catch (const UsageError& error) {
        ReportUsageError(std::cerr, program, usage, error.what());
        return 2;
    }
    if (options.help) {
        std::cout << usage;
        return FinishOutput(program, 0);
    }
    try {
        return FinishOutput(program, run(options));
    } catch (const std::bad_alloc&) {
        // Where a host has no nearer answer, running out of memory still ends in a message.
        std::cerr << Format(Messages::kErrorPrefix, {program, Messages::kOutOfMemory}) << '\n';
        return 1;
    }
}

#endif
