/*
 * Passes bytes through zlib between two buffers of bufferSize bytes: plain faces the caller,
 * packed the inner stream. Reads drain plain and call Inflate once it is empty; writes fill plain
 * and call Deflate once it is full and more bytes come. Both directions share fill, the count of
 * bytes in plain still to be read or deflated. Only Close and the destructor finish the zlib
 * stream, so written data is incomplete until one of them has run.
 */
#include "System/qvZipStream.h"

#include <cstring>

#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

qvZipStreamPtr qvZipStream::Create(const qvStreamPtr& inner, int32_t access) {
    return qvZipStreamPtr(new qvZipStream(inner, access));
}

qvZipStream::qvZipStream(const qvStreamPtr& inner_, int32_t access_)
    : inner(inner_), access(access_) {
    if (inner.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    if (access == 0) {
        if (!inner->CanRead()) throw qvArgumentInvalidException(QV_HERE);
    } else if (access == 1) {
        throw qvArgumentInvalidException(QV_HERE);
    } else if (access == 2) {
        if (!inner->CanWrite()) throw qvArgumentInvalidException(QV_HERE);
    }
    packed.assign(bufferSize, 0);
    plain.assign(bufferSize, 0);
    // Null zalloc, zfree and opaque select zlib's default allocator; they must be set before
    // either init call.
    std::memset(&zstream, 0, sizeof zstream);
    int result = Z_OK;
    if (access == 2) {
        result = deflateInit(&zstream, level);
    } else if (access == 0) {
        zstream.next_in = nullptr;
        zstream.avail_in = 0;
        result = inflateInit(&zstream);
    } else {
        zlibEnded = true;  // nothing to end
    }
    if (result == Z_MEM_ERROR) throw qvOutOfMemoryException(QV_HERE);
    if (result != Z_OK) throw qvRuntimeException(QV_HERE);
}

// More than one path can end the same stream, such as the end of the data and later the
// destructor; the flag stops the second call from reaching zlib.
void qvZipStream::EndZlib() {
    if (zlibEnded) return;
    zlibEnded = true;
    if (access == 2) deflateEnd(&zstream);
    else inflateEnd(&zstream);
}

qvZipStream::~qvZipStream() {
    // An exception must not leave a destructor, so a failure to finish is only logged; a caller
    // that has to learn of it calls Close first.
    try {
        if (access == 2) {
            Deflate(true);
            EndZlib();
        }
        inner->Close();
    } catch (const qvException& e) {
        qvLogger::Log(1, "qvZipStream: finishing the compressed data failed: " +
                             e.GetDescription());
    } catch (...) {
        qvLogger::Log(1, "qvZipStream: finishing the compressed data failed");
    }
    EndZlib();
}

void qvZipStream::Damaged(const char* message, uint32_t line) {
    // Kept as a pointer, so message must outlive the stream; the callers pass literals. Reads test
    // damage beside atEnd, so they still go on to Inflate, which raises it again, instead of
    // reporting a normal end.
    damage = message;
    atEnd = true;
    fill = 0;
    EndZlib();
    throw qvFileFormatException(message, __FILE__, line);
}

// Inflates the next piece of plain data into `plain`; false when none is left.
bool qvZipStream::Inflate() {
    if (damage != nullptr) throw qvFileFormatException(damage, QV_HERE);
    for (;;) {
        if (atEnd || streamEnded) {
            atEnd = true;
            EndZlib();
            return false;
        }
        if (zstream.avail_in == 0) {
            uint32_t n = inner->Read(packed);
            if (n == 0) {
                // An empty inner stream holds empty data; otherwise the zlib
                // stream stopped before its end.
                if (anyInput) Damaged("Compressed data is truncated", __LINE__);
                atEnd = true;
                continue;
            }
            if (n > bufferSize) throw qvIOException(QV_HERE);
            anyInput = true;
            zstream.next_in = packed.data();
            zstream.avail_in = n;
        }
        zstream.next_out = plain.data();
        zstream.avail_out = bufferSize;
        const uInt availableBefore = zstream.avail_in;
        int result = inflate(&zstream, Z_NO_FLUSH);
        if (result == Z_MEM_ERROR) {
            atEnd = true;
            EndZlib();
            throw qvOutOfMemoryException(QV_HERE);
        }
        // Z_BUF_ERROR is left out because it only reports a call without progress, which is
        // checked below. Z_NEED_DICT counts as damage since no preset dictionary is supplied.
        if (result == Z_DATA_ERROR || result == Z_NEED_DICT || result == Z_STREAM_ERROR)
            Damaged("Compressed data is damaged", __LINE__);
        if (result == Z_STREAM_END) streamEnded = true;
        // If avail_out is left at 16284, 100 bytes came out and fill is 100. No output, as when
        // only the zlib header has arrived, goes round again for more input.
        fill = bufferSize - zstream.avail_out;
        readIndex = 0;
        if (fill != 0) return true;
        // No output and no input taken although both were offered: inflate
        // cannot go on (it needs more input only when avail_in is 0).
        if (!streamEnded && zstream.avail_in != 0 && zstream.avail_in == availableBefore)
            Damaged("Compressed data is damaged", __LINE__);
    }
}

void qvZipStream::Deflate(bool finishing) {
    // Even a finishing call writes nothing here: a stream that never got a byte leaves the inner
    // stream empty, which Inflate takes as empty data.
    if (fill == 0) return;
    // After the deflater has ended, bytes written cannot reach the inner stream.
    if (zlibEnded) {
        fill = 0;
        throw qvStreamClosedException(QV_HERE);
    }
    zstream.next_in = plain.data();
    zstream.avail_in = fill;
    // A full packed may mean that deflate holds more output, so it is called until space is left
    // over. If the output ended exactly at the buffer's end, the extra call just produces 0 bytes.
    do {
        zstream.next_out = packed.data();
        zstream.avail_out = bufferSize;
        if (deflate(&zstream, finishing ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_ERROR)
            throw qvRuntimeException(QV_HERE);
        uint32_t produced = bufferSize - zstream.avail_out;
        if (produced != 0) inner->Write(packed.data(), produced);
    } while (zstream.avail_out == 0);
    fill = 0;
    readIndex = 0;
}

int qvZipStream::ReadByte() {
    if (!CanRead()) throw qvNotSupportedException(QV_HERE);
    if (atEnd && damage == nullptr) return -1;
    if (fill == 0 && !Inflate()) return -1;
    --fill;
    return plain[readIndex++];
}

bool qvZipStream::ReadByte(uint8_t& byte) {
    int value = ReadByte();
    if (value < 0) return false;
    byte = static_cast<uint8_t>(value);
    return true;
}

uint32_t qvZipStream::Read(uint8_t* out, uint32_t count) {
    if (!CanRead()) throw qvNotSupportedException(QV_HERE);
    if (out == nullptr) throw qvArgumentNullException(QV_HERE);
    uint32_t done = 0;
    while (done < count) {
        if (fill == 0 && ((atEnd && damage == nullptr) || !Inflate())) break;
        // With two full pieces, a count of 20000 copies 16384 bytes, inflates again, copies 3616
        // and leaves 12768 in fill for the next read.
        uint32_t n = count - done < fill ? count - done : fill;
        std::memcpy(out + done, plain.data() + readIndex, n);
        readIndex += n;
        fill -= n;
        done += n;
    }
    return done;
}

void qvZipStream::WriteByte(uint8_t byte) {
    if (!CanWrite()) throw qvNotSupportedException(QV_HERE);
    // Deflated only when another byte is waiting, so fill is above 0 after a successful write and
    // the finishing Deflate, which returns at once on 0, still runs.
    if (fill == bufferSize) Deflate(false);
    plain[fill++] = byte;
}

void qvZipStream::Write(const uint8_t* data, uint32_t count) {
    if (!CanWrite()) throw qvNotSupportedException(QV_HERE);
    if (data == nullptr) throw qvArgumentNullException(QV_HERE);
    uint32_t done = 0;
    while (done < count) {
        if (fill == bufferSize) Deflate(false);
        uint32_t room = bufferSize - fill;
        uint32_t n = count - done < room ? count - done : room;
        std::memcpy(plain.data() + fill, data + done, n);
        fill += n;
        done += n;
    }
}

// Position and length are the inner stream's, so they count compressed bytes, not plain ones.
uint32_t qvZipStream::GetPosition() { return inner->GetPosition(); }
void qvZipStream::SetPosition(uint32_t) { throw qvNotSupportedException(QV_HERE); }
void qvZipStream::Seek(int32_t, int) { throw qvNotSupportedException(QV_HERE); }
void qvZipStream::AlignPosition(uint32_t) { throw qvNotSupportedException(QV_HERE); }
void qvZipStream::PadTo(uint32_t, uint8_t) { throw qvNotSupportedException(QV_HERE); }
uint32_t qvZipStream::GetLength() { return inner->GetLength(); }

void qvZipStream::SetLength(uint32_t length) {
    if (!CanSetLength()) throw qvNotSupportedException(QV_HERE);
    inner->SetLength(length);
}

void qvZipStream::Flush() { inner->Flush(); }

void qvZipStream::Close() {
    if (access == 2) {
        try {
            Deflate(true);
        } catch (...) {
            // The zlib stream cannot be finished any more; the inner stream is
            // still closed.
            fill = 0;
            // With fill at 0 the destructor does not try to finish again. A failure to close the
            // inner stream is swallowed so that the caller gets the first exception.
            EndZlib();
            try {
                inner->Close();
            } catch (...) {
            }
            throw;
        }
        EndZlib();
    }
    inner->Close();
}

bool qvZipStream::CanRead() { return access == 0; }
bool qvZipStream::CanWrite() { return access == 2; }
bool qvZipStream::CanSeek() { return false; }
bool qvZipStream::CanSetLength() { return access == 2 && inner->CanSetLength(); }
