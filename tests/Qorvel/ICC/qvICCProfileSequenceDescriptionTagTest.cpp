/*
 * Checks the 'pseq' tag, a count followed by entries that each hold 20 bytes of device fields and
 * two nested description tags. Entries are built in memory, written, read back and written again,
 * and hand-made bytes add padding and damage that the writer would not produce. Because the nested
 * descriptions vary in length and may be padded, much of the file is about where the next
 * description or entry begins. The remaining tests cover which descriptions an entry accepts and
 * who shares them.
 */
#include "ICC/qvICCProfileSequenceDescriptionTag.h"

#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "qvICCTagBytes.h"

namespace {

class qvICCProfileSequenceTest : public testing::Test {
protected:
    // Runs once, before the first test of this fixture. The registry is reached through a single
    // instance, and the fixture does not undo the registration.
    static void SetUpTestSuite() {
        qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    }

    // Model, attributes and technology are the fixed values 2, {3, 4} and 5, which the round trip
    // looks for. Both descriptions are made of the same type, since the entry's constructor
    // refuses a mixed pair. Their texts differ by " model", so a swap of the two would show.
    static qvICCProfileDescription Entry(uint32_t manufacturer, const std::string& text,
                                         bool unicode) {
        qvICCStringTagPtr make, model;
        if (unicode) {
            make = qvICCMultiLocalizedUnicodeTag::Create();
            model = qvICCMultiLocalizedUnicodeTag::Create();
        } else {
            make = qvICCTextDescriptionTag::Create();
            model = qvICCTextDescriptionTag::Create();
        }
        make->SetString(text);
        model->SetString(text + " model");
        return qvICCProfileDescription(manufacturer, 2, {3, 4}, 5, make, model);
    }
};

}  // namespace

TEST_F(qvICCProfileSequenceTest, EmptySequenceIs12Bytes) {
    // 8 bytes of type signature and reserved field, then a count of zero.
    const Bytes empty = ByteBuilder().Head("pseq").U32(0);
    EXPECT_EQ(TagBytesOf(*qvICCProfileSequenceDescriptionTag::Create()), empty);
    ExpectRoundTrip<qvICCProfileSequenceDescriptionTag>(empty);
}

TEST_F(qvICCProfileSequenceTest, RoundTripOfBothDescriptionKinds) {
    for (bool unicode : {false, true}) {
        SCOPED_TRACE(unicode ? "mluc" : "desc");
        qvICCProfileSequenceDescriptionTagPtr tag = qvICCProfileSequenceDescriptionTag::Create();
        tag->AddDescription(Entry(0x41424344, "first", unicode));
        tag->AddDescription(Entry(1, "second", unicode));
        // Comparing a second write with this one also covers fields that the assertions in between
        // do not look at.
        const Bytes written = TagBytesOf(*tag);
        auto read = ReadAs<qvICCProfileSequenceDescriptionTag>(written);
        ASSERT_EQ(read->GetCount(), 2u);
        const qvICCProfileDescription& first = read->GetDescriptions()[0];
        EXPECT_EQ(first.GetManufacturer(), 0x41424344u);
        EXPECT_EQ(first.GetAttributes(), (std::pair<uint32_t, uint32_t>(3, 4)));
        EXPECT_EQ(first.GetTechnology(), 5u);
        EXPECT_EQ(first.GetModelDescription()->GetString(), "first model");
        EXPECT_EQ(read->GetDescriptions()[1].GetManufacturerDescription()->GetString(), "second");
        EXPECT_EQ(TagBytesOf(*read), written);
    }
}

