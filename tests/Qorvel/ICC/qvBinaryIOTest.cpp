/*
 * Checks that the ICC reader and writer use big-endian order, and how they behave at the edges:
 * short input, zero counts and a missing stream. Input comes from byte lists wrapped in memory
 * streams, and written output is read back as bytes.
 */
#include <gtest/gtest.h>

#include "ICCTestUtil.h"

TEST(qvBinaryReaderTest, ReadsBigEndianValues) {
    // Eleven bytes, read as 4 + 2 + 4 + 1. FF FF FF FE is -2 in two's complement.
    qvICCReaderPtr reader = ReaderOver({0x61, 0x63, 0x73, 0x70, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFE, 0x7F});
    uint32_t sig = 0;
    uint16_t u16 = 0;
    int32_t i32 = 0;
    uint8_t u8 = 0;
    reader->ReadUInt32(sig);
    reader->ReadUInt16(u16);
    reader->ReadInt32(i32);
    reader->ReadUInt8(u8);
    EXPECT_EQ(sig, qvICCSignature("acsp"));
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(i32, -2);
    EXPECT_EQ(u8, 0x7F);
}

TEST(qvBinaryReaderTest, ShortReadRaisesAndStoresNothing) {
    qvICCReaderPtr reader = ReaderOver({1, 2, 3});
    // A marker value that must survive the failed read.
    uint32_t value = 77;
    EXPECT_THROW(reader->ReadUInt32(value), qvEndOfStreamException);
    EXPECT_EQ(value, 77u);

    // Five bytes hold two whole 16-bit values and half of a third. The whole ones are stored
    // before the exception, and the third element keeps its 9.
    qvICCReaderPtr arrays = ReaderOver({0, 1, 0, 2, 0});
    uint16_t values[3] = {9, 9, 9};
    EXPECT_THROW(arrays->ReadArray(values, 3), qvEndOfStreamException);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(values[2], 9);

    uint8_t buffer[4];
    EXPECT_THROW(ReaderOver({1, 2})->ReadBytes(buffer, 4), qvEndOfStreamException);
}

TEST(qvBinaryReaderTest, ZeroCountsReadNothing) {
    // Even on an empty stream, a request for nothing is not an end-of-stream error.
    qvICCReaderPtr reader = ReaderOver({});
    uint8_t bytes[1];
    uint32_t words[1];
    EXPECT_NO_THROW(reader->ReadBytes(bytes, 0));
    EXPECT_NO_THROW(reader->ReadArray(words, 0));
}

TEST(qvBinaryWriterTest, WritesBigEndianValues) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    qvICCWriterPtr writer(new qvICCWriter(stream));
    writer->WriteInt32(-1);
    writer->WriteUInt16(0x1234);
    writer->WriteUInt32(0x01020304);
    const uint16_t pair[2] = {0xABCD, 0x0001};
    writer->WriteArray(pair, 2);
    EXPECT_EQ(BytesOf(stream), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34, 1, 2, 3, 4, 0xAB, 0xCD, 0, 1}));
}

TEST(qvBinaryIOTest, EmptyStreamRaisesAtConstruction) {
    // Braces are needed, since with parentheses the statement would be parsed as a function
    // declaration.
    EXPECT_THROW(qvICCReader{qvStreamPtr()}, qvArgumentNullException);
    EXPECT_THROW(qvICCWriter{qvStreamPtr()}, qvArgumentNullException);
}
