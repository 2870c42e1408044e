/*
 * Matches a command line against a table of option specs and turns argument text into numbers.
 * Parse fills values_ and positionals_, which Has, Value and Positionals then read, so it has to
 * run first; it clears neither, so a second call adds to the first. Bad options end in a thrown
 * UsageError, while the number readers answer bad text with an empty optional and leave the
 * message to their caller.
 */
#include "ArgumentParser.h"

#include <cmath>
#include <locale>
#include <sstream>
#include <utility>

#include "Messages.h"
#include "TextFormat.h"

ArgumentParser::ArgumentParser(std::vector<OptionSpec> specs) : specs_(std::move(specs)) {}

// The pointer leads into specs_, which nothing changes after construction, so it stays valid as
// long as the parser does. With duplicate names the first spec wins.
const OptionSpec* ArgumentParser::Find(const std::string& name) const {
    for (const OptionSpec& spec : specs_) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

void ArgumentParser::Parse(int argc, const char* const* argv) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // A lone "-" is a positional argument. A negative number such as "-5" is not: before "--"
        // it ends as an unknown option.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            positionals_.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h") argument = "--help";
        if (argument.compare(0, 2, "--") != 0) {
            throw UsageError(Format(Messages::kUnknownOption, {argument}));
        }
        std::string name = argument.substr(2);
        std::optional<std::string> inlineValue;
        // Only the first '=' splits, so "--mask=a=b" gives the name "mask" and the value "a=b".
        // "--mask=" gives an empty value, which still counts as given.
        const std::size_t equals = name.find('=');
        if (equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const OptionSpec* spec = Find(name);
        if (spec == nullptr) throw UsageError(Format(Messages::kUnknownOption, {"--" + name}));
        if (!spec->takesValue) {
            if (inlineValue) throw UsageError(Format(Messages::kOptionTakesNoValue, {"--" + name}));
            // The empty entry is what makes Has true for a flag; Value then returns an empty
            // string, not nullopt.
            values_[name] = "";
        } else if (inlineValue) {
            values_[name] = *inlineValue;
        } else if (i + 1 < argc) {
            // The next argument is taken whatever it looks like, so a negative value works:
            // "--pitch -3" stores "-3". The increment keeps the loop from reading it again.
            values_[name] = argv[++i];
        } else {
            throw UsageError(Format(Messages::kOptionNeedsValue, {"--" + name}));
        }
    }
}

bool ArgumentParser::Has(const std::string& name) const { return values_.count(name) != 0; }

std::optional<std::string> ArgumentParser::Value(const std::string& name) const {
    const auto found = values_.find(name);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

std::optional<long> ParseWholeNumber(const std::string& text, long low, long high) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    long value = 0;
    // The eof test refuses leftovers: "12 " passes, while "12x" and "12.5" stop early and fail. A
    // number too large for long fails the extraction itself.
    if (!(in >> value) || !(in >> std::ws).eof()) return std::nullopt;
    if (value < low || value > high) return std::nullopt;
    return value;
}

std::optional<double> ParseReal(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0.0;
    if (!(in >> value) || !(in >> std::ws).eof() || !std::isfinite(value)) return std::nullopt;
    return value;
}

void ReportUsageError(std::ostream& out, const char* program, const char* usage, const std::string& message) {
    const std::string text = usage;
    const std::size_t synopsisEnd = text.find("\n\n");
    out << Format(Messages::kErrorPrefix, {program, message}) << '\n'
        << text.substr(0, synopsisEnd == std::string::npos ? text.size() : synopsisEnd + 1)
        << Format(Messages::kSeeHelp, {program}) << '\n';
}
