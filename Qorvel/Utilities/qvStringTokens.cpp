#include "Utilities/qvStringTokens.h"

#include <locale.h>
#include <stdlib.h>

#include <cstring>

#include "Utilities/qvCLocale.h"

namespace {
constexpr size_t kEndMark = static_cast<size_t>(-1);

bool IsDelimiter(char c, const char* delimiters, size_t count) {
    return std::memchr(delimiters, c, count) != nullptr;
}

}  // namespace

std::string qvNextToken(const std::string& text, const std::string& delimiterText, size_t& start,
                        size_t& end) {
    if (end == kEndMark || start == kEndMark) return std::string();
    const size_t length = text.size();
    if (end >= length) {
        start = kEndMark;
        return std::string();
    }
    const char* delimiters = delimiterText.c_str();
    const size_t count = std::strlen(delimiters);  // up to the first zero byte
    size_t at = end;
    while (at < length && IsDelimiter(text[at], delimiters, count)) ++at;
    if (at == length) {
        start = kEndMark;
        return std::string();
    }
    start = at;
    while (at < length && !IsDelimiter(text[at], delimiters, count)) ++at;
    if (at == length) {
        end = kEndMark;
        return text.substr(start);
    }
    end = at;
    std::string token = text.substr(start, end - start);
    while (at < length && IsDelimiter(text[at], delimiters, count)) ++at;
    start = at == length ? kEndMark : at;
    return token;
}

int32_t qvTokenize(const std::string& text, std::vector<std::string>& tokens,
                   const std::string& delimiters) {
    size_t start = 0;
    size_t end = 0;
    int32_t added = 0;
    for (;;) {
        std::string token = qvNextToken(text, delimiters, start, end);
        if (token.empty()) break;
        tokens.push_back(std::move(token));
        ++added;
    }
    return added;
}

int32_t qvParseDoubleList(const std::string& text, std::vector<double>& values,
                          const std::string& delimiters) {
    std::vector<std::string> tokens;
    qvTokenize(text, tokens, delimiters);
    values.clear();
    values.reserve(tokens.size());
    for (const std::string& token : tokens) values.push_back(strtod_l(token.c_str(), nullptr, qvCLocale()));
    return static_cast<int32_t>(tokens.size());
}