TEST_F(qvICCProfileSequenceTest, SharedUnicodeTextsReadBack) {
    // The writer stores a text shared by two records once, at its first use:
    // the last record's string may lie before longer ones. The entry's model
    // description follows the furthest string, and must still be found.
    qvICCMultiLocalizedUnicodeTagPtr make = qvICCMultiLocalizedUnicodeTag::Create();
    // The first and third records hold the same text, so the third one's string is the first
    // string stored. Taking the end of that string for the end of the tag would start the search
    // for the model description inside the longer second text.
    make->SetString(qvICCLanguageEnglish, qvICCCountryUS, "Maker");
    make->SetString(0x6672, 0x4652, "Fabricant d'appareils de mesure");
    make->SetString(0x6465, 0x4445, "Maker");
    qvICCMultiLocalizedUnicodeTagPtr model = qvICCMultiLocalizedUnicodeTag::Create();
    model->SetString("Model");
    qvICCProfileSequenceDescriptionTagPtr tag = qvICCProfileSequenceDescriptionTag::Create();
    tag->AddDescription(qvICCProfileDescription(1, 2, {3, 4}, 5, make, model));
    const Bytes written = TagBytesOf(*tag);
    auto read = ReadAs<qvICCProfileSequenceDescriptionTag>(written);
    ASSERT_EQ(read->GetCount(), 1u);
    EXPECT_EQ(read->GetDescriptions()[0].GetModelDescription()->GetString(), "Model");
    EXPECT_EQ(TagBytesOf(*read), written);
}

TEST_F(qvICCProfileSequenceTest, EmptyDescEntryIs202Bytes) {
    qvICCProfileSequenceDescriptionTagPtr tag = qvICCProfileSequenceDescriptionTag::Create();
    // 20 bytes of device fields and two empty descriptions of 91 bytes each: 20 + 2 * 91 = 202.
    tag->AddDescription(qvICCProfileDescription(0, 0, {0, 0}, 0, qvICCTextDescriptionTag::Create(),
                                                qvICCTextDescriptionTag::Create()));
    // The argument comes out of the list that is being extended, and both entries then refer to
    // the same descriptions. Each entry is still written in full, hence 2 * 202.
    tag->AddDescription(tag->GetDescriptions()[0]);
    EXPECT_EQ(TagBytesOf(*tag).size(), 12u + 2 * 202);
}

TEST_F(qvICCProfileSequenceTest, PaddingIsPassedOver) {
    // Up to 30 bytes of padding before an entry and 12 between its
    // descriptions are passed over, odd ones too (LittleCMS pads its 93-byte
    // version 2 descriptions to 96); more are not.
    const Bytes desc = TagBytesOf(*qvICCTextDescriptionTag::Create());
    struct Case {
        size_t padding;  // before each entry
        size_t gap;      // between the descriptions
        bool read;
    };
    // The limits are tested from both sides: 30 bytes before an entry pass and 31 do not, 12
    // between the descriptions pass and 13 do not.
    for (const Case& c : {Case{2, 2, true}, Case{3, 3, true}, Case{1, 12, true}, Case{29, 11, true},
                          Case{30, 2, true}, Case{32, 2, false}, Case{31, 2, false}, Case{2, 13, false}}) {
        SCOPED_TRACE(testing::Message() << "padding " << c.padding << ", gap " << c.gap);
        ByteBuilder b;
        b.Head("pseq").U32(2);
        // Manufacturer 7 is stored as 00 00 00 07, so zero padding cannot be told from the start
        // of the field by its bytes. The entry has to be placed 20 bytes before its first
        // description; starting even one byte early would give manufacturer 0.
        for (uint32_t m : {7u, 8u}) {
            b.Zeros(c.padding).U32(m).U32(0).U32(0).U32(0).U32(0).Raw(desc).Zeros(c.gap).Raw(desc);
        }
        if (!c.read) {
            EXPECT_QV_CODE(ReadAs<qvICCProfileSequenceDescriptionTag>(b), 121002);
            continue;
        }
        auto read = ReadAs<qvICCProfileSequenceDescriptionTag>(b);
        ASSERT_EQ(read->GetCount(), 2u);
        EXPECT_EQ(read->GetDescriptions()[0].GetManufacturer(), 7u);
        EXPECT_EQ(read->GetDescriptions()[1].GetManufacturer(), 8u);
    }
}

