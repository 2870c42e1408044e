// Small text helpers of the example hosts: message formatting and numbers
// written in the "C" locale.
#ifndef EXAMPLES_TEXT_FORMAT_H
#define EXAMPLES_TEXT_FORMAT_H

#include <initializer_list>
#include <string>

/* Replaces each "{}" of pattern, in order, by the next argument. */
std::string Format(const char* pattern, std::initializer_list<std::string> arguments);
/* A real with the given number of digits after the decimal point, "C" locale. */
std::string FixedText(double value, int decimals);
/* A real in its shortest general form with up to 9 significant digits, "C" locale. */
std::string GeneralText(double value);

#endif
