/*
 * Checks how the simple tag types read an element of a given size, write it back and expose its
 * values. A table drives the first test: each row's type is created through the registry and read
 * with a size stated apart from the bytes, then either compared with the expected output or
 * required to throw. The second test checks decoded numbers, because a reader and a writer that
 * were wrong in the same way would still pass a round trip.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ICC/qvICCSimpleTags.h"
#include "ICCTestUtil.h"

namespace {

// The body follows 8 bytes of type signature and reserved space, so 12 body bytes give a 20-byte
// element.
Bytes TagElement(const char (&sig)[5], std::initializer_list<uint8_t> body) {
    Bytes b = TagStart(sig);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

enum Outcome { RoundTrip, DataError, TypeError };

}  // namespace

class qvICCSimpleTagsTest : public DefaultFactoryTest {};

TEST_F(qvICCSimpleTagsTest, ReadSizeRulesAndRoundTrip) {
    const Bytes xyz = TagElement("XYZ ", {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D});
    // The head takes 8 bytes, the two 16-bit fields 4, and the six 32-bit numbers (two for each of
    // 3 channels) 24, which makes 36.
    const Bytes chrm3 = [] {
        Bytes b = TagStart("chrm");
        Put16(b, 3);
        Put16(b, 2);
        for (int i = 0; i < 6; ++i) Put32(b, 0xA3D7 + i);
        return b;
    }();
    // The four extra bytes are accepted on read but dropped on write, so 40 bytes come back as 36.
    Bytes chrm3Padded = chrm3;
    Put32(chrm3Padded, 0);
    const Bytes meas = [] {
        Bytes b = TagStart("meas");
        for (uint32_t v : {1u, 2u, 3u, 4u, 5u, 0x10000u, 7u}) Put32(b, v);
        return b;
    }();
    Bytes view = TagStart("view");
    for (int i = 0; i < 7; ++i) Put32(view, 0x10000 * i);
    struct Case {
        const char* name;
        uint32_t type;
        Bytes bytes;
        // Passed to Read as the element's size, whatever the byte count. "XYZ 21" has only 20
        // bytes behind it, yet must give a data error and not an end of stream: 13 bytes after the
        // head are no multiple of 12, and that rule comes first.
        uint32_t size;
        Outcome outcome;
        Bytes written;  // empty: the bytes read
    } cases[] = {
        {"XYZ one", qvICCSignature("XYZ "), xyz, 20, RoundTrip, {}},
        {"XYZ empty", qvICCSignature("XYZ "), TagStart("XYZ "), 8, RoundTrip, {}},
        {"XYZ 21", qvICCSignature("XYZ "), xyz, 21, DataError, {}},
        {"XYZ 0", qvICCSignature("XYZ "), xyz, 0, DataError, {}},
        {"chrm 36", qvICCSignature("chrm"), chrm3, 36, RoundTrip, {}},
        {"chrm 40", qvICCSignature("chrm"), chrm3Padded, 40, RoundTrip, chrm3},
        {"chrm 35", qvICCSignature("chrm"), chrm3, 35, DataError, {}},
        {"sig", qvICCSignature("sig "), TagElement("sig ", {'p', 'r', 't', 'r'}), 12, RoundTrip, {}},
        {"sig 16", qvICCSignature("sig "), TagElement("sig ", {'p', 'r', 't', 'r', 0, 0, 0, 0}), 16, DataError, {}},
        {"sig on XYZ", qvICCSignature("sig "), TagElement("XYZ ", {0, 0, 0, 0}), 12, TypeError, {}},
        {"data flag 2", qvICCSignature("data"), TagElement("data", {0, 0, 0, 2, 'a'}), 13, RoundTrip,
         TagElement("data", {0, 0, 0, 0, 'a'})},
        {"data empty", qvICCSignature("data"), TagElement("data", {0, 0, 0, 1}), 12, RoundTrip, {}},
        {"dtim", qvICCSignature("dtim"), TagElement("dtim", {7, 229, 0, 13, 0, 1, 0, 2, 0, 3, 0, 4}), 20, RoundTrip,
         {}},
        {"meas", qvICCSignature("meas"), meas, 36, RoundTrip, {}},
        {"meas 38", qvICCSignature("meas"), meas, 38, DataError, {}},
        {"view", qvICCSignature("view"), view, 36, RoundTrip, {}},
        {"view 38", qvICCSignature("view"), view, 38, DataError, {}},
        {"ui16 13", qvICCSignature("ui16"), TagElement("ui16", {1, 2, 3, 4, 5}), 13, DataError, {}},
        {"ui08 13", qvICCSignature("ui08"), TagElement("ui08", {1, 2, 3, 4, 5}), 13, RoundTrip, {}},
        {"sf32", qvICCSignature("sf32"), TagElement("sf32", {0xFF, 0xFF, 0x80, 0}), 12, RoundTrip, {}},
        {"uf32", qvICCSignature("uf32"), TagElement("uf32", {0, 1, 0, 0}), 12, RoundTrip, {}},
        {"ui32", qvICCSignature("ui32"), TagElement("ui32", {0, 1, 0, 0, 0, 0, 0, 9}), 16, RoundTrip, {}},
        {"ui32 truncated", qvICCSignature("ui32"), TagElement("ui32", {0, 1}), 16, RoundTrip, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvICCTagPtr tag = qvICCTagRegistry::GetInstance()->Create(c.type);
        ASSERT_EQ(tag->GetTypeSignature(), c.type);
        qvICCReaderPtr reader = ReaderOver(c.bytes);
        switch (c.outcome) {
            case DataError:
                EXPECT_THROW(tag->Read(reader, c.size), qvICCTagDataException);
                break;
            case TypeError:
                EXPECT_THROW(tag->Read(reader, c.size), qvICCTagTypeException);
                break;
            case RoundTrip:
                // "ui32 truncated" lands here: size 16 is valid for two numbers, but only 10 bytes
                // exist, so the stream fails and there is nothing to write back.
                if (c.bytes.size() < c.size) {
                    EXPECT_THROW(tag->Read(reader, c.size), qvEndOfStreamException);
                    break;
                }
                tag->Read(reader, c.size);
                EXPECT_EQ(WriteTag(*tag), c.written.empty() ? c.bytes : c.written);
                EXPECT_EQ(WriteTag(*tag->Clone()), WriteTag(*tag));
                break;
        }
    }
}

TEST_F(qvICCSimpleTagsTest, Values) {
    qvICCXYZArrayTag xyz;
    xyz.Read(ReaderOver(TagElement("XYZ ", {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D})), 20);
    // 0xF6D6 is 63190, about 0.9642 after division by 65536, and 0x00010000 is exactly 1.
    EXPECT_EQ(xyz.GetXYZ(0), qvICCFixedXYZNumber(63190 / 65536.0, 1.0, 54061 / 65536.0));
    EXPECT_THROW(xyz.GetXYZ(1), qvArgumentOutOfRangeException);

    qvICCS15Fixed16ArrayTag sf32;
    sf32.Read(ReaderOver(TagElement("sf32", {0xFF, 0xFF, 0x80, 0})), 12);
    // 0xFFFF8000 is -32768 as a signed number, or -0.5 in 16.16 fixed point. GetValues returns the
    // raw integers.
    EXPECT_EQ(sf32.GetValues(), std::vector<int32_t>{-32768});

    qvICCMeasurementTag meas;
    Bytes m = TagStart("meas");
    for (uint32_t v : {0u, 0u, 0u, 0u, 0u, 0x10000u, 0u}) Put32(m, v);
    meas.Read(ReaderOver(m), 36);
    // The flare is the sixth of the seven numbers after the head and is also returned unscaled, as
    // 65536 and not 1.0.
    EXPECT_EQ(meas.GetFlare(), 65536u);

    EXPECT_EQ(qvICCSignatureTag::Create(qvICCSignature("prtr"))->GetSignature(), qvICCSignature("prtr"));
    EXPECT_THROW(xyz.Read(qvICCReaderPtr(), 20), qvArgumentNullException);
    EXPECT_THROW(xyz.Write(qvICCWriterPtr()), qvArgumentNullException);
}
