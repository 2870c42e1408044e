// Real numbers as the library writes them into text: the shortest form of up to nine
// significant digits, in the "C" locale whatever the process's locale is.
#ifndef VELLUMOR_NUMBER_TEXT_H
#define VELLUMOR_NUMBER_TEXT_H

#include <iomanip>
#include <locale>
#include <sstream>
#include <string>

inline std::string NumberText(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::setprecision(9) << value;
    return out.str();
}

#endif
