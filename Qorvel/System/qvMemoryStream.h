// A byte stream over a qvMemoryHandle: growable when the handle is resizable,
// fixed-size over a caller's array otherwise.
#pragma once

#include "System/qvMemoryHandle.h"
#include "System/qvStream.h"

class qvMemoryStream;
typedef qvCountedPointer<qvMemoryStream> qvMemoryStreamPtr;

class qvMemoryStream : public qvStream {
public:
    // Over a new empty, growable handle.
    static qvMemoryStreamPtr Create();
    // Over a fixed-size handle wrapping the caller's array.
    static qvMemoryStreamPtr Create(uint8_t* data, uint32_t size, bool accessible, bool owned);
    // Over the caller's handle, which both then share; GetHandle is refused.
    static qvMemoryStreamPtr Create(const qvMemoryHandlePtr& handle);

    // The stream's handle, when the stream made it itself.
    qvMemoryHandlePtr GetHandle();

    int ReadByte() override;
    bool ReadByte(uint8_t& byte) override;
    uint32_t Read(uint8_t* buffer, uint32_t count) override;
    void WriteByte(uint8_t byte) override;
    void Write(const uint8_t* data, uint32_t count) override;
    uint32_t GetPosition() override;
    void SetPosition(uint32_t position) override;
    void Seek(int32_t offset, int origin) override;
    void AlignPosition(uint32_t alignment) override;
    void PadTo(uint32_t alignment, uint8_t value) override;
    uint32_t GetLength() override;
    void SetLength(uint32_t length) override;
    void Flush() override;
    void Close() override;
    bool CanRead() override;
    bool CanWrite() override;
    bool CanSeek() override;
    bool CanSetLength() override;
    using qvStream::Read;
    using qvStream::Write;
    ~qvMemoryStream() override = default;

private:
    qvMemoryStream(const qvMemoryHandlePtr& handle, bool exposesHandle);
    qvMemoryHandle& Open();

    qvMemoryHandlePtr handle;
    uint32_t position = 0;
    bool exposesHandle;
};
