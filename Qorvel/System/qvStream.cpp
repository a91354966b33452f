#include "System/qvStream.h"

#include "Utilities/qvException.h"

namespace {
// Sizes are 32-bit throughout the stream interface.
uint32_t CheckedCount(size_t size) {
    if (size > UINT32_MAX) throw qvArgumentOutOfRangeException(QV_HERE);
    return static_cast<uint32_t>(size);
}
}  // namespace

uint32_t qvStream::Read(std::vector<uint8_t>& buffer) {
    if (buffer.empty()) return 0;
    return Read(buffer.data(), CheckedCount(buffer.size()));
}

void qvStream::Write(const std::vector<uint8_t>& data) {
    if (data.empty()) return;
    Write(data.data(), CheckedCount(data.size()));
}

void qvStream::Write(const std::string& text) {
    if (text.empty()) return;
    Write(reinterpret_cast<const uint8_t*>(text.data()), CheckedCount(text.size()));
}

void qvStream::Copy(const qvCountedPointer<qvStream>& destination,
                    const qvCountedPointer<qvStream>& source) {
    if (destination.IsEmpty() || source.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    // Copying a stream onto itself would read back what it writes, without end.
    if (destination.Get() == source.Get()) throw qvArgumentInvalidException(QV_HERE);
    const uint32_t start = source->GetPosition();
    // A seekable source says how much it holds: a source that grows while it is
    // copied (a handle shared with the destination) cannot keep the copy going,
    // and one that ends early was cut short.
    const bool seekable = source->CanSeek();
    uint32_t remaining = 0;
    if (seekable) {
        uint32_t length = source->GetLength();
        remaining = length > start ? length - start : 0;
    }
    constexpr uint32_t kBlock = 16384;
    std::vector<uint8_t> buffer(kBlock);
    for (;;) {
        uint32_t want = kBlock;
        if (seekable) {
            if (remaining == 0) break;
            if (remaining < want) want = remaining;
        }
        uint32_t n = source->Read(buffer.data(), want);
        if (n == 0) {
            if (seekable) throw qvEndOfStreamException(QV_HERE);
            break;
        }
        if (n > want) throw qvIOException(QV_HERE);
        destination->Write(buffer.data(), n);
        if (seekable) remaining -= n;
    }
    if (seekable) source->SetPosition(start);
}

uint32_t qvStream::AlignedPosition(uint32_t position, uint32_t alignment) {
    if (alignment == 0) throw qvArgumentInvalidException(QV_HERE);
    uint64_t target = (static_cast<uint64_t>(position) + alignment - 1) / alignment * alignment;
    if (target > UINT32_MAX) throw qvArgumentOutOfRangeException(QV_HERE);
    return static_cast<uint32_t>(target);
}
