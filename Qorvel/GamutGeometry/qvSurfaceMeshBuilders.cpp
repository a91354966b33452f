/*
 * Sorts the faces of a device polytope by looking their codes up in fixed lists, and generates the
 * device points that test a pair. A code has one character per channel, in channel order: 0 or 1
 * where the channel is fixed, V where it varies. The extra-colorant builders supply their data
 * through CodeLists, Pattern and LimitFourInterior, and their shared base class does the lookup
 * and builds most of the points. Outside the RGB builder the answer also depends on the bounds
 * held by the base builder, so those must be set before faces are classified.
 */
#include "GamutGeometry/qvSurfaceMeshBuilders.h"

namespace {

// qvCMYKRSurfaceMeshBuilder
const std::vector<std::string> kMeshCMYKR_c1 = {
    "00V0V", "0V00V", "0VV01", "V0V00", "VV000",
};
// Black is 1 or V in these codes and 0 in the five of _c1, which separates FaceExteriorBlack from
// FaceExterior. The suffix of a list is the qvSurfaceFaceClass value it yields: _c2 gives 2, and
// _c4 gives 4, FacePair0A. No list ends in _c3, because interior is what remains when no list
// matches.
const std::vector<std::string> kMeshCMYKR_c2 = {
    "01VV1", "0V1V1", "10VV0", "11V1V", "1V0V0", "1V11V", "1VV10", "V1V11", "VV111", "00VVV",
    "0V0VV", "0VVV1", "1VV1V", "V0V1V", "V0VV0", "VV01V", "VV0V0", "VVV11",
};
// Pair 0 lies on the cube of cyan, black and red at yellow 1, magenta 0. This side takes the faces
// at cyan 0 (001VV), black 1 (V011V) and red 0 (V01V0); _c5 takes the three opposite ones, plus
// V01VV, where all three vary. Moving a code across would cost one side a face and give the other
// two opposite faces.
const std::vector<std::string> kMeshCMYKR_c4 = {
    "001VV", "V011V", "V01V0",
};
const std::vector<std::string> kMeshCMYKR_c5 = {
    "101VV", "V010V", "V01V1", "V01VV",
};
const std::vector<std::string> kMeshCMYKR_c6 = {
    "010VV", "V101V", "V10V0",
};
const std::vector<std::string> kMeshCMYKR_c7 = {
    "110VV", "V100V", "V10V1", "V10VV",
};
// qvCMYKGSurfaceMeshBuilder
const std::vector<std::string> kMeshCMYKG_c1 = {
    "00V0V", "0VV00", "V000V", "V0V01", "VV000",
};
const std::vector<std::string> kMeshCMYKG_c2 = {
    "01VV0", "10VV1", "11V1V", "1VV11", "V01V1", "V10V0", "V111V", "V1V10", "VV111", "00VVV",
    "0VV1V", "0VVV0", "V00VV", "V0VV1", "V1V1V", "VV01V", "VV0V0", "VVV11",
};
// Side A holds the black 0 face 1V00V here, while pair 1 of the same set has its black 0 face,
// 0V10V, on side B. The letter of a side therefore does not tell which one carries less black.
const std::vector<std::string> kMeshCMYKG_c4 = {
    "110VV", "1V00V", "1V0V1", "1V0VV",
};
const std::vector<std::string> kMeshCMYKG_c5 = {
    "100VV", "1V01V", "1V0V0",
};
const std::vector<std::string> kMeshCMYKG_c6 = {
    "001VV", "0V11V", "0V1V0",
};
const std::vector<std::string> kMeshCMYKG_c7 = {
    "011VV", "0V10V", "0V1V1", "0V1VV",
};
// qvCMYKBSurfaceMeshBuilder
const std::vector<std::string> kMeshCMYKB_c1 = {
    "0V00V", "0VV00", "V000V", "V0V00", "VV001",
};
const std::vector<std::string> kMeshCMYKB_c2 = {
    "0V1V0", "1V0V1", "1VV11", "V01V0", "V10V1", "V1V11", "0V0VV", "0VVV0", "V00VV", "V0VV0",
    "VV0V1",
};
const std::vector<std::string> kMeshCMYKB_c4 = {
    "100VV", "10V1V", "10VV0",
};
const std::vector<std::string> kMeshCMYKB_c5 = {
    "101VV", "10V0V", "10VV1", "10VVV",
};
const std::vector<std::string> kMeshCMYKB_c6 = {
    "010VV", "01V1V", "01VV0",
};
const std::vector<std::string> kMeshCMYKB_c7 = {
    "011VV", "01V0V", "01VV1", "01VVV",
};
// Both sides of pair 2 lie at black 1. The codes with two Vs are faces of the cube of cyan,
// magenta and blue at yellow 1: this side has cyan 1, magenta 1 and blue 0, and _c9 has the
// opposite three.
const std::vector<std::string> kMeshCMYKB_c8 = {
    "1V11V", "V111V", "VV110", "1VV1V", "V1V1V", "VV01V", "VVV10",
};
const std::vector<std::string> kMeshCMYKB_c9 = {
    "0V11V", "V011V", "VV111", "0VV1V", "V0V1V", "VVV11",
};
// qvCMYKRGSurfaceMeshBuilder
const std::vector<std::string> kMeshCMYKRG_c1 = {
    "00V00V", "00V0V0", "0V00V0", "0VV010", "V0000V", "V0V001", "VV0000",
};
const std::vector<std::string> kMeshCMYKRG_c2 = {
    "01VV10", "0V111V", "0V1V10", "10VV01", "1101VV", "11V11V", "11V1V1", "1V11V1", "1VV101",
    "V011V1", "V01V01", "V1111V", "V1V110", "VV1111", "00V1VV", "00VV0V", "00VVV0", "0V0VV0",
    "0VV11V", "0VVV10", "1V01VV", "1VV1V1", "V001VV", "V00V0V", "V0V1V1", "V0VV01", "V1V11V",
    "VV011V", "VV01V0", "VV0V00", "VVV111",
};
const std::vector<std::string> kMeshCMYKRG_c4 = {
    "100V0V", "1V010V", "1V0V00",
};
const std::vector<std::string> kMeshCMYKRG_c5 = {
    "110V0V", "1V000V", "1V0V01", "1V0V0V",
};
const std::vector<std::string> kMeshCMYKRG_c6 = {
    "010VV0", "V101V0", "V10V00",
};
const std::vector<std::string> kMeshCMYKRG_c7 = {
    "110VV0", "V100V0", "V10V10", "V10VV0",
};
const std::vector<std::string> kMeshCMYKRG_c8 = {
    "0011VV", "001V0V", "001VV0",
};
const std::vector<std::string> kMeshCMYKRG_c9 = {
    "0010VV", "001V1V", "001VV1", "001VVV",
};
// qvCMYKGBSurfaceMeshBuilder
const std::vector<std::string> kMeshCMYKGB_c1 = {
    "00V0V0", "0V000V", "0VV000", "V0000V", "V000V0", "V0V010", "VV0001",
};
const std::vector<std::string> kMeshCMYKGB_c2 = {
    "0111VV", "11V1V1", "1V111V", "1VV111", "V01V10", "V10V01", "V1111V", "V111V1", "V1V101",
    "VV1110", "00VVV0", "01V1VV", "0V01VV", "0V0V0V", "0VV11V", "0VV1V0", "0VVV00", "V001VV",
    "V00V0V", "V00VV0", "V0V11V", "V0VV10", "V1V1V1", "VV01V1", "VV0V01", "VV111V", "VVV111",
};
// Pair 0 covers three adjoining cubes at cyan 1: black, green and blue; yellow, black and blue at
// green 1; magenta, black and green at blue 1. A face shared by two cubes, such as 100V1V, is
// inside the joined body and is listed on neither side, so each side has seven codes with two Vs,
// not nine.
const std::vector<std::string> kMeshCMYKGB_c4 = {
    "1001VV", "100V0V", "100VV0", "10V11V", "10VV10", "1V01V1", "1V0V01",
};
const std::vector<std::string> kMeshCMYKGB_c5 = {
    "1000VV", "101V1V", "10V01V", "10VV11", "110VV1", "1V00V1", "1V0V11", "100VVV", "10VV1V",
    "1V0VV1", "1VVV11",
};
const std::vector<std::string> kMeshCMYKGB_c6 = {
    "010V0V", "01V10V", "01VV00",
};
const std::vector<std::string> kMeshCMYKGB_c7 = {
    "011V0V", "01V00V", "01VV01", "01VV0V",
};
const std::vector<std::string> kMeshCMYKGB_c8 = {
    "001VV0", "0V11V0", "0V1V00",
};
const std::vector<std::string> kMeshCMYKGB_c9 = {
    "011VV0", "0V10V0", "0V1V10", "0V1VV0",
};
// qvCMYKRBSurfaceMeshBuilder
const std::vector<std::string> kMeshCMYKRB_c1 = {
    "00V0V0", "0V000V", "0V00V0", "0VV010", "V0000V", "V0V000", "VV0001",
};
const std::vector<std::string> kMeshCMYKRB_c2 = {
    "01V11V", "01VV10", "0V1V10", "1011VV", "11V1V1", "1V0V01", "1V111V", "1V11V1", "1VV101",
    "V101V1", "V10V01", "V1111V", "V1V111", "VV1110", "00V1VV", "00VVV0", "0V01VV", "0V0V0V",
    "0V0VV0", "0VV11V", "0VVV10", "1VV1V1", "V00V0V", "V011VV", "V0V10V", "V0V1V1", "V0VV00",
    "VV01V1", "VV0V01", "VV111V", "VVV111",
};
const std::vector<std::string> kMeshCMYKRB_c4 = {
    "100V0V", "10V10V", "10VV00",
};
const std::vector<std::string> kMeshCMYKRB_c5 = {
    "101V0V", "10V00V", "10VV01", "10VV0V",
};
const std::vector<std::string> kMeshCMYKRB_c6 = {
    "0101VV", "010V0V", "010VV0",
};
const std::vector<std::string> kMeshCMYKRB_c7 = {
    "0100VV", "010V1V", "010VV1", "010VVV",
};
const std::vector<std::string> kMeshCMYKRB_c8 = {
    "001VV0", "V011V0", "V01V00",
};
const std::vector<std::string> kMeshCMYKRB_c9 = {
    "101VV0", "V010V0", "V01V10", "V01VV0",
};
// qvCMYKRGBSurfaceMeshBuilder
const std::vector<std::string> kMeshCMYKRGB_limit4 = {
    "0000V0V", "00010VV", "0001V0V", "0001VV0", "000V00V", "000V0V0", "000VV00", "00100VV",
    "0010V0V", "001V00V", "00V000V", "00V001V", "00V00V1", "00V0V01", "00V100V", "00V10V0",
    "00V1V00", "00VV000", "00VV001", "00VV100", "01000VV", "0100VV0", "010V0V0", "010VV10",
    "01100VV", "0110VV0", "01V001V", "01V00V0", "01V0V10", "01VV010", "0V000V0", "0V000V1",
    "0V00V01", "0V00V10", "0V0100V", "0V010V0", "0V01V00", "0V0V000", "0V0V010", "0V1000V",
    "0VV0001", "0VV0010", "0VV1000", "10001VV", "1000V0V", "1000VV0", "100V10V", "100VV00",
    "10V000V", "10V00V0", "10V010V", "10V0V00", "10VV100", "1100VV0", "11V000V", "11V00V0",
    "11V0V00", "11VV000", "1V001V0", "1V00V00", "1V00V10", "1V0V000", "1V100V0", "1V10V00",
    "1V1V000", "1VV0000", "1VV0100", "V00011V", "V0001V1", "V000V00", "V000V01", "V000V11",
    "V00100V", "V0010V0", "V001V00", "V00V000", "V00V100", "V01000V", "V0V0000", "V0V0001",
    "V0V1000", "V1000V0", "V100V10", "V11000V", "V1100V0", "V110V00", "V1V0000", "V1V0010",
    "VV00010", "VV01000", "VV10000",
};
// An extra colorant sits at 1 on the square of the two primaries around it: 0VV0100 has magenta
// and yellow varying at red 1, V0V0010 has cyan and yellow at green 1, VV00001 has cyan and
// magenta at blue 1. Sets without that colorant keep the plain square, as V0V00 does in the CMYKR
// list.
const std::vector<std::string> kMeshCMYKRGB_c1 = {
    "00V00V0", "00V0V00", "0V0000V", "0V00V00", "0VV0100", "V00000V", "V0000V0", "V0V0010",
    "VV00001",
};
const std::vector<std::string> kMeshCMYKRGB_c2 = {
    "01111VV", "0V111V0", "0V1V100", "1011V1V", "1101VV1", "11V11V1", "11V1V11", "1V1111V",
    "1V11V11", "1VV1011", "V011V10", "V01V010", "V11111V", "V1111V1", "V1V1101", "VV11110",
    "00V1VV0", "00VV0V0", "00VVV00", "01V11VV", "0V01V0V", "0V0V00V", "0V0VV00", "0VV11V0",
    "0VVV100", "1001VVV", "10V1V1V", "1V011VV", "1V01VV1", "1VV111V", "1VV1V11", "V001V0V",
    "V001VV0", "V00V00V", "V00V0V0", "V0V1V10", "V0VV010", "V1011VV", "V1V111V", "V1V11V1",
    "VV0110V", "VV011V0", "VV01V01", "VV0V001", "VVV1110",
};
const std::vector<std::string> kMeshCMYKRGB_c4 = {
    "10010VV", "100V00V", "100V0V0", "10V101V", "10VV010", "1V010V1", "1V0V001",
};
const std::vector<std::string> kMeshCMYKRGB_c5 = {
    "10000VV", "101V01V", "10V001V", "10VV011", "110V0V1", "1V000V1", "1V0V011", "100V0VV",
    "10VV01V", "1V0V0V1",
};
const std::vector<std::string> kMeshCMYKRGB_c6 = {
    "0101V0V", "010V00V", "010VV00", "01V110V", "01VV100", "V101V01", "V10V001",
};
const std::vector<std::string> kMeshCMYKRGB_c7 = {
    "0100V0V", "011V10V", "01V010V", "01VV101", "110VV01", "V100V01", "V10V101", "010VV0V",
    "01VV10V", "V10VV01",
};
const std::vector<std::string> kMeshCMYKRGB_c8 = {
    "0011VV0", "001V0V0", "001VV00",
};
const std::vector<std::string> kMeshCMYKRGB_c9 = {
    "0010VV0", "001V1V0", "001VV10", "001VVV0",
};

const std::vector<std::string> kMeshCMYK_exterior = {"VV00", "V0V0", "0VV0"};
const std::vector<std::string> kMeshCMYK_black = {"V10V", "V01V", "1V0V", "0V1V", "10VV",
                                                  "01VV", "VVV1", "VV0V", "V0VV", "0VVV"};
// At black 1 the two remaining lists are alternatives: the third colorant is 0 in the bent codes
// and 1 in the straight ones. With blackBendFlags 0, VV11 is FaceExteriorBlack and VV01 falls
// through to interior; with any flag set the two swap.
const std::vector<std::string> kMeshCMYK_bent = {"VV01", "V0V1", "0VV1"};
const std::vector<std::string> kMeshCMYK_straight = {"VV11", "V1V1", "1VV1"};

}  // namespace

