// A byte stream that deflates what is written to it and inflates what is read
// from it (one zlib stream, default level), keeping the compressed bytes in an
// inner stream. One direction only: access 0 reads, access 2 writes.
#pragma once

#include <zlib.h>

#include <vector>

#include "System/qvStream.h"

class qvZipStream;
typedef qvCountedPointer<qvZipStream> qvZipStreamPtr;

class qvZipStream : public qvStream {
public:
    static qvZipStreamPtr Create(const qvStreamPtr& inner, int32_t access);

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
    // Reading: the damage found in the compressed data (the message every
    // later read raises as qvFileFormatException), or null.
    const char* GetDamage() const { return damage; }
    using qvStream::Read;
    using qvStream::Write;
    ~qvZipStream() override;

    qvZipStream(const qvZipStream&) = delete;
    qvZipStream& operator=(const qvZipStream&) = delete;

private:
    qvZipStream(const qvStreamPtr& inner, int32_t access);
    bool Inflate();
    void Deflate(bool finishing);
    void EndZlib();
    [[noreturn]] void Damaged(const char* message, uint32_t line);

    qvStreamPtr inner;
    int32_t access;
    uint32_t bufferSize = 16384;
    std::vector<uint8_t> packed;
    std::vector<uint8_t> plain;
    uint32_t fill = 0;
    uint32_t readIndex = 0;
    bool atEnd = false;
    bool zlibEnded = false;
    int32_t level = -1;
    z_stream zstream;
    // Reading: whether any compressed byte arrived, whether inflate reached the
    // end of the zlib stream, and the damage found (reported again by every
    // later read).
    bool anyInput = false;
    bool streamEnded = false;
    const char* damage = nullptr;
};
