/*
 * Reads and writes bytes at the stream's own position in a qvMemoryHandle, which other streams may
 * share. Stream operations other than Close reach the handle through Open, which raises
 * qvStreamClosedException once Close has dropped it. Writing or moving past the end enlarges a
 * resizable handle and raises on a fixed one. Because a sharer may resize the handle between
 * calls, its size and data pointer are fetched in each call and not kept.
 */
#include "System/qvMemoryStream.h"

#include <cstring>

#include "Utilities/qvException.h"

qvMemoryStream::qvMemoryStream(const qvMemoryHandlePtr& handle_, bool exposesHandle_)
    : handle(handle_), exposesHandle(exposesHandle_) {}

qvMemoryStreamPtr qvMemoryStream::Create() {
    return qvMemoryStreamPtr(new qvMemoryStream(qvMemoryHandle::Create(), true));
}

qvMemoryStreamPtr qvMemoryStream::Create(uint8_t* data, uint32_t size, bool accessible,
                                         bool owned) {
    return qvMemoryStreamPtr(
        new qvMemoryStream(qvMemoryHandle::Create(data, size, accessible, owned), true));
}

qvMemoryStreamPtr qvMemoryStream::Create(const qvMemoryHandlePtr& handle) {
    if (handle.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    return qvMemoryStreamPtr(new qvMemoryStream(handle, false));
}

qvMemoryHandlePtr qvMemoryStream::GetHandle() {
    if (!exposesHandle) throw qvMemoryAccessException(QV_HERE);
    if (handle.IsEmpty()) throw qvStreamClosedException(QV_HERE);
    return handle;
}

qvMemoryHandle& qvMemoryStream::Open() {
    if (handle.IsEmpty()) throw qvStreamClosedException(QV_HERE);
    return *handle;
}

int qvMemoryStream::ReadByte() {
    qvMemoryHandle& h = Open();
    // The position can lie beyond the size when a sharer has shrunk the handle, so equality alone
    // would miss the end.
    if (position >= h.GetSize()) return -1;
    return h.GetData()[position++];
}

bool qvMemoryStream::ReadByte(uint8_t& byte) {
    int value = ReadByte();
    if (value < 0) return false;
    byte = static_cast<uint8_t>(value);
    return true;
}

uint32_t qvMemoryStream::Read(uint8_t* buffer, uint32_t count) {
    qvMemoryHandle& h = Open();
    if (buffer == nullptr) throw qvArgumentNullException(QV_HERE);
    uint32_t size = h.GetSize();
    if (position >= size) return 0;
    // The check above keeps this subtraction from wrapping. With size 10, position 7 and count 5,
    // three bytes are read.
    uint32_t n = size - position < count ? size - position : count;
    if (n == 0) return 0;
    std::memcpy(buffer, h.GetData() + position, n);
    position += n;
    return n;
}

void qvMemoryStream::WriteByte(uint8_t byte) {
    qvMemoryHandle& h = Open();
    if (!h.IsAccessible()) throw qvNotSupportedException(QV_HERE);
    if (position >= h.GetSize()) {
        if (!h.IsResizable()) throw qvNotSupportedException(QV_HERE);
        // Sizes are 32-bit: the last byte a stream can hold is at 0xFFFFFFFE.
        if (position == UINT32_MAX) throw qvArgumentOutOfRangeException(QV_HERE);
        h.SetSize(position + 1);
    }
    h.GetData()[position++] = byte;
}

void qvMemoryStream::Write(const uint8_t* data, uint32_t count) {
    qvMemoryHandle& h = Open();
    if (data == nullptr) throw qvArgumentNullException(QV_HERE);
    if (!h.IsAccessible()) throw qvNotSupportedException(QV_HERE);
    // Summed in 64 bits: position 0xFFFFFFF0 plus 32 gives 0x100000010 and is refused below, where
    // 32 bits would wrap to 16.
    uint64_t end = static_cast<uint64_t>(position) + count;
    if (end > h.GetSize()) {
        if (!h.IsResizable() || end > UINT32_MAX) throw qvArgumentOutOfRangeException(QV_HERE);
        h.SetSize(static_cast<uint32_t>(end));
    }
    if (count == 0) return;
    // GetData is asked only now because SetSize may have moved the array.
    std::memcpy(h.GetData() + position, data, count);
    position = static_cast<uint32_t>(end);
}

uint32_t qvMemoryStream::GetPosition() {
    Open();
    return position;
}

void qvMemoryStream::SetPosition(uint32_t newPosition) {
    qvMemoryHandle& h = Open();
    if (newPosition > h.GetSize()) {
        if (!h.IsResizable()) throw qvArgumentOutOfRangeException(QV_HERE);
        h.SetSize(newPosition);
    }
    position = newPosition;
}

void qvMemoryStream::Seek(int32_t offset, int origin) {
    qvMemoryHandle& h = Open();
    uint32_t base = origin == 2 ? h.GetSize() : origin == 1 ? position : 0;
    // Unsigned addition handles negative offsets by wrapping: base 10 with offset -3 gives 7,
    // while -11 gives 0xFFFFFFFF. The sign test refuses that, and with it any target from
    // 0x80000000 up.
    uint32_t target = base + static_cast<uint32_t>(offset);
    if (static_cast<int32_t>(target) < 0) throw qvArgumentOutOfRangeException(QV_HERE);
    SetPosition(target);
}

void qvMemoryStream::AlignPosition(uint32_t alignment) {
    Open();
    // Moves without writing, unlike PadTo, though a resizable handle grows if the target lies past
    // its end.
    SetPosition(AlignedPosition(position, alignment));
}

void qvMemoryStream::PadTo(uint32_t alignment, uint8_t value) {
    Open();
    // Position 5 with alignment 4 gives 8, so three bytes are written; an aligned position writes
    // none. A zero alignment raises here, before any byte is written.
    uint32_t target = AlignedPosition(position, alignment);
    for (uint32_t i = position; i < target; ++i) WriteByte(value);
}

uint32_t qvMemoryStream::GetLength() { return Open().GetSize(); }

void qvMemoryStream::SetLength(uint32_t length) {
    qvMemoryHandle& h = Open();
    if (!h.IsResizable()) throw qvNotSupportedException(QV_HERE);
    h.SetSize(length);
    // A shorter length pulls the position back to the new end; a longer one leaves it.
    if (position > length) position = length;
}

void qvMemoryStream::Flush() { Open(); }

void qvMemoryStream::Close() {
    if (handle.IsEmpty()) return;
    // Drops only this stream's reference, so others sharing the handle keep the bytes.
    handle = qvMemoryHandlePtr();
    position = 0;
}

bool qvMemoryStream::CanRead() {
    Open();
    return true;
}

bool qvMemoryStream::CanWrite() { return Open().IsAccessible(); }

bool qvMemoryStream::CanSeek() {
    Open();
    return true;
}

bool qvMemoryStream::CanSetLength() {
    qvMemoryHandle& h = Open();
    return h.IsAccessible() && h.IsResizable();
}