// Neither the code nor the bounds are read, so this answer holds even before a model is set.
qvSurfaceFaceClass qvRGBSurfaceMeshBuilder::ClassifyFace(const std::string&) const {
    return FaceExterior;
}

std::vector<qvDeviceCoord> qvRGBSurfaceMeshBuilder::GetTestPoints(uint32_t) const { return {}; }

qvSurfaceFaceClass qvCMYKSurfaceMeshBuilder::ClassifyFace(const std::string& code) const {
    // The lists describe the polytope without a colorant limit. With a limit of 3, for example, no
    // code is looked up and the face stays undetermined.
    if (bounds.IsEmpty() || bounds->maxActiveChannels != 4) return FaceUndetermined;
    if (ContainsFaceCode(kMeshCMYK_exterior, code)) return FaceExterior;
    if (ContainsFaceCode(kMeshCMYK_black, code)) return FaceExteriorBlack;
    if (ContainsFaceCode(bounds->blackBendFlags != 0 ? kMeshCMYK_bent : kMeshCMYK_straight, code))
        return FaceExteriorBlack;
    // Codes are not validated: a misspelt one ends here just as a real interior face such as VV10
    // does.
    return FaceInterior;
}

std::vector<qvDeviceCoord> qvCMYKSurfaceMeshBuilder::GetTestPoints(uint32_t) const { return {}; }

