// Colour computation calls: the worked values, the statuses and the
// LittleCMS colour-difference and Lab functions as the oracle.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ColorSpaces/qvCIELabConvert.h"
#include "zuTestSupport.h"

namespace {

// Gives n Lab triples with L* in 0 to 100 and a*, b* in -90 to 90. The seed is fixed by the
// caller, so a failing index can be reproduced with the same standard library.
std::vector<double> ZuColorRandomLab(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> L(0, 100), ab(-90, 90);
    std::vector<double> v(n * 3);
    // The comma operator evaluates from left to right, so the draws happen in the order L*, a*,
    // b*.
    for (size_t i = 0; i < n; ++i) v[i * 3] = L(rng), v[i * 3 + 1] = ab(rng), v[i * 3 + 2] = ab(rng);
    return v;
}

}  // namespace

TEST(zuColor, ColorDifferenceWorkedValuesStatusesAndOracle) {
    zuTestKey key;
    zuHandle* dict = nullptr;
    ASSERT_EQ(zuCreateDictionary(key, &dict), 0);
    // The pair differs by 0, 3 and 4, so the plain distance is the root of 9 + 16, which is 5. The
    // result array has room for two, as a later list claims two results.
    double a[3] = {50, 0, 0}, b[3] = {50, 3, 4}, d[2] = {-1, -1};
    zuDoubleList la{3, 1, a}, lb{3, 1, b}, ld{1, 1, d};
    ASSERT_EQ(zuCalculateColorDifference(key, &la, &lb, nullptr, &ld), 0);
    EXPECT_DOUBLE_EQ(d[0], 5);
    // A type outside 0 to 3 is not refused: 7 gives the same 5 as a call without options.
    zuAddDictionarySInt32(key, dict, "DistanceMeasureType", 7);
    ASSERT_EQ(zuCalculateColorDifference(key, &la, &lb, dict, &ld), 0);
    EXPECT_DOUBLE_EQ(d[0], 5);
    d[0] = -1;
    // Two results for one pair of colours is a mismatch. The -1 set before the call must survive
    // it.
    zuDoubleList ld2{2, 1, d};
    EXPECT_EQ(zuCalculateColorDifference(key, &la, &lb, nullptr, &ld2), 13);
    EXPECT_EQ(key.Message(), "");
    EXPECT_EQ(d[0], -1);
    zuHandle* list = nullptr;
    zuCreateStringList(key, &list);
    // The string list is a valid handle of another kind, which gives -103, unlike the 13 for a
    // list without data just below.
    EXPECT_EQ(zuCalculateColorDifference(key, &la, &lb, list, &ld), -103);
    zuDoubleList noData{3, 1, nullptr};
    EXPECT_EQ(zuCalculateColorDifference(key, &noData, &lb, nullptr, &ld), 13);
    zuRelease(list);

    // Types 0 to 3 against LittleCMS (sample 1 is the reference).
    const size_t n = 2000;
    std::vector<double> l1 = ZuColorRandomLab(n, 1), l2 = ZuColorRandomLab(n, 2), out(n);
    // Scales the second sample down to a small offset from the first. A random L* of 0 to 100
    // becomes -2.5 to 2.5, and a random a* of -90 to 90 becomes -7 to 2. The formulas are thus
    // tried on small differences as well as large ones.
    for (size_t i = 0; i < n; i += 2)  // every other pair close together
        for (int c = 0; c < 3; ++c) l2[i * 3 + c] = l1[i * 3 + c] + (l2[i * 3 + c] - 50) * 0.05;
    zuDoubleList L1{3, uint32_t(n), l1.data()}, D{1, uint32_t(n), out.data()};
    // LittleCMS's cmsCIE94DeltaE weighs chroma and hue with 0.048 and 0.014
    // of the pair's geometric-mean chroma, not CIE 1994's 0.045 and 0.015 of
    // the mean chroma: for type 1 its LCh parts are put together with the
    // CIE weights.
    auto cie94 = [](const cmsCIELab& p, const cmsCIELab& q) {
        cmsCIELCh a, b;
        cmsLab2LCh(&a, &p);
        cmsLab2LCh(&b, &q);
        const double dL = p.L - q.L, dC = a.C - b.C, dE = cmsDeltaE(&p, &q);
        // The hue part is what remains of the squared distance after lightness and chroma. For
        // nearly equal hues rounding can bring it slightly below zero, so it is held at 0.
        const double dH2 = std::max(0.0, dE * dE - dL * dL - dC * dC);
        const double cm = (a.C + b.C) / 2;
        return std::sqrt(dL * dL + std::pow(dC / (1 + 0.045 * cm), 2) + dH2 / std::pow(1 + 0.015 * cm, 2));
    };
    for (int32_t type = 0; type <= 3; ++type) {
        SCOPED_TRACE(type);
        // Sets the type under the key that still holds 7 from above, so each round depends on the
        // new value taking the place of the old one.
        zuAddDictionarySInt32(key, dict, "DistanceMeasureType", type);
        const std::vector<double>& second = l2;
        // The list type holds a pointer to non-const data even for input, hence the cast.
        zuDoubleList L2t{3, uint32_t(n), const_cast<double*>(second.data())};
        ASSERT_EQ(zuCalculateColorDifference(key, &L1, &L2t, dict, &D), 0);
        for (size_t i = 0; i < n; ++i) {
            const cmsCIELab p{l1[i * 3], l1[i * 3 + 1], l1[i * 3 + 2]};
            const cmsCIELab q{second[i * 3], second[i * 3 + 1], second[i * 3 + 2]};
            double want = 0;
            switch (type) {
                case 0: want = cmsDeltaE(&p, &q); break;
                case 1: want = cie94(p, q); break;
                case 2: want = cmsCIE2000DeltaE(&p, &q, 1, 1, 1); break;
                // The CMC difference is not symmetric, so the order p, q matters, and 2 and 1 are
                // its lightness and chroma weights.
                case 3: want = cmsCMCdeltaE(&p, &q, 2, 1); break;
            }
            // The tolerance grows with the value: about 1e-6 near zero and 5.1e-5 at a difference
            // of 50.
            ASSERT_NEAR(out[i], want, 1e-6 * (1 + want)) << i;
        }
    }
    zuRelease(dict);
}

