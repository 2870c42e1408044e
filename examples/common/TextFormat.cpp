/*
 * Builds message and number texts; the number writers imbue the classic locale so that a global
 * locale cannot change the decimal point or add digit grouping.
 */
#include "TextFormat.h"

#include <iomanip>
#include <locale>
#include <sstream>

std::string Format(const char* pattern, std::initializer_list<std::string> arguments) {
    std::string text;
    auto next = arguments.begin();
    for (const char* p = pattern; *p != '\0'; ++p) {
        // Once the arguments run out, further "{}" are copied as they stand.
        if (p[0] == '{' && p[1] == '}' && next != arguments.end()) {
            text += *next++;
            ++p;
        } else {
            text += *p;
        }
    }
    return text;
}

std::string FixedText(double value, int decimals) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(decimals) << value;
    return out.str();
}

std::string GeneralText(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::setprecision(9) << value;
    return out.str();
}
