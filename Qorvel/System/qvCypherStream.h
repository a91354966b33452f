// A byte stream that enciphers what is written to it and deciphers what is
// read from it with a block cipher, keeping the enciphered bytes in an inner
// stream. The data is padded to whole blocks (every pad byte holds the pad
// count, 1 to the block size) and enciphered block by block; nothing else is
// stored. One direction only: access 0 reads, access 2 writes.
#pragma once

#include <string>
#include <vector>

#include "Cryptography/qvCryptographyAlgorithm.h"
#include "System/qvStream.h"

class qvCypherStream;
typedef qvCountedPointer<qvCypherStream> qvCypherStreamPtr;

class qvCypherStream : public qvStream {
public:
    static qvCypherStreamPtr Create(const qvCryptographyAlgorithmPtr& algorithm,
                                    const qvStreamPtr& inner, int32_t access);

    // The process-wide key of saved model files. Unless set here, it is the
    // value of the environment variable QORVEL_MODEL_KEY when that is set and
    // not empty, else the key built into the engine. An empty key is refused.
    static void SetDefaultKey(const std::string& key);
    static std::string GetDefaultKey();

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
    // Reading: the damage found in the enciphered data (the message every
    // later read raises as qvFileFormatException), or null.
    const char* GetDamage() const { return damage; }
    using qvStream::Read;
    using qvStream::Write;
    ~qvCypherStream() override;

private:
    qvCypherStream(const qvCryptographyAlgorithmPtr& algorithm, const qvStreamPtr& inner,
                   int32_t access);
    bool ProcessBuffer();
    bool FillFromInner();
    void WriteFinalPiece(qvStream& target);
    [[noreturn]] void Damaged(const char* message, uint32_t line);

    qvCryptographyAlgorithmPtr algorithm;
    qvStreamPtr inner;
    int32_t access;
    std::vector<uint8_t> buffer;
    uint32_t bufferSize = 0;
    uint32_t fill = 0;
    uint32_t readIndex = 0;
    uint32_t blockSize = 0;
    uint32_t innerLength = 0;
    uint32_t totalRead = 0;
    bool atEnd = false;
    // Set once the enciphered data proved truncated or damaged; every later
    // read reports it again.
    const char* damage = nullptr;
};