TEST(zuColor, LabXYZSpectraAndDensities) {
    zuTestKey key;
    zuHandle* dict = nullptr;
    ASSERT_EQ(zuCreateDictionary(key, &dict), 0);
    // The second triple is exactly twice the first. The lists below each describe one triple, and
    // the later ones start at v + 3 and r + 3.
    double white[3] = {96.42, 100, 82.49}, v[6] = {96.42, 100, 82.49, 192.84, 200, 164.98};
    double r[6] = {};
    zuDoubleList w{3, 1, white}, in{3, 1, v}, out{3, 1, r};
    ASSERT_EQ(zuXYZtoLab(key, nullptr, &w, &in, &out), 0);
    EXPECT_NEAR(r[0], 100, 0.01);
    EXPECT_NEAR(r[1], 0, 0.01);
    EXPECT_NEAR(r[2], 0, 0.01);
    // Emissive: the white's Y is the scale; twice the XYZ gives the same Lab.
    double white200[3] = {192.84, 200, 164.98};
    zuDoubleList w200{3, 1, white200}, in2{3, 1, v + 3}, out2{3, 1, r + 3};
    zuAddDictionarySInt32(key, dict, "SpectraType", 1);
    ASSERT_EQ(zuXYZtoLab(key, dict, &w200, &in2, &out2), 0);
    // Compares with the result of the first call, still in the front half of r, so that call has
    // to come first.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(r[3 + c], r[c], 1e-9);
    zuDoubleList shortWhite{2, 1, white};
    EXPECT_EQ(zuXYZtoLab(key, nullptr, &shortWhite, &in, &out), 13);
    EXPECT_EQ(key.Message(), "Number of channels or points missmatch.");

    // LittleCMS agrees both ways (D50 white, XYZ on the 0..100 scale), also
    // with one list as input and output.
    std::vector<double> lab = ZuColorRandomLab(500, 3), xyz(lab.size()), back(lab);
    zuDoubleList labList{3, 500, lab.data()}, xyzList{3, 500, xyz.data()}, inPlace{3, 500, back.data()};
    ASSERT_EQ(zuLabtoXYZ(key, nullptr, &w, &labList, &xyzList), 0);
    ASSERT_EQ(zuLabtoXYZ(key, nullptr, &w, &inPlace, &inPlace), 0);
    // Exact equality is meant: converting in place must run the same arithmetic as converting into
    // a separate list.
    EXPECT_EQ(back, xyz);
    const qvXYZ d50 = qvCIELabConvert().GetReferenceWhite();
    // LittleCMS works with XYZ where Y of the white is 1, while these calls use 100, hence the
    // division here and the factors of 100 in the loops.
    const cmsCIEXYZ lcmsWhite{d50.x / 100, d50.y / 100, d50.z / 100};
    for (size_t i = 0; i < 500; ++i) {
        const cmsCIELab l{lab[i * 3], lab[i * 3 + 1], lab[i * 3 + 2]};
        cmsCIEXYZ x;
        cmsLab2XYZ(&lcmsWhite, &x, &l);
        ASSERT_NEAR(xyz[i * 3], x.X * 100, 1e-6 * (1 + std::fabs(x.X * 100)));
        ASSERT_NEAR(xyz[i * 3 + 1], x.Y * 100, 1e-6 * (1 + std::fabs(x.Y * 100)));
        ASSERT_NEAR(xyz[i * 3 + 2], x.Z * 100, 1e-6 * (1 + std::fabs(x.Z * 100)));
    }
    // Goes back from the XYZ values into the list used in place, so the loop can check the result
    // against LittleCMS and L* also against the value the round trip began with.
    ASSERT_EQ(zuXYZtoLab(key, nullptr, &w, &xyzList, &inPlace), 0);
    for (size_t i = 0; i < 500; ++i) {
        const cmsCIEXYZ x{xyz[i * 3] / 100, xyz[i * 3 + 1] / 100, xyz[i * 3 + 2] / 100};
        cmsCIELab l;
        cmsXYZ2Lab(&lcmsWhite, &l, &x);
        ASSERT_NEAR(back[i * 3], l.L, 1e-6);
        ASSERT_NEAR(back[i * 3 + 1], l.a, 1e-6);
        ASSERT_NEAR(back[i * 3 + 2], l.b, 1e-6);
        ASSERT_NEAR(back[i * 3], lab[i * 3], 1e-6);
    }

    // Spectra: a missing "SpectraType" is reported and the reflective values
    // written; the perfect white is D50.
    std::vector<double> spectra(36 * 2, 1.0), xyzOut(6, -1), dens(8, -1);
    for (int i = 0; i < 36; ++i) spectra[36 + i] = 0.1 + 0.02 * i;
    zuDoubleList sp{36, 2, spectra.data()}, sx{3, 2, xyzOut.data()}, sd{4, 2, dens.data()};
    // Removes the emissive "SpectraType" set earlier, so the next call finds a dictionary without
    // that entry.
    zuRemoveAllDictionaryItems(key, dict);
    // The status is not 0 and yet the output is filled, as the two checks below show, so a caller
    // cannot take this status to mean that there is no result.
    EXPECT_EQ(zuSpectralToXYZ(key, dict, &sp, &sx), 10002);
    EXPECT_NEAR(xyzOut[1], 100, 0.05);
    EXPECT_NEAR(xyzOut[0], 96.42, 0.1);
    // The same data described as 31 bands is refused by both spectral calls.
    zuDoubleList sp31{31, 2, spectra.data()};
    EXPECT_EQ(zuSpectralToXYZ(key, nullptr, &sp31, &sx), 13);
    EXPECT_EQ(zuComputeDensity(key, nullptr, &sp31, &sd), 13);

    std::vector<double> d2(8), d4(8);
    const struct {
        int32_t type;
        int32_t status;
        std::vector<double>* into;
    } densities[] = {{2, 0, &d2}, {4, 0, &d4}, {5, 13, nullptr}, {-1, 13, nullptr}};
    for (const auto& row : densities) {
        SCOPED_TRACE(row.type);
        zuAddDictionarySInt32(key, dict, "DensityType", row.type);
        // Reset for each type, so that a refused type is seen to leave the output alone and not to
        // repeat the previous row's values.
        std::fill(dens.begin(), dens.end(), -1);
        EXPECT_EQ(zuComputeDensity(key, dict, &sp, &sd), row.status);
        if (row.into) *row.into = dens;
        else {
            EXPECT_EQ(key.Message(), "Density spec was not valid.");
            EXPECT_EQ(dens[0], -1);
        }
    }
    EXPECT_EQ(d2, d4);
    EXPECT_NEAR(d2[0], 0, 1e-9);  // perfect white
    // Four densities are stored for each spectrum, so index 4 is the first density of the second
    // one. A density of 0.2 corresponds to a reflectance of about 0.63.
    EXPECT_GT(d2[4], 0.2);

    zuRelease(dict);
}