qvSurfaceFaceClass qvExtraColorantSurfaceMeshBuilder::ClassifyFace(const std::string& code) const {
    const std::vector<std::string>* four = LimitFourInterior();
    const uint32_t limit = bounds.IsEmpty() ? 0 : bounds->maxActiveChannels;
    // This test has to come before the channel count check, because the builders here have five or
    // more channels and a limit of 4 would return there first. For the seven-channel set at limit
    // 4, 0000V0V is interior and an unlisted code is undetermined.
    if (four != nullptr && limit == 4 && ContainsFaceCode(*four, code)) return FaceInterior;
    if (limit != GetChannelCount()) return FaceUndetermined;
    // The entries run parallel to CodeLists, so the position of a list decides its class: index 2
    // is side A of pair 0, index 7 side B of pair 2. Reordering one without the other would
    // misclassify faces silently.
    static const qvSurfaceFaceClass kClasses[8] = {FaceExterior, FaceExteriorBlack, FacePair0A,
                                                   FacePair0B,   FacePair1A,        FacePair1B,
                                                   FacePair2A,   FacePair2B};
    const auto& lists = CodeLists();
    // Null entries stand for pairs the set does not have. The first list that holds the code wins.
    for (size_t i = 0; i < lists.size() && i < 8; ++i)
        if (lists[i] != nullptr && ContainsFaceCode(*lists[i], code)) return kClasses[i];
    return FaceInterior;
}