TEST_F(qvICCProfileSequenceTest, DeviceFieldsHoldingDescriptionSignatures) {
    // Without padding an entry is read where it lies, even when its device
    // fields hold the bytes of a description signature.
    qvICCProfileSequenceDescriptionTagPtr tag = qvICCProfileSequenceDescriptionTag::Create();
    // Signatures lie at bytes 0, 4 and 8 of the entry, while the real first description starts at
    // byte 20. A reader that simply took the first signature it met would misplace the entry.
    tag->AddDescription(qvICCProfileDescription(qvICCSignature("mluc"), qvICCSignature("desc"),
                                                {qvICCSignature("desc"), 0}, 1,
                                                qvICCTextDescriptionTag::Create(),
                                                qvICCTextDescriptionTag::Create()));
    const Bytes written = TagBytesOf(*tag);
    auto read = ReadAs<qvICCProfileSequenceDescriptionTag>(written);
    ASSERT_EQ(read->GetCount(), 1u);
    EXPECT_EQ(read->GetDescriptions()[0].GetModel(), qvICCSignature("desc"));
    EXPECT_EQ(TagBytesOf(*read), written);
}

TEST_F(qvICCProfileSequenceTest, EntriesShareOrCloneDescriptions) {
    // The two descriptions must be of one type (27), and neither may be replaced by an empty
    // pointer, as the first one is in the second case (28).
    EXPECT_QV_CODE(qvICCProfileDescription(0, 0, {0, 0}, 0, qvICCTextDescriptionTag::Create(),
                                           qvICCMultiLocalizedUnicodeTag::Create()),
                   27);
    EXPECT_QV_CODE(qvICCProfileDescription(0, 0, {0, 0}, 0, qvICCStringTagPtr(),
                                           qvICCMultiLocalizedUnicodeTag::Create()),
                   28);

    const qvICCProfileDescription entry = Entry(1, "shared", true);
    qvICCProfileSequenceDescriptionTagPtr a = qvICCProfileSequenceDescriptionTag::Create();
    qvICCProfileSequenceDescriptionTagPtr b = qvICCProfileSequenceDescriptionTag::Create();
    a->AddDescription(entry);
    b->AddDescription(entry);
    auto clone = qvCountedPointerCast<qvICCProfileSequenceDescriptionTag>(a->Clone());
    // Adding an entry copies its pointers and not the descriptions, so a change made through the
    // local entry shows in both sequences. The clone was made before the change and owns its
    // descriptions, so it keeps the old text. Anyone editing a description has to expect this
    // sharing.
    entry.GetManufacturerDescription()->SetString("changed");
    EXPECT_EQ(a->GetDescriptions()[0].GetManufacturerDescription()->GetString(), "changed");
    EXPECT_EQ(b->GetDescriptions()[0].GetManufacturerDescription()->GetString(), "changed");
    EXPECT_EQ(clone->GetDescriptions()[0].GetManufacturerDescription()->GetString(), "shared");
}

TEST_F(qvICCProfileSequenceTest, MalformedData) {
    const Bytes desc = TagBytesOf(*qvICCTextDescriptionTag::Create());
    // A description whose strings point back at the entry: reading it again
    // and again must not multiply what is held.
    ByteBuilder loop;
    // The count claims 100000 entries, but only five follow, 12 + 5 * 202 = 1022 bytes in all.
    // Reading must fail once they are used up.
    loop.Head("pseq").U32(100000);
    for (int i = 0; i < 5; ++i) loop.U32(0).U32(0).U32(0).U32(0).U32(0).Raw(desc).Raw(desc);

    // Size 11 is one byte below the empty tag. The case without a signature has 120 zero bytes
    // where the entry should be, so no description can be located. The loop data must give 121002
    // both with its exact size and with size 0. The short description has its signature but only
    // 72 of at least 90 bytes, and there the stream itself ends: 37.
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t size;
        int32_t code;
    } cases[] = {
        {"size 11", ByteBuilder().Head("pseq").U32(0), 11, 121002},
        {"no description signature", ByteBuilder().Head("pseq").U32(1).Zeros(120), 132, 121002},
        {"more entries than the tag holds", loop, static_cast<uint32_t>(loop.bytes.size()), 121002},
        {"more entries than the data holds", loop, 0, 121002},
        {"description cut short",
         ByteBuilder().Head("pseq").U32(1).Zeros(20).Head("desc").Zeros(4).Zeros(60), 0, 37},
        {"wrong type", ByteBuilder().Head("mluc").U32(0), 12, 121001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_QV_CODE(ReadAs<qvICCProfileSequenceDescriptionTag>(c.bytes, c.size), c.code);
    }
}