TEST(zuColor, ConvertLabBetweenMediaAndReferenceWhite) {
    zuTestKey key;
    // Without a 3-channel white the media white is D50: nothing changes.
    double noWhite[2] = {0, 0};
    double lab[6] = {50, 10, -20, 0, 0, 0};
    // This white has two channels and is still accepted, unlike in zuXYZtoLab, where such a white
    // gives 13. Input and output are the two halves of one array.
    zuDoubleList white2{2, 1, noWhite}, in{3, 1, lab}, out{3, 1, lab + 3};
    ASSERT_EQ(zuConvertLab(key, &white2, 3, &in, &out), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(lab[3 + i], lab[i], 1e-9);

    // The media white's own Lab becomes (100, 0, 0) relative to it, and the
    // other kind brings it back; the same list may be input and output.
    double media[3] = {92, 1.5, -3};
    // Starts equal to the media white. It must be a separate array, since it is overwritten while
    // the white has to keep its values for the way back.
    double point[3] = {92, 1.5, -3};
    zuDoubleList whiteList{3, 1, media}, same{3, 1, point};
    ASSERT_EQ(zuConvertLab(key, &whiteList, 3, &same, &same), 0);
    EXPECT_NEAR(point[0], 100, 1e-9);
    EXPECT_NEAR(point[1], 0, 1e-9);
    EXPECT_NEAR(point[2], 0, 1e-9);
    // Kind 0 undoes kind 3, starting from the result the call above left in the same list.
    ASSERT_EQ(zuConvertLab(key, &whiteList, 0, &same, &same), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(point[i], media[i], 1e-9);

    // Two colours in and room for one out: the number of points has to match, not just the
    // channels.
    zuDoubleList two{3, 2, lab};
    EXPECT_EQ(zuConvertLab(key, &whiteList, 3, &two, &out), 13);
    EXPECT_EQ(key.Message(), "Number of channels or points missmatch.");
}
