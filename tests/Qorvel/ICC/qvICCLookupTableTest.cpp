/*
 * Checks the multi-dimensional lookup table and the 3 x 3 matrix with offsets that lookup tags are
 * built from. Values go in as doubles, are stored with 8 or 16 bits, and come back as the rounded
 * and clamped numbers, so the tests compare with exact fractions of 255 or 65535. A table has to
 * get its channel counts, from Create or Initialize, before it can be read, filled or written. The
 * byte tests cover the 20-byte grid header, the big-endian values and the matrix's fixed-point
 * form.
 */
#include "ICC/qvICCLookupTable.h"

#include "ICC/qvICCMatrix.h"
#include "qvICCTagBytes.h"

namespace {

Bytes WriteTable(const qvICCLookupTable& table, bool withGridHeader) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    table.Write(qvICCWriterPtr(new qvICCWriter(stream)), withGridHeader);
    return StreamBytes(stream);
}

// A CLUT element with the grid header read into a table of the given counts.
qvICCLookupTablePtr ReadElement(uint8_t inputs, uint8_t outputs, const Bytes& bytes) {
    // Initialize has to come before Read: the grid header holds grid points and precision but no
    // channel counts, so the table must already know them.
    qvICCLookupTablePtr table = qvICCLookupTable::Create();
    table->Initialize(inputs, outputs);
    table->Read(TagReaderOver(bytes), true);
    return table;
}

// The header is 20 bytes: one grid count for each of 16 possible inputs, the precision, and three
// zero bytes. At most 16 points may be passed, as the fill length is an unsigned subtraction.
Bytes GridHeader(std::initializer_list<uint8_t> points, uint8_t precision) {
    ByteBuilder b;
    for (uint8_t p : points) b.U8(p);
    b.Zeros(16 - points.size()).U8(precision).Zeros(3);
    return b;
}

}  // namespace

TEST(qvICCLookupTable, CreateSizes) {
    qvICCLookupTablePtr table = qvICCLookupTable::Create(3, 3, 17, 2);
    // 17^3 = 4913 nodes, times 3 outputs is 14739 values, times 2 bytes is 29478.
    EXPECT_EQ(table->GetGridIndices().GetNumElements(), 4913u);
    EXPECT_EQ(table->GetValueCount(), 14739u);
    EXPECT_EQ(table->GetDataSize(), 29478u);
    std::vector<double> values;
    table->GetValues(values);
    EXPECT_EQ(values, std::vector<double>(14739, 0.0));

    qvICCLookupTablePtr single = qvICCLookupTable::Create(1, 1, 1, 1);
    EXPECT_EQ(single->GetValueCount(), 1u);
    // A channel with a single grid point has its only position at 0, a case where spacing by 1 /
    // (points - 1) would divide by zero.
    EXPECT_EQ(single->GetGridIndices().GetChannelGridSpec(0), std::vector<double>{0.0});
}

TEST(qvICCLookupTable, CreateRefusesBadCounts) {
    // Inputs and outputs must lie in 1..16, the precision must be 1 or 2, and the grid needs at
    // least one point.
    const uint8_t cases[][4] = {
        {0, 3, 17, 1}, {17, 3, 17, 1}, {3, 0, 17, 1}, {3, 17, 17, 1},
        {3, 3, 17, 3}, {3, 3, 0, 1},
        {16, 16, 255, 2},  // a value block that does not fit in 32 bits
    };
    for (const auto& c : cases) {
        EXPECT_QV_CODE(qvICCLookupTable::Create(c[0], c[1], c[2], c[3]), 29);
    }
    EXPECT_QV_CODE(qvICCLookupTable::Create()->Initialize(0, 3), 29);
    EXPECT_QV_CODE(qvICCLookupTable::Clone(qvICCLookupTablePtr()), 19);
}

TEST(qvICCLookupTable, ValueEncoding) {
    // Ties round up: 0.5 * 255 = 127.5 gives 128, and 0.5 * 65535 = 32767.5 gives 32768. Without
    // clamping, 1.004 would round to 256 and be stored in a byte as 0.
    struct Case {
        uint8_t precision;
        double value;
        double expected;
    } cases[] = {
        {1, 0.5, 128 / 255.0},
        {2, 0.5, 32768 / 65535.0},
        {1, 0.2, 51 / 255.0},
        {2, 0.2, 13107 / 65535.0},
        {2, -0.001, 0.0},
        // Out of range values are clamped, never wrapped around.
        {2, 1.00001, 1.0},
        {1, 1.004, 1.0},
        {2, -3.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.precision) << " " << c.value);
        qvICCLookupTablePtr table = qvICCLookupTable::Create(1, 2, 2, c.precision);
        table->SetValues(std::vector<double>(4, c.value));
        std::vector<double> values;
        table->GetValues(values);
        EXPECT_EQ(values, std::vector<double>(4, c.expected));
    }
}