std::vector<qvDeviceCoord> qvExtraColorantSurfaceMeshBuilder::GetTestPoints(uint32_t pair) const {
    std::vector<qvDeviceCoord> points;
    const TestPattern p = Pattern(pair);
    // A negative anchor means the set has no such pair; returning here also keeps the cast to an
    // unsigned index below valid.
    if (p.anchor < 0) return points;
    const uint32_t n = GetChannelCount();
    // Channels other than the anchor, the two axes and black keep whatever the qvDeviceCoord
    // constructor gives them.
    auto add = [&](double x, double y, double black) {
        qvDeviceCoord d(n);
        d[uint32_t(p.anchor)] = 1.0;
        d[p.x] = x;
        d[p.y] = y;
        d[3] = black;
        points.push_back(d);
    };
    // The points follow the diagonal up to x = y = 1, then the two edges meeting at that corner,
    // then the black edge rising from it. The edges stop at 0.8 and black begins at 0.2, so the
    // corner is not repeated. A start of 3 gives 8 + 3 + 3 + 4 = 18 points, a start of 4 gives 17.
    for (uint32_t u = p.start; u <= 10; ++u) add(u / 10.0, u / 10.0, 0.0);
    for (double x : {0.4, 0.6, 0.8}) add(x, 1.0, 0.0);
    for (double y : {0.4, 0.6, 0.8}) add(1.0, y, 0.0);
    for (double k : {0.2, 0.4, 0.6, 0.8}) add(1.0, 1.0, k);
    return points;
}

