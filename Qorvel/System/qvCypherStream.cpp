/*
 * Enciphers or deciphers a byte stream through one buffer that holds a whole number of cipher
 * blocks. A writer gathers bytes until the buffer is full and more arrive, then enciphers it in
 * place and passes it to the inner stream; Close adds the padding, so the output is complete only
 * after it. A reader refills the buffer piece by piece, and the last piece has its padding checked
 * and cut off. The process-wide default key is kept apart from the streams, behind its own mutex.
 */
#include "System/qvCypherStream.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "System/qvMutex.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {
constexpr uint32_t kLargestBuffer = 16384;

// The key of saved model files: 32 lower-case hexadecimal characters whose
// character codes are the key bytes.
constexpr const char kBuiltInKey[] = "9c41e07b2fd5a863e1b70c5d48f29a6e";

qvMutex& KeyMutex() {
    static qvMutex mutex;
    return mutex;
}
// Hold KeyMutex while using the returned reference; the string is shared by the whole process.
std::string& KeySetting() {
    static std::string key;
    return key;
}
}  // namespace

void qvCypherStream::SetDefaultKey(const std::string& key) {
    if (key.empty()) throw qvArgumentInvalidException(QV_HERE);
    std::lock_guard<qvMutex> lock(KeyMutex());
    KeySetting() = key;
}

std::string qvCypherStream::GetDefaultKey() {
    std::lock_guard<qvMutex> lock(KeyMutex());
    if (!KeySetting().empty()) return KeySetting();
    const char* fromEnvironment = std::getenv("QORVEL_MODEL_KEY");
    if (fromEnvironment != nullptr && fromEnvironment[0] != '\0') return fromEnvironment;
    return kBuiltInKey;
}

qvCypherStreamPtr qvCypherStream::Create(const qvCryptographyAlgorithmPtr& algorithm,
                                         const qvStreamPtr& inner, int32_t access) {
    return qvCypherStreamPtr(new qvCypherStream(algorithm, inner, access));
}