TEST(qvICCLookupTable, ExtendedRange) {
    qvICCLookupTablePtr table = qvICCLookupTable::Create(1, 4, 1, 2);
    // The flag maps 0..1 to 6425..59110 at 16 bits, which leaves room for values outside that
    // range. On that line -0.2 falls at -4112 and 1.2 at 69647, so both are clamped to the ends.
    // At 8 bits, below, the flag changes nothing and 0 and 1 stay at the ends.
    table->SetValues(true, {0.0, 1.0, -0.2, 1.2});
    const uint16_t* data = table->GetGridPointData16({0});
    EXPECT_EQ(std::vector<uint16_t>(data, data + 4), (std::vector<uint16_t>{6425, 59110, 0, 65535}));

    qvICCLookupTablePtr eight = qvICCLookupTable::Create(1, 4, 1, 1);
    eight->SetValues(true, {0.0, 1.0, 0.5, 0.2});
    std::vector<double> values;
    eight->GetValues(values);
    EXPECT_EQ(values, (std::vector<double>{0.0, 1.0, 128 / 255.0, 51 / 255.0}));
}

TEST(qvICCLookupTable, NodeAccess) {
    qvICCLookupTablePtr table = qvICCLookupTable::Create(2, 3, 3, 2);
    table->SetGridPointValues({1, 2}, {0.0, 0.5, 1.0});
    std::vector<double> node;
    table->GetGridPointValues({1, 2}, node);
    EXPECT_EQ(node, (std::vector<double>{0.0, 32768 / 65535.0, 1.0}));
    // Node (1, 2) is element 5: its values start at value 15.
    std::vector<double> all;
    // The last input varies fastest: with 3 grid points, node (1, 2) is 1 * 3 + 2 = 5, and 5 * 3
    // outputs = 15. Index 16 is therefore the node's second output, the 0.5 set above.
    table->GetValues(all);
    EXPECT_EQ(all[16], 32768 / 65535.0);
    EXPECT_EQ(table->GetGridPointData16({1, 2})[2], 65535);

    EXPECT_QV_CODE(table->SetGridPointValues({1, 2}, {0.0, 0.5}), 27);
    EXPECT_THROW(table->GetGridPointValues({1}, node), qvArgumentInvalidException);
    EXPECT_THROW(table->GetGridPointValues({1, 3}, node), qvArgumentOutOfRangeException);
    // The table holds 9 nodes of 3 values, 27 in all. A list of 26 is refused as a whole, and the
    // reads that follow show that nothing was overwritten.
    EXPECT_QV_CODE(table->SetValues(std::vector<double>(26, 0.1)), 27);
    table->GetValues(all);
    EXPECT_EQ(all[16], 32768 / 65535.0);
    // 16-bit access to an 8-bit table is refused, since the pointer would run over values of the
    // wrong width.
    EXPECT_QV_CODE(qvICCLookupTable::Create(1, 1, 2, 1)->GetGridPointData16({0}), 23);

    std::vector<double> none;
    EXPECT_QV_CODE(qvICCLookupTable::Create()->GetValues(none), 23);
}

TEST(qvICCLookupTable, CloneIsDeep) {
    qvICCLookupTablePtr table = qvICCLookupTable::Create(1, 1, 2, 1);
    table->SetValues({0.0, 1.0});
    qvICCLookupTablePtr copy = qvICCLookupTable::Clone(table);
    table->SetValues({1.0, 1.0});
    std::vector<double> values;
    copy->GetValues(values);
    EXPECT_EQ(values, (std::vector<double>{0.0, 1.0}));
}

TEST(qvICCLookupTable, ElementWithGridHeader) {
    qvICCLookupTablePtr table = qvICCLookupTable::Create(3, 1, 9, 1);
    const Bytes written = WriteTable(*table, true);
    // 20 header bytes, then 9^3 = 729 one-byte values.
    ASSERT_EQ(written.size(), 20u + 729);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 20), GridHeader({9, 9, 9}, 1));

    // 16-bit values are big-endian on file and native in memory.
    const Bytes element = ByteBuilder().Raw(GridHeader({2, 1, 7, 7}, 2)).U16(0x1234).U16(0xFFFF);
    qvICCLookupTablePtr read = ReadElement(2, 1, element);
    EXPECT_EQ(read->GetPrecision(), 2);
    EXPECT_EQ(read->GetGridPointData16({1, 0})[0], 0xFFFF);
    EXPECT_EQ(read->GetGridPointData16({0, 0})[0], 0x1234);
    // The bytes of unused channels were ignored and are written as 0.
    EXPECT_EQ(WriteTable(*read, true), Bytes(ByteBuilder().Raw(GridHeader({2, 1}, 2)).U16(0x1234).U16(0xFFFF)));
}

