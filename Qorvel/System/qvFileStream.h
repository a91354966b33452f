// A byte stream over a stdio file. Mixed reads and writes on a read-write
// stream need no care from callers: the stream seeks or flushes whenever the
// direction changes. A read, write, flush or close that the system refuses
// raises qvIOException with "<path>: <the system's reason>".
#pragma once

#include <cstdio>
#include <string>

#include "System/qvStream.h"
#include "Utilities/qvPath.h"

class qvFileStream;
typedef qvCountedPointer<qvFileStream> qvFileStreamPtr;

class qvFileStream : public qvStream {
public:
    // access: 0 read, 1 read-write, 2 write; createMode: 0 create, 1 open,
    // 2 open or create, 3 create a file that does not exist (write only).
    static qvFileStreamPtr Open(const qvPath& path);
    // For an access other than reading, only a file that does not exist yet is
    // opened; writing (access 2) creates it exclusively (createMode 3), so a
    // file that appears meanwhile is not overwritten either: the open then
    // raises qvIOException. Otherwise the result is empty.
    static qvFileStreamPtr Open(const qvPath& path, int32_t access);
    static qvFileStreamPtr Open(const qvPath& path, int32_t access, int32_t createMode);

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
    ~qvFileStream() override;

    qvFileStream(const qvFileStream&) = delete;
    qvFileStream& operator=(const qvFileStream&) = delete;

private:
    qvFileStream(const qvPath& path, int32_t access, int32_t createMode);
    void PrepareAccess(bool reading);
    void CheckOpen();
    void CheckWrite(uint32_t count);
    void SeekTo(int64_t offset, int whence);
    uint64_t Tell();
    // Raises qvIOException naming the file and the system's reason.
    [[noreturn]] void Fail(int error) const;

    FILE* fileHandle = nullptr;
    bool lastWasRead = true;
    int32_t access;
    int32_t createMode;
    // Byte position kept alongside stdio's, so that writes that would carry the
    // file past the 32-bit size limit are refused before anything is written.
    uint64_t trackedPosition = 0;
    std::string path_;
};

// The folder the engine's test settings point to; empty until set.
extern qvPath qvTestDirectory;
// Sets qvTestDirectory to the given folder, or to the folder of the running
// program when the path names no folder.
void qvSetTestDirectory(const std::string& path);
