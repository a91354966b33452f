/*
 * Checks how connection and device spaces are built from four-character ICC signatures, channel
 * counts, colorant codes or a parent space, and how device coordinates compare, calculate, move
 * and turn into text keys. A device space has to keep its letter ID, ICC signature, colorant codes
 * and names in step, so the tests read several of them after building or changing one. The
 * predefined spaces are shared, and tests that change a space work on a copy. Invalid input is
 * refused by an exception, a false result or a neutral value, depending on the call.
 */
#include "ColorSpaces/qvConnectSpace.h"
#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvDeviceSpace.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "Utilities/qvException.h"

namespace {

// The array type admits only literals of four characters plus the terminator. The first character
// goes into the high byte, so "Lab " becomes 0x4C616220; the uint8_t casts stop a negative char
// from spilling ones into the higher bytes.
constexpr uint32_t Sig(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

TEST(qvConnectSpace, FromSignature) {
    const qvConnectSpace xyz(Sig("XYZ "));
    EXPECT_EQ(xyz.GetNumChannels(), 3u);
    EXPECT_EQ(xyz.GetConnectSpaceID(), "XYZ");
    EXPECT_EQ(xyz.GetChannelNames(), std::vector<std::string>({"XYZ_X", "XYZ_Y", "XYZ_Z"}));
    const qvConnectSpace lab(Sig("Lab "));
    EXPECT_EQ(lab.GetChannelNames(), std::vector<std::string>({"LAB_L", "LAB_A", "LAB_B"}));
    // A signature that is valid elsewhere in ICC, such as RGB, is treated like an unknown one: the
    // result is an empty NONE space, not an exception as with qvDeviceSpace::FromSignature.
    for (uint32_t other : {Sig("RGB "), Sig("????")}) {
        const qvConnectSpace none(other);
        EXPECT_EQ(none.GetConnectSpaceID(), "NONE");
        EXPECT_EQ(none.GetNumChannels(), 0u);
        EXPECT_EQ(none.GetICCConnectSpace(), Sig("????"));
        EXPECT_TRUE(none.GetChannelNames().empty());
    }
    EXPECT_EQ(qvConnectSpace::UnknownSpace.GetNumChannels(), 3u);
    EXPECT_EQ(qvConnectSpace::UnknownSpace.GetChannelNames()[2], "???_2");
    EXPECT_EQ(qvConnectSpace::LabSpace.GetICCConnectSpace(), Sig("Lab "));
}

qvDeviceCoord Coord(std::initializer_list<double> values) {
    // The channel count is fixed here, before the values are written by index.
    qvDeviceCoord c(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) c[i++] = v;
    return c;
}

TEST(qvDeviceCoord, EqualityTolerance) {
    // Adding 1e-17 moves 0.1 to the next double, about 1.4e-17 away. Equality accepts that step
    // but not 1e-15.
    EXPECT_TRUE(Coord({0.1, 0.2}) == Coord({0.1 + 1e-17, 0.2}));
    EXPECT_FALSE(Coord({0.1, 0.2}) == Coord({0.1 + 1e-15, 0.2}));
    EXPECT_TRUE(Coord({0.1, 0.2}) != Coord({0.1 + 1e-15, 0.2}));
    // Differing channel counts make coordinates unequal, even when all shared values match.
    EXPECT_FALSE(Coord({0, 0}) == Coord({0, 0, 0}));
    // Every comparison with NaN is false, so a test for a difference above the tolerance never
    // triggers and the NaN channel counts as equal. Turning the comparison round would change this
    // result.
    EXPECT_TRUE(Coord({std::numeric_limits<double>::quiet_NaN(), 1}) == Coord({5, 1}));
    EXPECT_TRUE(qvDeviceCoord() == qvDeviceCoord(0));
    EXPECT_EQ(qvDeviceCoord(0).Data(), nullptr);
    EXPECT_NE(qvDeviceCoord(2).Data(), nullptr);
}

TEST(qvDeviceCoord, Arithmetic) {
    // 1 + 4 + 4 = 9, with no root taken.
    EXPECT_EQ(qvDeviceCoord::SquaredDistance(Coord({0, 0, 0}), Coord({1, 2, 2})), 9.0);
    EXPECT_EQ(Coord({1, 2}) + Coord({0.5, 1}), Coord({1.5, 3}));
    EXPECT_EQ(Coord({1, 2}) - Coord({0.5, 1}), Coord({0.5, 1}));
    EXPECT_EQ(2.0 * Coord({1, 2}), Coord({2, 4}));
    EXPECT_EQ(Coord({1, 2}) * 2.0, Coord({2, 4}));
    EXPECT_EQ(Coord({1, 3}) / 3.0, Coord({1.0 / 3.0, 1.0}));
}

// A move hands the values over with their storage and leaves the source a
// coordinate without channels, never a count without values; a coordinate
// emptied by a temporary keeps its storage for the next values.
TEST(qvDeviceCoord, MoveTakesTheStorage) {
    qvDeviceCoord a = Coord({0.25, 0.5, 1});
    const double* storage = a.Data();
    qvDeviceCoord b(std::move(a));
    EXPECT_EQ(b.Data(), storage);
    EXPECT_EQ(b, Coord({0.25, 0.5, 1}));
    EXPECT_EQ(a.GetNumChannels(), 0u);
    EXPECT_EQ(a.Data(), nullptr);
    qvDeviceCoord c(2);
    c = std::move(b);
    EXPECT_EQ(c.Data(), storage);
    // A move assignment that merely swapped the two would fail here, because b would come out with
    // the two channels that c had before.
    EXPECT_EQ(b.GetNumChannels(), 0u);
    EXPECT_TRUE(b.GetCoords().empty());
    b = c;  // a moved-from coordinate takes values again
    EXPECT_EQ(b, c);
    const double* kept = b.Data();
    // The source has no channels, so b must not take over its lack of storage. The copy below then
    // fits into the memory b already owns.
    b = qvDeviceCoord();
    EXPECT_EQ(b.GetNumChannels(), 0u);
    b = c;
    EXPECT_EQ(b.Data(), kept);
    EXPECT_EQ(b, c);
}

TEST(qvDeviceCoord, TextKey) {
    struct Case {
        std::initializer_list<double> values;
        int32_t digits;
        const char* expected;
    };
    // Each channel is scaled by 10^(digits - 1) and padded to that many characters, so 0.5 at 4
    // digits becomes 0500. Halves round up: 0.125 at 3 digits is 12.5 and gives 013. An
    // unsupported count such as 7 falls back to 4. A minus sign uses up one place, and -1.6 gives
    // -001. A value too large for the width runs over, as 12500 does, while one beyond the integer
    // range gives zeros.
    const Case cases[] = {
        {{0, 0.5, 1}, 4, "000005001000"},
        {{0.125}, 3, "013"},
        {{0.5}, 7, "0500"},
        {{0.12345}, 5, "01235"},
        {{0.123456}, 6, "012346"},
        {{-0.0016}, 4, "-001"},
        {{12.5}, 4, "12500"},
        {{1e300}, 4, "0000"},
    };
    for (const Case& c : cases) {
        // The old text makes sure that ToString replaces the contents of the string and does not
        // append to them.
        std::string out = "stale";
        EXPECT_EQ(Coord(c.values).ToString(out, c.digits), c.expected);
    }
}

TEST(qvDeviceSpace, FromSignature) {
    struct Case {
        const char* sig;
        const char* id;
        uint32_t channels;
    };
    // The leading character of an nCLR signature is a hexadecimal channel count, so F means 15,
    // and the ID lists one digit for each channel.
    const Case cases[] = {{"GRAY", "K", 1},   {"RGB ", "RGB", 3}, {"CMY ", "CMY", 3},
                          {"CMYK", "CMYK", 4}, {"1CLR", "1", 1},   {"4CLR", "1234", 4},
                          {"FCLR", "123456789abcdef", 15}, {"????", "", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sig);
        // Sig needs an array reference, so the pointer is viewed as one. This holds only while
        // every entry has exactly four characters and a terminator.
        const qvDeviceSpace space = qvDeviceSpace::FromSignature(Sig(*reinterpret_cast<const char(*)[5]>(c.sig)));
        EXPECT_EQ(space.GetDeviceSpaceID(), c.id);
        EXPECT_EQ(space.GetNumChannels(), c.channels);
        EXPECT_EQ(space.GetICCDeviceSpace(), Sig(*reinterpret_cast<const char(*)[5]>(c.sig)));
        EXPECT_EQ(space.GetColorants().size(), c.channels);
    }
    EXPECT_EQ(qvDeviceSpace::FromSignature(Sig("GRAY")).GetColorant(0), qvColorantBlack);
    // Lab and XYZ are connection spaces and not device spaces, while G and 0 lie just outside the
    // counts 1 to F.
    for (uint32_t bad : {Sig("Lab "), Sig("XYZ "), Sig("GCLR"), Sig("0CLR")}) {
        EXPECT_THROW(qvDeviceSpace::FromSignature(bad), qvArgumentInvalidException);
    }
}

TEST(qvDeviceSpace, FromCountAndColorants) {
    const qvDeviceSpace one(1u);
    EXPECT_EQ(one.GetDeviceSpaceID(), "1");
    // A bare count of 1 gives the GRAY signature but a generic colorant, whereas FromSignature
    // with GRAY gives black.
    EXPECT_EQ(one.GetICCDeviceSpace(), Sig("GRAY"));
    EXPECT_EQ(one.GetColorantName(0), "COL_1");
    EXPECT_EQ(qvDeviceSpace(0u).GetICCDeviceSpace(), Sig("????"));
    EXPECT_EQ(qvDeviceSpace(15u).GetICCDeviceSpace(), Sig("FCLR"));
    EXPECT_THROW(qvDeviceSpace(16u), qvArgumentOutOfRangeException);
    EXPECT_THROW(qvDeviceSpace(std::vector<qvColorant>(16, qvColorantCyan)),
                 qvArgumentOutOfRangeException);

    struct Case {
        std::vector<qvColorant> codes;
        const char* id;
        const char* sig;
    };
    // The order of the codes matters: CMYK has its own signature, but the same inks as KCMY only
    // get 4CLR. A single colorant of any of these kinds is GRAY, and other sets get the signature
    // for their count.
    const Case cases[] = {
        {{qvColorantCyan}, "C", "GRAY"},
        {{qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack}, "CMYK", "CMYK"},
        {{qvColorantBlack, qvColorantCyan, qvColorantMagenta, qvColorantYellow}, "KCMY", "4CLR"},
        {{qvColorantRed, qvColorantGreen, qvColorantBlue}, "RGB", "RGB "},
        {{qvColorantCyan, qvColorantMagenta, qvColorantOrange}, "CMO", "3CLR"},
        {{qvColorantCyan, qvColorantMagenta}, "CM", "2CLR"},
        {{qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack, qvColorantOrange},
         "CMYKO", "5CLR"},
    };
    for (const Case& c : cases) {
        const qvDeviceSpace space(c.codes);
        EXPECT_EQ(space.GetDeviceSpaceID(), c.id);
        EXPECT_EQ(space.GetICCDeviceSpace(), Sig(*reinterpret_cast<const char(*)[5]>(c.sig))) << c.id;
    }
    // Codes outside the colorant table are refused.
    for (qvColorant bad : {-1, 27, 1000}) {
        EXPECT_THROW(qvDeviceSpace(std::vector<qvColorant>{qvColorantCyan, bad}),
                     qvArgumentInvalidException);
    }
    EXPECT_EQ(qvDeviceSpace::CMYKSpace.GetDeviceSpaceID(), "CMYK");
    // Entry i has i + 1 channels, so index 6 is the seven-channel space.
    EXPECT_EQ(qvDeviceSpace::GenericSpaces[6].GetDeviceSpaceID(), "1234567");
    EXPECT_EQ(qvDeviceSpace::GenericSpaces[1].GetICCDeviceSpace(), Sig("2CLR"));
    EXPECT_EQ(qvDeviceSpace::NoneSpace.GetNumChannels(), 0u);
}

TEST(qvDeviceSpace, SubSpace) {
    qvDeviceSpace parent = qvDeviceSpace::CMYKSpace;
    // The changed name shows below that a sub-space takes its names from the colorant codes and
    // not from the parent.
    parent.SetColorant(0, qvColorantCyan, "Process Cyan");
    const qvDeviceSpace sub(parent, {true, false, false, true});
    EXPECT_EQ(sub.GetDeviceSpaceID(), "CK");
    EXPECT_EQ(sub.GetICCDeviceSpace(), Sig("2CLR"));
    EXPECT_EQ(sub.GetColorantName(0), "Cyan");
    // The mask needs one flag for each parent channel and at least one set: the first selects
    // nothing, the second has three flags for four channels.
    for (const std::vector<bool>& mask :
         {std::vector<bool>{false, false, false, false}, std::vector<bool>{true, true, true}}) {
        try {
            qvDeviceSpace bad(parent, mask);
            ADD_FAILURE();
        } catch (const qvArgumentInvalidException& e) {
            EXPECT_EQ(e.GetMessage(), "Incorrect number of channels specified");
        }
    }
}

TEST(qvDeviceSpace, QueriesAndSetColorant) {
    qvDeviceSpace space(2u);
    EXPECT_TRUE(space.HasGenericColorants());
    // The code is generic, but the name is a known colorant, so the name wins: the code becomes
    // orange and the ID letter changes from 2 to O.
    EXPECT_TRUE(space.SetColorant(1, qvColorantCOL_1 + 1, "Orange"));
    EXPECT_EQ(space.GetColorant(1), qvColorantOrange);
    EXPECT_EQ(space.GetDeviceSpaceID(), "1O");
    EXPECT_EQ(space.GetColorantName(1), "Orange");
    // An unknown name is kept as a label only; the generic code and the ID digit stay.
    EXPECT_TRUE(space.SetColorant(0, qvColorantCOL_1, "Spot 485"));
    EXPECT_EQ(space.GetColorant(0), qvColorantCOL_1);
    EXPECT_EQ(space.GetColorantName(0), "Spot 485");
    EXPECT_EQ(space.GetDeviceSpaceID(), "1O");
    // A channel beyond the end gives false, whereas a code outside the table throws. In the latter
    // case the old name survives, as checked next.
    EXPECT_FALSE(space.SetColorant(2, qvColorantCyan, "Cyan"));
    EXPECT_THROW(space.SetColorant(0, 99, "x"), qvArgumentInvalidException);
    EXPECT_EQ(space.GetColorantName(0), "Spot 485");

    const qvDeviceSpace& cmyk = qvDeviceSpace::CMYKSpace;
    // Reading past the last channel gives a neutral value and does not throw.
    EXPECT_EQ(cmyk.GetColorant(5), qvColorantUnknown);
    EXPECT_EQ(cmyk.GetColorantName(5), "");
    uint32_t index = 7;
    EXPECT_FALSE(cmyk.FindColorant(qvColorantOrange, index));
    // A failed search overwrites the index with 0, which is also a valid channel, so callers must
    // look at the returned flag.
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(cmyk.FindColorant(qvColorantBlack, index));
    EXPECT_EQ(index, 3u);
    EXPECT_FALSE(cmyk.HasGenericColorants());
    // A space without channels does not count as generic, although none of its colorants speaks
    // against it.
    EXPECT_FALSE(qvDeviceSpace::NoneSpace.HasGenericColorants());

    // The samples sit on the borders of the generic codes: 12 and 26 belong to them, 11 and 27 do
    // not, and 0 counts as generic on its own.
    for (qvColorant c : {0, 12, 26}) EXPECT_TRUE(qvDeviceSpace::IsGenericColorant(c)) << c;
    for (qvColorant c : {1, 11, 27, -1}) EXPECT_FALSE(qvDeviceSpace::IsGenericColorant(c)) << c;

    qvDeviceSpace renamed = qvDeviceSpace::CMYKSpace;
    EXPECT_TRUE(renamed == qvDeviceSpace::CMYKSpace);
    // Only the name changes, so equality has to compare names as well as codes.
    renamed.SetColorant(3, qvColorantBlack, "Black 2");
    EXPECT_TRUE(renamed != qvDeviceSpace::CMYKSpace);
}

}  // namespace