namespace {

enum : uint32_t { kMeshC = 0, kMeshM = 1, kMeshY = 2 };

}  // namespace

// The class macro in the header declares CodeLists and GetTestPoints in each builder, so both need
// a definition even where GetTestPoints just forwards to the base class.
#define QV_EXTRA_COLORANT_LISTS(Name, c1, c2, c4, c5, c6, c7, c8, c9)                      \
    const std::vector<const std::vector<std::string>*>& Name::CodeLists() const {        \
        static const std::vector<const std::vector<std::string>*> lists = {c1, c2, c4, c5, \
                                                                           c6, c7, c8, c9}; \
        return lists;                                                                    \
    }                                                                                    \
    std::vector<qvDeviceCoord> Name::GetTestPoints(uint32_t pair) const {                \
        return qvExtraColorantSurfaceMeshBuilder::GetTestPoints(pair);                   \
    }

// Sets with two pairs pass null for the last two lists; this agrees with their Pattern, which
// returns the default anchor of -1 for pair 2.
QV_EXTRA_COLORANT_LISTS(qvCMYKRSurfaceMeshBuilder, &kMeshCMYKR_c1, &kMeshCMYKR_c2, &kMeshCMYKR_c4,
                        &kMeshCMYKR_c5, &kMeshCMYKR_c6, &kMeshCMYKR_c7, nullptr, nullptr)
