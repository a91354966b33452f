// Fixed-width text fields of tag elements (colorant and colour names): the
// text's bytes followed by zero bytes up to the field width.
#pragma once

#include <cstdint>
#include <string>

#include "ICC/qvBinaryReader.h"
#include "ICC/qvBinaryWriter.h"

// Reads a field of `width` bytes; the text is what precedes the first zero
// byte, and never includes the field's last byte.
std::string qvICCReadFixedText(const qvICCReaderPtr& reader, uint32_t width);

// Writes the text's bytes (at most width - 1 of them) and zero bytes up to width.
void qvICCWriteFixedText(const qvICCWriterPtr& writer, const std::string& text, uint32_t width);