qvCypherStream::qvCypherStream(const qvCryptographyAlgorithmPtr& algorithm_,
                               const qvStreamPtr& inner_, int32_t access_)
    : algorithm(algorithm_), inner(inner_), access(access_) {
    if (algorithm.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    if (inner.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    blockSize = algorithm->GetBlockSize();
    // The pad count is one byte, so larger blocks cannot be padded.
    if (blockSize == 0 || blockSize > 255) throw qvNotSupportedException(QV_HERE);
    if (access == 0) {
        if (!inner->CanRead()) throw qvArgumentInvalidException(QV_HERE);
        // This is the length of the whole inner stream while totalRead starts at 0, so inner must
        // stand at its start; otherwise the data runs out early and counts as truncated.
        innerLength = inner->GetLength();
    } else if (access == 1) {
        throw qvArgumentInvalidException(QV_HERE);
    } else if (access == 2) {
        if (!inner->CanWrite()) throw qvArgumentInvalidException(QV_HERE);
    }
    // Rounded down to whole blocks, so a full buffer needs no padding: a block size of 16 gives
    // 16384, one of 24 gives 682 * 24 = 16368.
    bufferSize = kLargestBuffer / blockSize * blockSize;
    buffer.assign(bufferSize, 0);
}

// No exception may leave a destructor, so a failure here is only logged; a writer that must learn
// of it calls Close itself first.
qvCypherStream::~qvCypherStream() {
    try {
        Close();
    } catch (const qvException& e) {
        qvLogger::Log(1, "qvCypherStream: finishing the enciphered data failed: " +
                             e.GetDescription());
    } catch (...) {
        qvLogger::Log(1, "qvCypherStream: finishing the enciphered data failed");
    }
}

// Emptying the buffer sends the next read back to ProcessBuffer, which raises the remembered
// message instead of handing out the damaged bytes.
void qvCypherStream::Damaged(const char* message, uint32_t line) {
    damage = message;
    fill = 0;
    throw qvFileFormatException(message, __FILE__, line);
}

// Reads the next piece of enciphered data and deciphers it; false when none is left.
bool qvCypherStream::FillFromInner() {
    // Even empty data is stored as one block of padding, so a length of 0 cannot come from a
    // finished writer.
    if (innerLength == 0) Damaged("Enciphered data is empty", __LINE__);
    if (totalRead >= innerLength) {
        atEnd = true;
        fill = 0;
        return false;
    }
    const uint32_t remaining = innerLength - totalRead;
    const uint32_t want = remaining < bufferSize ? remaining : bufferSize;
    uint32_t n = 0;
    while (n < want) {
        uint32_t got = inner->Read(buffer.data() + n, want - n);
        if (got == 0) break;
        if (got > want - n) throw qvIOException(QV_HERE);
        n += got;
    }
    if (n < want) Damaged("Enciphered data is truncated", __LINE__);
    if (n % blockSize != 0) Damaged("Enciphered data is not a whole number of blocks", __LINE__);
    algorithm->Decrypt(buffer.data(), buffer.data(), n);
    readIndex = 0;
    fill = n;
    totalRead += n;
    if (totalRead == innerLength) {
        // The last piece ends with its padding: 1 to blockSize bytes, each
        // holding the pad count. Anything else means damage or a wrong key.
        const uint32_t pad = buffer[n - 1];
        if (pad == 0 || pad > blockSize || pad > n)
            Damaged("Enciphered data is damaged or the key is wrong", __LINE__);
        for (uint32_t i = n - pad; i < n; ++i)
            if (buffer[i] != pad) Damaged("Enciphered data is damaged or the key is wrong", __LINE__);
        // With 16-byte blocks, 20 data bytes arrive as 32 with a pad of 12, leaving 32 - 12 = 20;
        // a last piece of nothing but padding leaves 0 and ends the stream.
        fill = n - pad;
        if (fill == 0) atEnd = true;
    }
    return !atEnd;
}

// Call it with a full buffer when writing, since it enciphers all bufferSize bytes whatever fill
// says, and with an empty one when reading, since the refill overwrites the buffer.
bool qvCypherStream::ProcessBuffer() {
    if (inner.IsEmpty()) throw qvStreamClosedException(QV_HERE);
    if (access == 2) {
        algorithm->Encrypt(buffer.data(), buffer.data(), bufferSize);
        inner->Write(buffer.data(), bufferSize);
        fill = 0;
        return true;
    }
    if (damage != nullptr) throw qvFileFormatException(damage, QV_HERE);
    return FillFromInner();
}

int qvCypherStream::ReadByte() {
    if (!CanRead()) throw qvNotSupportedException(QV_HERE);
    if (atEnd) return -1;
    if (fill == 0 && !ProcessBuffer()) return -1;
    --fill;
    return buffer[readIndex++];
}

bool qvCypherStream::ReadByte(uint8_t& byte) {
    int value = ReadByte();
    if (value < 0) return false;
    byte = static_cast<uint8_t>(value);
    return true;
}

uint32_t qvCypherStream::Read(uint8_t* out, uint32_t count) {
    if (!CanRead()) throw qvNotSupportedException(QV_HERE);
    if (out == nullptr) throw qvArgumentNullException(QV_HERE);
    uint32_t done = 0;
    while (done < count) {
        if (fill == 0 && (atEnd || !ProcessBuffer())) break;
        uint32_t n = count - done < fill ? count - done : fill;
        std::memcpy(out + done, buffer.data() + readIndex, n);
        readIndex += n;
        fill -= n;
        done += n;
    }
    return done;
}

void qvCypherStream::WriteByte(uint8_t byte) {
    if (!CanWrite()) throw qvNotSupportedException(QV_HERE);
    if (fill == bufferSize) ProcessBuffer();
    buffer[fill++] = byte;
}

void qvCypherStream::Write(const uint8_t* data, uint32_t count) {
    if (!CanWrite()) throw qvNotSupportedException(QV_HERE);
    if (data == nullptr) throw qvArgumentNullException(QV_HERE);
    uint32_t done = 0;
    while (done < count) {
        // A full buffer goes out only when more data follows: with 16380 of 16384 bytes filled, a
        // write of 10 copies 4, sends the buffer, then copies 6.
        if (fill == bufferSize) ProcessBuffer();
        uint32_t room = bufferSize - fill;
        uint32_t n = count - done < room ? count - done : room;
        std::memcpy(buffer.data() + fill, data + done, n);
        fill += n;
        done += n;
    }
}

uint32_t qvCypherStream::GetPosition() {
    if (inner.IsEmpty()) throw qvStreamClosedException(QV_HERE);
    return inner->GetPosition();
}

void qvCypherStream::SetPosition(uint32_t) { throw qvNotSupportedException(QV_HERE); }
void qvCypherStream::Seek(int32_t, int) { throw qvNotSupportedException(QV_HERE); }
void qvCypherStream::AlignPosition(uint32_t) { throw qvNotSupportedException(QV_HERE); }
void qvCypherStream::PadTo(uint32_t, uint8_t) { throw qvNotSupportedException(QV_HERE); }
void qvCypherStream::SetLength(uint32_t) { throw qvNotSupportedException(QV_HERE); }

// For a reader, the enciphered length taken at construction, padding included, so more than Read
// delivers; for a writer it stays 0.
uint32_t qvCypherStream::GetLength() { return innerLength; }

// Bytes in the buffer stay there, because padding belongs only at the end of the data.
void qvCypherStream::Flush() {
    if (inner.IsEmpty()) throw qvStreamClosedException(QV_HERE);
    inner->Flush();
}

// Enciphers the bytes waiting in the buffer with their padding and writes them.
void qvCypherStream::WriteFinalPiece(qvStream& target) {
    // A full buffer has no room for the padding, which is never 0 bytes, so it goes out first.
    if (fill == bufferSize) {
        algorithm->Encrypt(buffer.data(), buffer.data(), bufferSize);
        target.Write(buffer.data(), bufferSize);
        fill = 0;
    }
    // With 16-byte blocks, a fill of 20 takes 12 pad bytes and a fill of 32 takes 16, so the last
    // byte is always a pad count.
    const uint32_t pad = blockSize - fill % blockSize;
    std::memset(buffer.data() + fill, static_cast<int>(pad), pad);
    const uint32_t length = fill + pad;
    fill = 0;
    algorithm->Encrypt(buffer.data(), buffer.data(), length);
    target.Write(buffer.data(), length);
}

void qvCypherStream::Close() {
    if (inner.IsEmpty()) return;
    // The inner stream is closed and dropped even when finishing fails.
    qvStreamPtr held = inner;
    // Dropping inner first makes a second Close, including the destructor's, return at once;
    // WriteFinalPiece therefore gets the stream as an argument.
    inner = qvStreamPtr();
    try {
        if (access == 2) WriteFinalPiece(*held);
    } catch (...) {
        try {
            held->Close();
        } catch (...) {
        }
        throw;
    }
    held->Close();
}

bool qvCypherStream::CanRead() { return access == 0; }
bool qvCypherStream::CanWrite() { return access == 2; }
bool qvCypherStream::CanSeek() { return false; }
bool qvCypherStream::CanSetLength() { return false; }
