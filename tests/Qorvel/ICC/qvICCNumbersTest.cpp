/*
 * Pins down how ICC number types turn doubles into big-endian fixed-point codes and back:
 * rounding, clamping, signedness and the scale of each PCS encoding. Values are written through a
 * memory stream and compared with literal bytes, or literal bytes are read back through a reader.
 * The date, thread and null-pointer tests cover the remaining behaviour of these types, and the
 * converter test checks the same fixed-point codes behind a scale of 100.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "ICC/qvICCNumbers.h"
#include "ICCTestUtil.h"

namespace {

template <class T>
Bytes WriteValue(const T& value) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    value.Write(qvICCWriterPtr(new qvICCWriter(stream)));
    return BytesOf(stream);
}

}  // namespace

TEST(qvICCNumbersTest, EncodersRoundHalfAwayFromZeroAndClamp) {
    // 0.5 / 65536 lies halfway between the codes 0 and 1; rounding half to even would give 0.
    // 40000 * 65536 exceeds the int32_t range and must stop at its limit, and NAN has to give 0.
    struct Case {
        double v;
        int32_t expected;
    } cases[] = {
        {0.5 / 65536, 1}, {-0.5 / 65536, -1}, {1.5 / 65536, 2}, {-0.0, 0}, {1.0, 65536},
        {40000.0, 2147483647}, {-40000.0, -2147483647 - 1}, {NAN, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(qvICCToS15Fixed16(c.v), c.expected) << c.v;

    EXPECT_EQ(qvICCEncodeUInt16(1.00001, 65535.0), 65535);  // not wrapped to 0
    EXPECT_EQ(qvICCEncodeUInt16(-0.2, 65535.0), 0);
    // 0.5 * 65535 = 32767.5, a tie that goes up to 32768.
    EXPECT_EQ(qvICCEncodeUInt16(0.5, 65535.0), 32768);
    EXPECT_EQ(qvICCEncodeUInt8(2.0, 255.0), 255);
    EXPECT_EQ(qvICCToU16Fixed16(-1.0), 0u);
}

TEST(qvICCNumbersTest, XYZNumberBytes) {
    // 63190 is 0xF6D6 and 54061 is 0xD32D; as multiples of 1/65536 they are held exactly, so the
    // comparison after reading can be exact.
    qvICCFixedXYZNumber n(63190 / 65536.0, 1.0, 54061 / 65536.0);
    Bytes bytes = WriteValue(n);
    EXPECT_EQ(bytes, (Bytes{0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D}));
    qvICCFixedXYZNumber back;
    back.Read(ReaderOver(bytes));
    EXPECT_EQ(back, n);

    // The same four bytes, FF FF 00 00, are read as signed in the XYZ number (-1) and as unsigned
    // in the XY number (65535).
    qvICCFixedXYZNumber negative;
    negative.Read(ReaderOver({0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(negative.GetX(), -1.0);
    qvICCFixedXYNumber xy;
    xy.Read(ReaderOver({0xFF, 0xFF, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(xy.GetX(), 65535.0);
}

TEST(qvICCNumbersTest, PCSCoordinateEncodings) {
    // Lab scales L by 655.35 and stores a and b as (value + 128) * 257: 10 gives 138 * 257 =
    // 35466. LabV2 uses 652.8 and 256 instead, so L = 100 gives 65280. XYZ uses 32768 for 1.0, and
    // 0.9642 * 32768 = 31594.9 rounds to 31595.
    struct Case {
        const char* name;
        void (qvICCPCSCoordinate::*set)(double, double, double);
        double in[3];
        uint16_t out[3];
    } cases[] = {
        {"Lab", &qvICCPCSCoordinate::SetLab, {100, 0, 0}, {65535, 32896, 32896}},
        {"Lab", &qvICCPCSCoordinate::SetLab, {0, -128, 127}, {0, 0, 65535}},
        {"Lab", &qvICCPCSCoordinate::SetLab, {50, 10, -10}, {32768, 35466, 30326}},
        {"Lab clamped", &qvICCPCSCoordinate::SetLab, {101, 130, -140}, {65535, 65535, 0}},
        {"LabV2", &qvICCPCSCoordinate::SetLabV2, {100, 0, 0}, {65280, 32768, 32768}},
        {"XYZ", &qvICCPCSCoordinate::SetXYZ, {1, 1, 1}, {32768, 32768, 32768}},
        {"XYZ", &qvICCPCSCoordinate::SetXYZ, {0.9642, 1.0, 0.8249}, {31595, 32768, 27030}},
    };
    for (const Case& c : cases) {
        qvICCPCSCoordinate coord;
        (coord.*c.set)(c.in[0], c.in[1], c.in[2]);
        uint16_t v[3];
        coord.GetValues(v[0], v[1], v[2]);
        EXPECT_EQ(v[0], c.out[0]) << c.name << " " << c.in[0];
        EXPECT_EQ(v[1], c.out[1]) << c.name << " " << c.in[1];
        EXPECT_EQ(v[2], c.out[2]) << c.name << " " << c.in[2];
    }

    double L, a, b;
    // Decoding inverts the scale: 65535 / 257 - 128 = 127.
    qvICCPCSCoordinate(0, 65535, 65535).GetLab(L, a, b);
    EXPECT_DOUBLE_EQ(a, 127.0);
    EXPECT_DOUBLE_EQ(b, 127.0);
    qvICCPCSCoordinate::LabOrigin().GetLab(L, a, b);
    EXPECT_DOUBLE_EQ(L, 0.0);
    EXPECT_DOUBLE_EQ(a, 0.0);
    EXPECT_DOUBLE_EQ(b, 0.0);
    EXPECT_EQ(WriteValue(qvICCPCSCoordinate(1, 2, 0xFFFF)), (Bytes{0, 1, 0, 2, 0xFF, 0xFF}));
}

TEST(qvICCNumbersTest, DateTimeKeepsFieldsAndBreaksDownUTC) {
    // Year 2021, month 13, day 0, hour 25, minute 61, second 99: out-of-range fields must survive
    // reading and writing without being corrected or refused.
    Bytes bytes{0x07, 0xE5, 0, 13, 0, 0, 0, 25, 0, 61, 0, 99};
    qvICCDateTime dt;
    dt.Read(ReaderOver(bytes));
    EXPECT_EQ(dt.GetMonth(), 13);
    EXPECT_EQ(WriteValue(dt), bytes);

    // 2021-03-03 09:30:05 UTC
    EXPECT_EQ(qvICCDateTime::FromTime(1614763805), qvICCDateTime(2021, 3, 3, 9, 30, 5));
}

TEST(qvICCNumbersTest, NowIsSafeOnSeveralThreads) {
    std::vector<std::thread> threads;
    // The vector has its full size before the first thread starts, so no element moves, and each
    // thread writes an element of its own. The results are read only after all threads are joined.
    std::vector<qvICCDateTime> results(8);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = qvICCDateTime::Now(); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_GE(r.GetYear(), 2024);
}

TEST(qvICCNumbersTest, EmptyReaderOrWriterRaises) {
    qvICCFixedXYZNumber n;
    EXPECT_THROW(n.Read(qvICCReaderPtr()), qvArgumentNullException);
    EXPECT_THROW(n.Write(qvICCWriterPtr()), qvArgumentNullException);
    qvICCDateTime dt;
    EXPECT_THROW(dt.Read(qvICCReaderPtr()), qvArgumentNullException);
}

#include "ICC/qvICCXYZConverter.h"

TEST(qvICCXYZConverterTest, QuantisesAndScales) {
    qvICCXYZConverter converter;
    // Input is on a scale where Y = 100 is white: 96.42 / 100 * 65536 = 63189.8, stored as 63190.
    // Converting back therefore gives about 96.4203, not 96.42, and the expected values below are
    // built from the rounded codes.
    const qvICCFixedXYZNumber& n = converter.ToFixedXYZ(96.42, 100, 82.49);
    EXPECT_EQ(n, qvICCFixedXYZNumber(63190 / 65536.0, 1.0, 54061 / 65536.0));
    qvICCFixedXYZNumber back;
    back.Read(ReaderOver(WriteValue(n)));
    EXPECT_EQ(back, n);
    const qvXYZ& xyz = converter.FromFixedXYZ(n);
    EXPECT_EQ(xyz.x, 100 * 63190 / 65536.0);
    EXPECT_EQ(xyz.y, 100.0);
    EXPECT_EQ(xyz.z, 100 * 54061 / 65536.0);
}
