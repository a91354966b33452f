/*
 * Converts between strings and zero-padded fields of fixed width, reading or writing the whole
 * width in one call.
 */
#include "ICC/qvICCFixedText.h"

#include <vector>

std::string qvICCReadFixedText(const qvICCReaderPtr& reader, uint32_t width) {
    std::vector<uint8_t> field(width);
    reader->ReadBytes(field.data(), width);
    // Forces an end to the text, so a 4-byte field filled with "ABCD" gives "ABC".
    if (width > 0) field[width - 1] = 0;
    uint32_t length = 0;
    while (length < width && field[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(field.data()), length);
}

void qvICCWriteFixedText(const qvICCWriterPtr& writer, const std::string& text, uint32_t width) {
    std::vector<uint8_t> field(width, 0);
    // Width 0 is handled apart because width - 1 would wrap.
    const size_t length = width == 0 ? 0 : std::min<size_t>(text.size(), width - 1);
    for (size_t i = 0; i < length; ++i) field[i] = static_cast<uint8_t>(text[i]);
    writer->WriteBytes(field.data(), width);
}
