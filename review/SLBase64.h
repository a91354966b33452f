// Base64 as the review page and the agent exchange it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Standard alphabet with padding, in lines of 64 characters each ended by
// a carriage return and a line feed (the last line too, when not empty).
std::string SLBase64Encode(const uint8_t* bytes, size_t size);
// The same text appended to out, each line ended by lineEnd.
void SLBase64Append(const uint8_t* bytes, size_t size, std::string& out, std::string_view lineEnd);
// The length of that text.
size_t SLBase64Length(size_t size, size_t lineEndLength);
// Decodes, ignoring every character outside the alphabet; '=' ends the
// data. False when nothing decodes or the text ends in a lone character.
bool SLBase64Decode(std::string_view text, std::vector<uint8_t>& bytes);
