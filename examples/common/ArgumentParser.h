// ArgumentParser: the command-line reader that every example host shares.
//
// Options are long ("--pitch 12.5" or "--pitch=12.5"); "-h" is "--help";
// "--" ends the options. Anything else is a positional argument. An unknown
// option or an option without its value throws UsageError, which the hosts
// turn into their usage message and exit code 2.
#ifndef EXAMPLES_ARGUMENT_PARSER_H
#define EXAMPLES_ARGUMENT_PARSER_H

#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

/* A command line that the host cannot make sense of. */
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/* One option a host accepts: its name without the dashes and whether a value follows it. */
struct OptionSpec {
    std::string name;
    bool takesValue;
};

class ArgumentParser {
public:
    explicit ArgumentParser(std::vector<OptionSpec> specs);

    /* Reads argv[1..argc-1]; throws UsageError for an unknown option or a missing value. */
    void Parse(int argc, const char* const* argv);

    /* True when the option was given (for a valued option: with any value). */
    bool Has(const std::string& name) const;
    /* The value of the last occurrence of a valued option, if given. */
    std::optional<std::string> Value(const std::string& name) const;
    /* The positional arguments in command-line order. */
    const std::vector<std::string>& Positionals() const { return positionals_; }

private:
    const OptionSpec* Find(const std::string& name) const;

    std::vector<OptionSpec> specs_;
    std::map<std::string, std::string> values_;
    std::vector<std::string> positionals_;
};

/* Prints "PROGRAM: error: MESSAGE", the synopsis of usage (its text up to the first empty
   line) and a pointer to --help: the answer to a command line that makes no sense. */
void ReportUsageError(std::ostream& out, const char* program, const char* usage, const std::string& message);

/* A whole number within [low, high], or nothing when the text is not one. */
std::optional<long> ParseWholeNumber(const std::string& text, long low, long high);
/* A finite real number read in the "C" locale, or nothing when the text is not one. */
std::optional<double> ParseReal(const std::string& text);

#endif
