/*
 * Reads text tokens, lines and numbers from a stream through a small buffer. Peek refills the
 * buffer and shows the next byte, Get consumes it and counts lines, and Unget steps back; the
 * skipping and reading methods are built on these. The token readers share token_ as scratch
 * space, so one object cannot serve two threads at once. Failure is reported by returning false,
 * and bytes consumed up to then are not given back.
 */
#include "Utilities/qvParseFile.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "System/qvFileStream.h"
#include "Utilities/qvCLocale.h"

namespace {

bool IsWhitespace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsIdentifierChar(uint8_t c) {
    return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

}  // namespace

// A file that cannot be opened does not throw here: the stream stays empty, and Peek, and with it
// each read, returns false.
qvParseFile::qvParseFile(const qvPath& path) : path_(path) {
    try {
        stream_ = qvFileStream::Open(path);
    } catch (...) {
        stream_ = qvStreamPtr();
    }
}

qvParseFile::qvParseFile(const qvStreamPtr& stream) : stream_(stream) {}

// Closes the stream even if the caller supplied it. An exception leaving a destructor would end
// the program, so it is swallowed.
qvParseFile::~qvParseFile() {
    if (!stream_.IsEmpty()) {
        try {
            stream_->Close();
        } catch (...) {
        }
    }
}

bool qvParseFile::Peek(uint8_t& byte) {
    byte = 0;
    if (stream_.IsEmpty() || atEnd_) return false;
    if (readPos_ >= readEnd_) {
        // The last bytes already consumed move to the front before the refill, so that Unget still
        // works and Get can still see a preceding '\r'. With readEnd_ at 100 and two bytes to
        // keep, bytes 98 and 99 move to 0 and 1 and reading goes on at 2.
        uint32_t keep = keepCount_ <= readEnd_ ? keepCount_ : readEnd_;
        for (uint32_t i = 0; i < keep; ++i) readBuffer_[i] = readBuffer_[readEnd_ - keep + i];
        readPos_ = keep;
        readEnd_ = keep;
        uint32_t got = 0;
        try {
            got = stream_->Read(readBuffer_ + keep, readBufferSize_ - keep);
        } catch (...) {
            got = 0;
        }
        // A read error counts as the end of input, and atEnd_ is never reset here, so no further
        // read is tried.
        if (got == 0 || got > readBufferSize_ - keep) {
            atEnd_ = true;
            return false;
        }
        readEnd_ = keep + got;
        keepCount_ = 2;
    }
    byte = readBuffer_[readPos_];
    return true;
}

bool qvParseFile::Get(uint8_t& byte) {
    lastGetCountedLine_ = false;
    if (!Peek(byte)) return false;
    // "\r\n" counts as one line: the '\r' is counted, and the '\n' is not because the byte before
    // it is '\r'.
    if (byte == '\r' || (byte == '\n' && readPos_ > 0 && readBuffer_[readPos_ - 1] != '\r')) {
        ++lineNumber;
        lastGetCountedLine_ = true;
    }
    ++readPos_;
    return true;
}

bool qvParseFile::Unget() {
    if (readPos_ == 0) return false;
    --readPos_;
    // The flag remembers just the latest Get, so lineNumber stays right for one Unget per Get.
    if (lastGetCountedLine_) {
        --lineNumber;
        lastGetCountedLine_ = false;
    }
    return true;
}

void qvParseFile::SkipWhitespace() {
    uint8_t c;
    while (Peek(c) && IsWhitespace(c)) Get(c);
}

void qvParseFile::SkipWhitespaceAndComments() {
    SkipWhitespace();
    uint8_t c;
    while (Peek(c) && c == '/') {
        // Two bytes are needed to recognise a comment, but Peek shows one, so the first slash is
        // consumed and then stepped back over.
        Get(c);
        uint8_t next;
        bool comment = Peek(next) && next == '/';
        Unget();
        if (!comment) break;
        SkipLine();
        SkipWhitespace();
    }
}

void qvParseFile::SkipSpace() {
    if (commentsEnabled) SkipWhitespaceAndComments();
    else SkipWhitespace();
}

void qvParseFile::SkipBlanks() {
    uint8_t c;
    while (Peek(c) && IsBlank(c)) Get(c);
}

// Takes "\r", "\n" or "\r\n" as one line end. A zero byte stops the skipping and stays unread.
void qvParseFile::SkipLine() {
    uint8_t c;
    while (Peek(c) && c != '\r' && c != '\n' && c != 0) Get(c);
    if (Peek(c) && c == '\r') Get(c);
    if (Peek(c) && c == '\n') Get(c);
}

bool qvParseFile::ReadIdentifier(std::string& out, bool skip) {
    if (skip) SkipSpace();
    uint32_t n = 0;
    uint8_t c;
    // A longer run is cut at maxTokenLength_, and its rest stays in the stream for the next read.
    // A leading digit is accepted.
    while (n < maxTokenLength_ && Peek(c) && IsIdentifierChar(c)) {
        Get(c);
        token_[n++] = static_cast<char>(c);
    }
    if (n == 0) return false;
    out.assign(token_, n);
    return true;
}

bool qvParseFile::ReadWord(std::string& out, bool skip) {
    if (skip) SkipSpace();
    uint32_t n = 0;
    uint8_t c;
    while (n < maxTokenLength_ && Peek(c) && !IsWhitespace(c) && c != 0) {
        Get(c);
        token_[n++] = static_cast<char>(c);
    }
    if (n == 0) return false;
    out.assign(token_, n);
    return true;
}

bool qvParseFile::ReadString(std::string& out, bool skip) {
    if (skip) SkipSpace();
    out.clear();
    uint8_t c;
    if (!Peek(c)) return false;
    if (c == '"') return ReadDelimited(out, '"', false);
    return ReadWord(out, false);
}

bool qvParseFile::ReadDelimited(std::string& out, uint8_t delimiter, bool skip) {
    if (skip) SkipSpace();
    out.clear();
    uint8_t c;
    if (!Peek(c) || c != delimiter) return false;
    Get(c);
    return ReadUntil(out, delimiter);
}

// Reads up to the delimiter and consumes it. An empty match returns true without touching out,
// which is why ReadDelimited clears out first.
bool qvParseFile::ReadUntil(std::string& out, uint8_t delimiter) {
    uint32_t n = 0;
    bool escape = false;
    uint8_t c;
    for (;;) {
        if (!Peek(c) || c == 0 || c == '\r' || c == '\n') return false;
        Get(c);
        // Tested before the delimiter, so that an escaped delimiter becomes part of the text.
        // Characters other than n, t and r stand for themselves after the backslash.
        if (escape) {
            escape = false;
            if (c == 'n') c = '\n';
            else if (c == 't') c = '\t';
            else if (c == 'r') c = '\r';
        } else if (c == delimiter) {
            break;
        } else if (escapesEnabled && c == '\\') {
            escape = true;
            continue;
        }
        token_[n++] = static_cast<char>(c);
        if (n >= maxTokenLength_) return false;
    }
    if (n > 0) out.assign(token_, n);
    return true;
}

// An empty line returns true with out cleared; false means that nothing was consumed, as at the
// end of input or at a zero byte. An overlong line comes back in pieces over several calls.
bool qvParseFile::ReadLine(std::string& out) {
    uint32_t n = 0;
    bool consumed = false;
    uint8_t c;
    while (n < maxTokenLength_ && Peek(c) && c != 0 && c != '\r' && c != '\n') {
        Get(c);
        token_[n++] = static_cast<char>(c);
        consumed = true;
    }
    if (Peek(c) && c == '\r') {
        Get(c);
        consumed = true;
    }
    if (Peek(c) && c == '\n') {
        Get(c);
        consumed = true;
    }
    if (n > 0) out.assign(token_, n);
    else if (consumed) out.clear();
    return consumed;
}

// Accepts decimal, 0x hexadecimal, 0b binary and, after a leading 0, octal: "017" gives 15. Space
// may follow the sign, even when skip is false.
bool qvParseFile::ReadInteger(int64_t& value, bool skip) {
    value = 0;
    if (skip) SkipSpace();
    uint8_t c;
    if (!Peek(c)) return false;
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        Get(c);
        SkipSpace();
        if (!Peek(c)) return false;
    }
    if (!IsDigit(c)) return false;
    Get(c);
    uint64_t magnitude = c - '0';
    uint32_t base = 10;
    bool needDigit = false;
    if (c == '0') {
        uint8_t next;
        if (Peek(next)) {
            if (next == 'x' || next == 'X') {
                base = 16;
                needDigit = true;
                Get(next);
            } else if (next == 'b') {
                base = 2;
                needDigit = true;
                Get(next);
            } else {
                base = 8;
            }
        }
    }
    // The negative range reaches one further than the positive one.
    const uint64_t limit = negative ? (uint64_t(1) << 63) : (uint64_t(1) << 63) - 1;
    for (;;) {
        if (!Peek(c)) break;
        uint8_t upper = (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c;
        uint32_t digit;
        if (IsDigit(upper)) digit = upper - '0';
        else if (upper >= 'A' && upper <= 'F') digit = upper - 'A' + 10;
        else break;
        // A character that is no digit of the base ends the number and stays unread: "12abc" gives
        // 12.
        if (digit >= base) break;
        // Checks before multiplying, so magnitude cannot wrap. At 922337203685477580 a further 7
        // just fits a positive decimal number, while 8 fails.
        if (magnitude > (limit - digit) / base) return false;
        magnitude = magnitude * base + digit;
        Get(c);
        needDigit = false;
    }
    if (needDigit) return false;
    // 2^63 has no positive int64_t counterpart to negate, so INT64_MIN is set directly.
    if (negative) value = magnitude == (uint64_t(1) << 63) ? INT64_MIN : -static_cast<int64_t>(magnitude);
    else value = static_cast<int64_t>(magnitude);
    return true;
}

// On failure value keeps its old content, though the number is consumed: ReadUInt8 on "300"
// returns false and moves past it.
template <class T>
bool qvParseFile::ReadRanged(T& value, bool skip, int64_t low, int64_t high) {
    int64_t v;
    if (!ReadInteger(v, skip) || v < low || v > high) return false;
    value = static_cast<T>(v);
    return true;
}

bool qvParseFile::ReadSInt8(int8_t& value, bool skip) { return ReadRanged(value, skip, -128, 127); }
bool qvParseFile::ReadUInt8(uint8_t& value, bool skip) { return ReadRanged(value, skip, 0, 255); }
bool qvParseFile::ReadSInt16(int16_t& value, bool skip) {
    return ReadRanged(value, skip, -32768, 32767);
}
bool qvParseFile::ReadUInt16(uint16_t& value, bool skip) { return ReadRanged(value, skip, 0, 65535); }
bool qvParseFile::ReadSInt32(int32_t& value, bool skip) {
    return ReadRanged(value, skip, INT32_MIN, INT32_MAX);
}
bool qvParseFile::ReadUInt32(uint32_t& value, bool skip) {
    return ReadRanged(value, skip, 0, UINT32_MAX);
}

// Collects the number's characters by hand, so spellings such as "inf", "nan" or hexadecimal never
// reach strtod_l. Space after a sign is dropped: "- 2.5" gives -2.5.
bool qvParseFile::ReadDouble(double& value, bool skip) {
    value = 0;
    if (skip) SkipSpace();
    uint8_t c;
    if (!Peek(c)) return false;
    // Characters beyond the token's room are consumed but make the read fail.
    uint32_t n = 0;
    bool overflow = false;
    auto store = [&](uint8_t ch) {
        if (n < maxTokenLength_) token_[n++] = static_cast<char>(ch);
        else overflow = true;
    };
    auto digits = [&]() {
        uint8_t d;
        while (Peek(d) && IsDigit(d)) {
            Get(d);
            store(d);
        }
    };
    if (c == '+' || c == '-') {
        store(c);
        Get(c);
        SkipSpace();
        if (!Peek(c)) return false;
    }
    if (c != '.') {
        if (!IsDigit(c)) return false;
        digits();
    }
    if (Peek(c) && c == '.') {
        Get(c);
        store(c);
        digits();
    }
    if (Peek(c) && (c == 'e' || c == 'E')) {
        Get(c);
        store(c);
        if (Peek(c) && (c == '+' || c == '-')) {
            Get(c);
            store(c);
            SkipSpace();
        }
        digits();
    }
    if (n == 0 || overflow) return false;
    // n can equal maxTokenLength_ here, so token_ must have room for one byte more.
    token_[n] = 0;
    // The explicit locale keeps the decimal separator independent of the process locale.
    const double parsed = strtod_l(token_, nullptr, qvCLocale());
    // A number too large for a double (1e999) is no number.
    if (!std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}
