#include "System/qvStream.h"

uint32_t qvStream::Read(std::vector<uint8_t>& buffer) {
    if (buffer.empty()) return 0;
    return Read(buffer.data(), static_cast<uint32_t>(buffer.size()));
}

void qvStream::Write(const std::vector<uint8_t>& data) {
    if (data.empty()) return;
    Write(data.data(), static_cast<uint32_t>(data.size()));
}

void qvStream::Write(const std::string& text) {
    if (text.empty()) return;
    Write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}