QV_EXTRA_COLORANT_LISTS(qvCMYKGSurfaceMeshBuilder, &kMeshCMYKG_c1, &kMeshCMYKG_c2, &kMeshCMYKG_c4,
                        &kMeshCMYKG_c5, &kMeshCMYKG_c6, &kMeshCMYKG_c7, nullptr, nullptr)
QV_EXTRA_COLORANT_LISTS(qvCMYKRGSurfaceMeshBuilder, &kMeshCMYKRG_c1, &kMeshCMYKRG_c2,
                        &kMeshCMYKRG_c4, &kMeshCMYKRG_c5, &kMeshCMYKRG_c6, &kMeshCMYKRG_c7,
                        &kMeshCMYKRG_c8, &kMeshCMYKRG_c9)
QV_EXTRA_COLORANT_LISTS(qvCMYKGBSurfaceMeshBuilder, &kMeshCMYKGB_c1, &kMeshCMYKGB_c2,
                        &kMeshCMYKGB_c4, &kMeshCMYKGB_c5, &kMeshCMYKGB_c6, &kMeshCMYKGB_c7,
                        &kMeshCMYKGB_c8, &kMeshCMYKGB_c9)
QV_EXTRA_COLORANT_LISTS(qvCMYKRBSurfaceMeshBuilder, &kMeshCMYKRB_c1, &kMeshCMYKRB_c2,
                        &kMeshCMYKRB_c4, &kMeshCMYKRB_c5, &kMeshCMYKRB_c6, &kMeshCMYKRB_c7,
                        &kMeshCMYKRB_c8, &kMeshCMYKRB_c9)
QV_EXTRA_COLORANT_LISTS(qvCMYKRGBSurfaceMeshBuilder, &kMeshCMYKRGB_c1, &kMeshCMYKRGB_c2,
                        &kMeshCMYKRGB_c4, &kMeshCMYKRGB_c5, &kMeshCMYKRGB_c6, &kMeshCMYKRGB_c7,
                        &kMeshCMYKRGB_c8, &kMeshCMYKRGB_c9)

const std::vector<const std::vector<std::string>*>& qvCMYKBSurfaceMeshBuilder::CodeLists() const {
    // Written out because the macro would also define GetTestPoints, which this builder implements
    // itself.
    static const std::vector<const std::vector<std::string>*> lists = {
        &kMeshCMYKB_c1, &kMeshCMYKB_c2, &kMeshCMYKB_c4, &kMeshCMYKB_c5,
        &kMeshCMYKB_c6, &kMeshCMYKB_c7, &kMeshCMYKB_c8, &kMeshCMYKB_c9};
    return lists;
}

// Pair 2 of the CMYK plus blue set has points of its own.
std::vector<qvDeviceCoord> qvCMYKBSurfaceMeshBuilder::GetTestPoints(uint32_t pair) const {
    if (pair != 2) return qvExtraColorantSurfaceMeshBuilder::GetTestPoints(pair);
    // Values are cyan, magenta and blue inside the cube at yellow 1, black 1: its centre and six
    // of the eight points with coordinates 0.25 or 0.75. The two left out, (0.25, 0.25, 0.75) and
    // (0.75, 0.75, 0.25), are those nearest the corners where the three faces of one side meet.
    static const double kPoints[7][3] = {{0.5, 0.5, 0.5},    {0.25, 0.25, 0.25}, {0.25, 0.75, 0.25},
                                         {0.25, 0.75, 0.75}, {0.75, 0.75, 0.75}, {0.75, 0.25, 0.75},
                                         {0.75, 0.25, 0.25}};
    std::vector<qvDeviceCoord> points;
    for (const auto& p : kPoints) {
        qvDeviceCoord d(5);
        d[0] = p[0];
        d[1] = p[1];
        d[2] = 1.0;
        d[3] = 1.0;
        d[4] = p[2];
        points.push_back(d);
    }
    return points;
}

