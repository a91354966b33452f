// Shared pieces of the device-link iteration tests: CMYK links with a given
// table, the test model and its "press" variant, and charts measured through
// a link on a model.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ChartConditioning/qvChartTypeIdentification.h"
#include "ChartData/qvChartData.h"
#include "ChartInkings/qv4ColorChartInkings.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "CoordinateTransforms/qvDeviceLinkTransformation.h"
#include "ForwardModels/qvTestModel.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCLookupTable.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"

// The model is built through its own type because m_Gamma must be set before the pointer becomes a
// plain qvForwardModel. Tests compare the default 1.75 with a press at 2.0, so the same inks give
// different colours on the two and a link has something to correct.
inline qvCountedPointer<qvForwardModel> IterationTestModel(double gamma = 1.75) {
    auto* model = new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack});
    model->m_Gamma = gamma;
    return qvCountedPointer<qvForwardModel>(model);
}

// A CMYK-to-CMYK link ('mAB ', identity curves) whose table holds f of each
// node, on `points` nodes per channel.
inline qvICCProfilePtr IterationTestLink(uint32_t points, uint32_t intent,
                                        const std::function<void(const std::vector<double>&, std::vector<double>&)>& f,
                                        uint32_t inputs = 4) {
    // The static initialiser runs once, on the first call, so later links do not register the
    // default factory again.
    static const bool registered = [] {
        qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
        return true;
    }();
    (void)registered;
    qvICCProfilePtr profile = qvICCProfile::Create();
    qvICCProfileHeader& header = profile->GetHeader();
    // ICC encodes 4.2 as major byte 04 followed by the minor digit 2.
    header.SetVersion(0x04200000u);
    header.SetMagicNumber(0x61637370u);  // 'acsp'
    header.SetDeviceClass(0x6C696E6Bu);
    // The digit is added in the top byte: five inputs give 0x30 + 5 = 0x35, hence '5CLR'. This
    // holds for one-digit channel counts.
    header.SetColorSpace(inputs == 4 ? 0x434D594Bu : 0x30434C52u + (inputs << 24));  // 'CMYK', 'nCLR'
    // In a device link the PCS field names the output device space, so it is CMYK whatever the
    // input is.
    header.SetPCS(0x434D594Bu);
    header.SetRenderingIntent(intent);
    qvICCLutAtoBTagPtr tag = qvICCLutAtoBTag::Create(static_cast<uint8_t>(inputs), 4);
    // Two-point curves from 0 to 1 pass values through unchanged, so the table alone decides what
    // the link does.
    for (uint32_t c = 0; c < inputs; ++c) tag->SetInputCurve(c, qvICCCurveTag::Create(std::vector<double>{0.0, 1.0}));
    for (uint32_t c = 0; c < 4; ++c) tag->SetOutputCurve(c, qvICCCurveTag::Create(std::vector<double>{0.0, 1.0}));
    qvICCLookupTablePtr table =
        qvICCLookupTable::Create(static_cast<uint8_t>(inputs), 4, static_cast<uint8_t>(points), 2);
    qvGridIndices grid = table->GetGridIndices();
    // Outputs are interleaved by node: node e fills values[4e] to values[4e + 3], so node 3 fills
    // 12 to 15. The buffer `out` is reused and keeps the previous node's result, so f must write
    // all four entries each time.
    std::vector<double> values(grid.GetNumElements() * 4), node(inputs), out(4);
    for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
        const std::vector<double>& at = grid.GetNodeCoordinates(e);
        std::copy(at.begin(), at.end(), node.begin());
        f(node, out);
        for (uint32_t o = 0; o < 4; ++o) values[e * 4 + o] = out[o];
    }
    table->SetValues(values);
    tag->SetCLUT(table);
    // This is 'A2B0', the tag that carries a device link's transform. It is used here for every
    // rendering intent.
    profile->SetTag(0x41324230u, tag);
    return profile;
}

// The identity on the first four channels.
inline qvICCProfilePtr IterationTestIdentityLink(uint32_t points, uint32_t intent = 3, uint32_t inputs = 4) {
    // With five inputs the fifth value is read from the node but dropped, so the table is constant
    // along that axis. Four values are copied regardless, so `inputs` must be at least 4.
    return IterationTestLink(
        points, intent,
        [](const std::vector<double>& in, std::vector<double>& out) { std::copy(in.begin(), in.begin() + 4, out.begin()); },
        inputs);
}

inline std::vector<qvDeviceCoord> IterationTestChart(const std::string& name) {
    std::vector<qvDeviceCoord> patches;
    qv4ColorChartInkings(qvDeviceSpace::CMYKSpace).MakeChart(name, patches);
    return patches;
}

