// RunHost: the main() that every example host shares. It reads the command
// line, answers a usage error with the synopsis and exit code 2 and --help
// with the whole usage text and 0, and otherwise runs the host.
#ifndef EXAMPLES_RUN_HOST_H
#define EXAMPLES_RUN_HOST_H

#include <iostream>
#include <type_traits>

#include "ArgumentParser.h"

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
        return 0;
    }
    return run(options);
}

#endif