#undef QV_EXTRA_COLORANT_LISTS

// Anchor, x, y and start of each pair's points; channels 4.. are the extra
// colorants in red, green, blue order.
qvExtraColorantSurfaceMeshBuilder::TestPattern qvCMYKRSurfaceMeshBuilder::Pattern(uint32_t pair) const {
    // The anchor and axes must name the same channels as the lists of the pair. Here yellow is 1
    // while cyan and red run from 0.3 at black 0, which puts the diagonal on face V010V of _c5.
    if (pair == 0) return {kMeshY, kMeshC, 4, 3};
    if (pair == 1) return {kMeshM, kMeshC, 4, 4};
    return {};
}
qvExtraColorantSurfaceMeshBuilder::TestPattern qvCMYKGSurfaceMeshBuilder::Pattern(uint32_t pair) const {
    if (pair == 0) return {kMeshC, kMeshM, 4, 4};
    if (pair == 1) return {kMeshY, kMeshM, 4, 3};
    return {};
}
qvExtraColorantSurfaceMeshBuilder::TestPattern qvCMYKBSurfaceMeshBuilder::Pattern(uint32_t pair) const {
    if (pair == 0) return {kMeshC, kMeshY, 4, 4};
    if (pair == 1) return {kMeshM, kMeshY, 4, 4};
    return {};
}
// Red 4, green 5.
qvExtraColorantSurfaceMeshBuilder::TestPattern qvCMYKRGSurfaceMeshBuilder::Pattern(uint32_t pair) const {
    // Extra colorants are numbered by position within the set, so green is 5 here but 4 in the
    // CMYKGB builder; a pattern cannot be copied between sets unchanged.
    if (pair == 0) return {kMeshC, kMeshM, 5, 4};
    if (pair == 1) return {kMeshM, kMeshC, 4, 4};
    if (pair == 2) return {kMeshY, 4, 5, 3};
    return {};
}
// Green 4, blue 5.
qvExtraColorantSurfaceMeshBuilder::TestPattern qvCMYKGBSurfaceMeshBuilder::Pattern(uint32_t pair) const {
    if (pair == 0) return {kMeshC, 4, 5, 4};
    if (pair == 1) return {kMeshM, kMeshY, 5, 3};
    if (pair == 2) return {kMeshY, kMeshM, 4, 4};
    return {};
}
// Red 4, blue 5.
qvExtraColorantSurfaceMeshBuilder::TestPattern qvCMYKRBSurfaceMeshBuilder::Pattern(uint32_t pair) const {
    if (pair == 0) return {kMeshC, kMeshY, 5, 4};
    if (pair == 1) return {kMeshM, 4, 5, 3};
    if (pair == 2) return {kMeshY, kMeshC, 4, 4};
    return {};
}
// Red 4, green 5, blue 6.
qvExtraColorantSurfaceMeshBuilder::TestPattern qvCMYKRGBSurfaceMeshBuilder::Pattern(uint32_t pair) const {
    if (pair == 0) return {kMeshC, 5, 6, 4};
    if (pair == 1) return {kMeshM, 4, 6, 3};
    if (pair == 2) return {kMeshY, 4, 5, 3};
    return {};
}

// The header macro declares this override for each builder, so the null result is spelled out
// although the base class has the same default.
const std::vector<std::string>* qvCMYKRSurfaceMeshBuilder::LimitFourInterior() const { return nullptr; }
const std::vector<std::string>* qvCMYKGSurfaceMeshBuilder::LimitFourInterior() const { return nullptr; }
const std::vector<std::string>* qvCMYKBSurfaceMeshBuilder::LimitFourInterior() const { return nullptr; }
const std::vector<std::string>* qvCMYKRGSurfaceMeshBuilder::LimitFourInterior() const { return nullptr; }
const std::vector<std::string>* qvCMYKGBSurfaceMeshBuilder::LimitFourInterior() const { return nullptr; }
const std::vector<std::string>* qvCMYKRBSurfaceMeshBuilder::LimitFourInterior() const { return nullptr; }
const std::vector<std::string>* qvCMYKRGBSurfaceMeshBuilder::LimitFourInterior() const {
    return &kMeshCMYKRGB_limit4;
}