// A chart of the patches with the model's colours, through the link when given.
inline qvCountedPointer<qvChartData> IterationTestMeasure(const std::vector<qvDeviceCoord>& patches,
                                                          const qvCountedPointer<qvForwardModel>& model,
                                                          const qvICCProfilePtr& link = qvICCProfilePtr()) {
    // One colour per patch in the same order, because IterationTestDeltaE00 pairs two charts by
    // index.
    std::vector<qvLabTriple> lab(patches.size());
    qvCountedPointer<qvDeviceLinkTransformation> transform;
    // Without a link the transform stays empty and the patches go straight to the model, which is
    // how target charts are made. With a link it is built once and used for all patches.
    if (!link.IsEmpty()) transform = qvCountedPointer<qvDeviceLinkTransformation>(new qvDeviceLinkTransformation(*link));
    // The link delivers four channels, so a model measured through a link must take four, even
    // when the patches have five.
    qvDeviceCoord out(4);
    for (size_t i = 0; i < patches.size(); ++i) {
        if (transform.IsEmpty()) {
            model->Evaluate(patches[i], lab[i]);
        } else {
            transform->DeviceToDevice(patches[i], out);
            model->Evaluate(out, lab[i]);
        }
    }
    // The first patch decides the device space, so all patches need the same channel count. An
    // empty list counts as CMYK.
    const uint32_t channels = patches.empty() ? 4 : patches[0].GetNumChannels();
    qvCountedPointer<qvChartData> chart(new qvChartData());
    // The chart records the patch values as sent into the link, not the link's output. That is
    // what lets a proof chart be compared with the target chart patch by patch.
    chart->SetLabData(channels == 4 ? qvDeviceSpace::CMYKSpace : qvDeviceSpace(channels), patches, lab);
    return chart;
}

struct IterationTestStats {
    double mean = 0.0, p95 = 0.0, max = 0.0;
};

// Pairs the lists by index, so both must come from the same patches in the same order.
inline IterationTestStats IterationTestDeltaE00(const std::vector<qvLabTriple>& a, const std::vector<qvLabTriple>& b) {
    // Lists that cannot be compared give not-a-number, which fails every bound.
    if (a.empty() || a.size() != b.size()) {
        const double nan = std::nan("");
        return IterationTestStats{nan, nan, nan};
    }
    qvDeltaE2000Distance de;
    std::vector<double> d(a.size());
    IterationTestStats s;
    for (size_t i = 0; i < a.size(); ++i) {
        d[i] = de.Distance(a[i], b[i]);
        s.mean += d[i] / a.size();
        s.max = std::max(s.max, d[i]);
    }
    // Sorting breaks the pairing with the patches, so it comes after the sums are done.
    std::sort(d.begin(), d.end());
    // Nearest-rank percentile: for 89 patches ceil(84.55) = 85, so index 84 is taken. A single
    // patch gives index 0.
    if (!d.empty()) s.p95 = d[std::min(d.size() - 1, static_cast<size_t>(std::ceil(0.95 * d.size())) - 1)];
    return s;
}

// CGATS text of patches (fractions) with the model's colours.
inline std::string IterationTestCGATS(const std::vector<qvDeviceCoord>& patches,
                                      const qvCountedPointer<qvForwardModel>& model) {
    // The eight fields are the id, four inks and three Lab values. Their order must match the row
    // format below.
    std::string text =
        "CGATS.17\nNUMBER_OF_FIELDS 8\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\n"
        "END_DATA_FORMAT\nNUMBER_OF_SETS " +
        std::to_string(patches.size()) + "\nBEGIN_DATA\n";
    char line[200];
    for (size_t i = 0; i < patches.size(); ++i) {
        qvLabTriple lab;
        model->Evaluate(patches[i], lab);
        // Inks are written in percent, so a fraction of 0.25 becomes 25.0000, and ids start at 1.
        // Four decimals round the values, so a chart read back can differ slightly from the
        // patches.
        std::snprintf(line, sizeof line, "%zu %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", i + 1, patches[i][0] * 100,
                      patches[i][1] * 100, patches[i][2] * 100, patches[i][3] * 100, lab.L, lab.a, lab.b);
        text += line;
    }
    return text + "END_DATA\n";
}

// The n^4 grid of CMYK patches.
inline std::vector<qvDeviceCoord> IterationTestGridPatches(uint32_t n) {
    // n must be at least 2, as n - 1 is the divisor. With n = 3 the steps are 0, 0.5 and 1, giving
    // 81 patches with black varying fastest.
    std::vector<qvDeviceCoord> patches;
    for (uint32_t c = 0; c < n; ++c)
        for (uint32_t m = 0; m < n; ++m)
            for (uint32_t y = 0; y < n; ++y)
                for (uint32_t k = 0; k < n; ++k) {
                    qvDeviceCoord d(4);
                    d[0] = c / (n - 1.0);
                    d[1] = m / (n - 1.0);
                    d[2] = y / (n - 1.0);
                    d[3] = k / (n - 1.0);
                    patches.push_back(d);
                }
    return patches;
}

// The 3^4 grid and the single-colorant ramps at 25 % and 75 %: a small chart
// of no standard layout.
inline std::vector<qvDeviceCoord> IterationTestSmallPatches() {
    // 81 grid patches plus 4 * 2 ramp patches make 89. The grid already has 0, 50 and 100 %, so
    // the ramp values add no duplicates.
    std::vector<qvDeviceCoord> patches = IterationTestGridPatches(3);
    for (uint32_t c = 0; c < 4; ++c)
        for (double v : {0.25, 0.75}) {
            // Only one channel is set; the ramp relies on a new coordinate starting at zero in the
            // others.
            qvDeviceCoord d(4);
            d[c] = v;
            patches.push_back(d);
        }
    return patches;
}
