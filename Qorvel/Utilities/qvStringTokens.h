// Splitting text into tokens at a set of delimiter bytes, and lists of numbers.
//
// A token is a maximal run of bytes none of which is a delimiter; runs of
// delimiters count as one separator and no call yields an empty token. The
// delimiter set is used up to its first zero byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The next token of text, or an empty string when there is none. start and end
// are the caller's positions, both 0 before the first call; the largest size
// value in either marks the end of the iteration.
std::string qvNextToken(const std::string& text, const std::string& delimiters, size_t& start,
                        size_t& end);

// Appends every token of text to tokens (not cleared first); returns the number appended.
int32_t qvTokenize(const std::string& text, std::vector<std::string>& tokens,
                   const std::string& delimiters);

// Replaces values by the number read from each token (the longest leading part
// that forms a number, in the C locale; 0 when none); returns the number of tokens.
int32_t qvParseDoubleList(const std::string& text, std::vector<double>& values,
                          const std::string& delimiters);
