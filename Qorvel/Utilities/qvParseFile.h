// Character-level reader of text from a byte stream: reads in blocks of up to
// 1024 bytes, counts lines, and offers the token readers of the dictionary
// text (identifiers, words, quoted strings, lines, integers and doubles).
#pragma once

#include <cstdint>
#include <string>

#include "System/qvStream.h"
#include "Utilities/qvPath.h"

class qvParseFile {
public:
    // Opens the file for reading; when that fails the tokenizer has no stream
    // and reports the end of the source everywhere.
    explicit qvParseFile(const qvPath& path);
    // Shares the caller's stream.
    explicit qvParseFile(const qvStreamPtr& stream);
    // Closes the stream (also a caller's) and releases it.
    virtual ~qvParseFile();
    qvParseFile(const qvParseFile&) = delete;
    qvParseFile& operator=(const qvParseFile&) = delete;

    bool HasStream() const { return !stream_.IsEmpty(); }

    bool Peek(uint8_t& byte);
    bool Get(uint8_t& byte);
    bool Unget();

    void SkipWhitespace();
    void SkipWhitespaceAndComments();
    void SkipSpace();
    void SkipBlanks();
    void SkipLine();

    bool ReadIdentifier(std::string& out, bool skip);
    bool ReadWord(std::string& out, bool skip);
    bool ReadString(std::string& out, bool skip);
    bool ReadDelimited(std::string& out, uint8_t delimiter, bool skip);
    bool ReadUntil(std::string& out, uint8_t delimiter);
    bool ReadLine(std::string& out);
    bool ReadInteger(int64_t& value, bool skip);
    bool ReadSInt8(int8_t& value, bool skip);
    bool ReadUInt8(uint8_t& value, bool skip);
    bool ReadSInt16(int16_t& value, bool skip);
    bool ReadUInt16(uint16_t& value, bool skip);
    bool ReadSInt32(int32_t& value, bool skip);
    bool ReadUInt32(uint32_t& value, bool skip);
    bool ReadDouble(double& value, bool skip);

    // Read and set directly by the tokenizer's users.
    uint32_t lineNumber = 1;
    bool escapesEnabled = false;
    bool commentsEnabled = false;

private:
    template <class T>
    bool ReadRanged(T& value, bool skip, int64_t low, int64_t high);

    qvStreamPtr stream_;
    qvPath path_;
    uint8_t readBuffer_[1024];
    uint32_t readBufferSize_ = 1024;
    uint32_t readEnd_ = 0;
    uint32_t readPos_ = 0;
    char token_[1024];
    uint32_t maxTokenLength_ = 1023;
    uint32_t keepCount_ = 0;
    bool atEnd_ = false;
    bool lastGetCountedLine_ = false;
};
