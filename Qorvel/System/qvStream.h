// The engine's byte stream. File, memory, cipher and zip streams implement it
// and may be stacked; all are created by factories returning counted pointers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "System/qvCountedPointer.h"

class qvStream {
public:
    virtual int ReadByte() = 0;                          // 0..255, or -1 at the end
    virtual bool ReadByte(uint8_t& byte) = 0;            // false at the end
    virtual uint32_t Read(uint8_t* buffer, uint32_t count) = 0;
    virtual void WriteByte(uint8_t byte) = 0;
    virtual void Write(const uint8_t* data, uint32_t count) = 0;
    virtual uint32_t GetPosition() = 0;
    virtual void SetPosition(uint32_t position) = 0;
    virtual void Seek(int32_t offset, int origin) = 0;  // 1 current, 2 end, else start
    virtual void AlignPosition(uint32_t alignment) = 0;
    virtual void PadTo(uint32_t alignment, uint8_t value) = 0;
    virtual uint32_t GetLength() = 0;
    virtual void SetLength(uint32_t length) = 0;
    virtual void Flush() = 0;
    virtual void Close() = 0;
    virtual bool CanRead() = 0;
    virtual bool CanWrite() = 0;
    virtual bool CanSeek() = 0;
    virtual bool CanSetLength() = 0;
    virtual uint32_t Read(std::vector<uint8_t>& buffer);
    virtual void Write(const std::vector<uint8_t>& data);
    virtual void Write(const std::string& text);
    virtual ~qvStream() {}

    // Copies everything from the source's position to its end into the
    // destination at its position; a seekable source is put back where it was.
    static void Copy(const qvCountedPointer<qvStream>& destination,
                     const qvCountedPointer<qvStream>& source);

protected:
    // The smallest multiple of the alignment not below the position, for
    // AlignPosition and PadTo; a zero alignment or a target beyond 32 bits raises.
    static uint32_t AlignedPosition(uint32_t position, uint32_t alignment);
};

typedef qvCountedPointer<qvStream> qvStreamPtr;
