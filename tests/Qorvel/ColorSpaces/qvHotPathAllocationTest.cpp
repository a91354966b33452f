// The conversions and metrics that run per patch, per grid node and per pixel
// allocate nothing once set up.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvDensity.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "ColorSpaces/qvSpectralConvert.h"
#include "ColorSpaces/qvLMSConvert.h"
#include "GamutMapping/qvIPTVisualCorrection.h"
#include "GamutMapping/qvVarnRGBVisualCorrection.h"
#include "qvAllocationCounter.h"


namespace {

TEST(HotPaths, AllocateNothing) {
    // Everything that may allocate while being set up is built before the counter is read,
    // including the component vector with its four slots.
    qvCIELabConvert lab;
    qvSpectralConvert spectral;
    const qvDensityConvert density(qvDensityStatusT);
    const qvDeltaE2000Distance de2000;
    const qvDeltaECMCDistance cmc;
    const qvDeltaE1994Distance de94;
    const qvWeightedLChDistance weighted;
    std::vector<double> components(4);
    const qvStdSpectrum reflectance(0.4);
    double sink = 0.0;

    // The count becomes signed so that the later difference is a plain signed number compared with
    // 0.
    const long before = static_cast<long>(qvTotalAllocations());
    for (int i = 0; i < 100; ++i) {
        // X changes on each pass, so no pass can simply repeat the result of the one before.
        const qvXYZ xyz(10.0 + i, 20.0, 30.0);
        const qvLabTriple l = lab.XYZtoLab(xyz);
        sink += lab.LabtoXYZ(l).y;
        sink += spectral.SpectralToLab(reflectance).L;
        sink += density.SpectralToDensity(reflectance)[0];
        const qvLabTriple other{50.0, 1.0 * i, -2.0};
        // Both forms of the metric are covered; the second writes into the vector sized above,
        // which must not grow.
        sink += de2000.SquaredDistance(l, other) + de2000.SquaredDistance(l, other, components);
        sink += cmc.SquaredDistance(l, other) + de94.SquaredDistance(l, other);
        sink += weighted.Distance(l, other);
    }
    EXPECT_EQ(static_cast<long>(qvTotalAllocations()) - before, 0);
    // Reading the sum keeps the results in use. It also fails if a conversion gave NaN, since NaN
    // is not equal to itself.
    EXPECT_TRUE(sink == sink);
}

// Lab converters that hold a visual correction, and the cone-space conversion.
TEST(HotPaths, VisualCorrectionsAndConesAllocateNothing) {
    qvCIELabConvert varn;
    // The correction is created with new, so it has to be attached before the count starts. From
    // here the converter's pointer holds it.
    varn.SetVisualCorrection(qvVisualCorrectionPtr(new qvVarnRGBVisualCorrection));
    qvCIELabConvert ipt;
    ipt.SetVisualCorrection(qvVisualCorrectionPtr(new qvIPTVisualCorrection));
    const qvLMSConvert cones;
    double sink = 0.0;

    const long before = static_cast<long>(qvTotalAllocations());
    for (int i = 0; i < 100; ++i) {
        const qvXYZ xyz(10.0 + i, 20.0, 30.0);
        // Looping over a braced list of pointers takes no heap memory, so the loop itself adds
        // nothing to the count.
        for (qvCIELabConvert* lab : {&varn, &ipt}) {
            const qvLabTriple l = lab->XYZtoLab(xyz);
            sink += lab->LabtoXYZ(l).y;
        }
        // Goes to cone space and back, so both directions are counted.
        sink += cones.LMStoXYZ(cones.XYZtoLMS(xyz)).z;
    }
    EXPECT_EQ(static_cast<long>(qvTotalAllocations()) - before, 0);
    EXPECT_TRUE(sink == sink);
}

}  // namespace
