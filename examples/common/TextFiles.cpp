#include "TextFiles.h"

#include <fstream>
#include <locale>

#include "ArgumentParser.h"

bool ReadTokens(const std::string& path, std::vector<std::string>& tokens) {
    std::ifstream in(path);
    if (!in) return false;
    in.imbue(std::locale::classic());
    std::string token;
    while (in >> token) tokens.push_back(token);
    return true;
}

bool ReadReals(const std::string& path, std::vector<double>& values, std::string& badToken) {
    std::vector<std::string> tokens;
    badToken.clear();
    if (!ReadTokens(path, tokens)) return false;
    for (const std::string& token : tokens) {
        const std::optional<double> value = ParseReal(token);
        if (!value) {
            badToken = token;
            return false;
        }
        values.push_back(*value);
    }
    return true;
}

bool ReadWholeNumbers(const std::string& path, std::vector<long>& values, std::string& badToken) {
    std::vector<std::string> tokens;
    badToken.clear();
    if (!ReadTokens(path, tokens)) return false;
    for (const std::string& token : tokens) {
        const std::optional<long> value = ParseWholeNumber(token, -2147483647L, 2147483647L);
        if (!value) {
            badToken = token;
            return false;
        }
        values.push_back(*value);
    }
    return true;
}