TEST(qvICCLookupTable, MalformedElements) {
    // Code 23 stands beside unusable header contents, and 37 beside data that end early. The 2 x 2
    // grid needs 8 bytes and gets 7. Three channels of 255 points take 33162750 bytes, which fits
    // in 32 bits, so only the missing data stop it; a fourth channel brings it to 8456501250
    // bytes, and the size itself is refused.
    struct Case {
        const char* name;
        uint8_t inputs;
        Bytes bytes;
        int32_t code;
    } cases[] = {
        {"precision 3", 2, ByteBuilder().Raw(GridHeader({2, 2}, 3)).Zeros(12), 23},
        {"precision 0", 2, ByteBuilder().Raw(GridHeader({2, 2}, 0)).Zeros(12), 23},
        {"a used channel without grid points", 2, ByteBuilder().Raw(GridHeader({2, 0}, 1)).Zeros(12), 23},
        {"values cut short", 2, ByteBuilder().Raw(GridHeader({2, 2}, 2)).Zeros(7), 37},
        // 255^3 x 2 values: refused from the data present, before any storage.
        {"huge grid", 3, ByteBuilder().Raw(GridHeader({255, 255, 255}, 2)).Zeros(64), 37},
        {"grid beyond 32 bits", 4, ByteBuilder().Raw(GridHeader({255, 255, 255, 255}, 2)).Zeros(64), 121002},
        {"header cut short", 2, Bytes(10, 2), 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_QV_CODE(ReadElement(c.inputs, 1, c.bytes), c.code);
    }
    EXPECT_QV_CODE(qvICCLookupTable::Create()->Read(qvICCReaderPtr(), true), 28);
    EXPECT_QV_CODE(WriteTable(*qvICCLookupTable::Create(), true), 23);
}

// ------------------------------------------------------------ matrix

TEST(qvICCMatrix, FileForm) {
    // Nine matrix elements row by row, then three offsets from byte 36 on. Numbers are multiplied
    // by 65536 and rounded: -0.5 becomes 0xFFFF8000, and 1/3 becomes 21845, or 0x5555.
    qvICCMatrix matrix({1.0, -0.5, 1.0 / 3, 0, 0, 0, 0, 0, 0, 40000.0, -40000.0, 0});
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    matrix.Write(qvICCWriterPtr(new qvICCWriter(stream)), true);
    const Bytes written = StreamBytes(stream);
    ASSERT_EQ(written.size(), 48u);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 12),
              Bytes(ByteBuilder().U32(0x00010000).U32(0xFFFF8000).U32(0x00005555)));
    // Offsets beyond the s15Fixed16 range are clamped to its ends.
    EXPECT_EQ(Bytes(written.begin() + 36, written.begin() + 44),
              Bytes(ByteBuilder().U32(0x7FFFFFFF).U32(0x80000000)));

    qvICCMatrix read;
    // With false the offsets stay 0 although the bytes hold some. The second read, with true,
    // picks them up, and -40000 comes back as the clamped -32768.
    read.Read(TagReaderOver(written), false);
    EXPECT_EQ(read.GetElement(0, 1), -0.5);
    EXPECT_EQ(read.GetElement(0, 2), 0x5555 / 65536.0);
    EXPECT_EQ(read.GetOffset(0), 0.0);
    read.Read(TagReaderOver(written), true);
    EXPECT_EQ(read.GetOffset(1), -32768.0);
}

TEST(qvICCMatrix, IdentityAndAccess) {
    EXPECT_TRUE(qvICCMatrix::GetIdentity().IsIdentity());
    EXPECT_TRUE(qvICCMatrix(std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}).IsIdentity());
    EXPECT_FALSE(qvICCMatrix().IsIdentity());
    // The vector constructor keeps the doubles as given and the identity check is exact, so one
    // ten-millionth too much already fails it.
    EXPECT_FALSE(qvICCMatrix(std::vector<double>{1.0000001, 0, 0, 0, 1, 0, 0, 0, 1}).IsIdentity());
    // The nine-number constructor rounds to the file's resolution.
    EXPECT_EQ(qvICCMatrix(1.0000001, 0, 0, 0, 1, 0, 0, 0, 0.1).GetElement(2, 2), 6554 / 65536.0);

    const qvICCMatrix nine(std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(nine.GetOffset(2), 0.0);
    EXPECT_QV_CODE(nine.GetOffset(3), 29);
    EXPECT_QV_CODE(nine.GetElement(3, 0), 29);
    EXPECT_QV_CODE(qvICCMatrix(std::vector<double>(10, 1.0)), 27);

    std::vector<double> v = {0.2, 0.3, 0.4};
    qvICCMatrix::GetIdentity().ApplyInPlace(v, v);
    EXPECT_EQ(v, (std::vector<double>{0.2, 0.3, 0.4}));
    const qvICCMatrix withOffsets({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30});
    // Input and output are the same vector, so each row must still see the old values. The first
    // result is 12, and if it replaced 0.2 too early the third row would come out wrong.
    withOffsets.ApplyInPlace(v, v);
    EXPECT_DOUBLE_EQ(v[0], 0.2 + 0.6 + 1.2 + 10);
    EXPECT_DOUBLE_EQ(v[2], 1.4 + 2.4 + 3.6 + 30);
    EXPECT_QV_CODE(withOffsets.Apply({1, 2}), 27);
    EXPECT_QV_CODE(withOffsets.Apply({1, 2, 3, 4}), 27);
}
