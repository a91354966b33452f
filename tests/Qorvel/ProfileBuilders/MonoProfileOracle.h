// A one-channel printer profile read by LittleCMS against its model: AToB1
// against the media-relative model at 256 tints, BToA1 then AToB1 of those
// colours (all dE00), and 'kTRC' against the relative L* / 100.
#pragma once

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvMonochromaticForwardModel.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ProfileBuilders/qvMonochromaticPrinterProfileBuilder.h"
#include "System/qvFileStream.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvPath.h"

// The one-channel models the profiles are measured on: FOGRA39L's black
// ramp, and the model of the grey profile Gray-CIE_L.icc (relative intent);
// empty when the file is not installed.
inline qvForwardModelPtr MonoProfileFograBlack() {
    const char* path = "/usr/share/color/icc/FOGRA39L.ti3";
    if (!std::filesystem::exists(path)) return qvForwardModelPtr();
    qvCGATSReader reader;
    const qvCountedPointer<qvChartData> chart = reader.ReadChartData(qvPath(path));
    qvDictionary options;
    options.AddSInt32("MonochromaticModelChannel", 3);
    qvProgressFunction progress(0.0, 100.0);
    return qvForwardModelFactory::CreateFromChart(*chart, progress, options);
}

inline qvForwardModelPtr MonoProfileGreyCIEL() {
    const char* path = "/usr/share/color/icc/Gray-CIE_L.icc";
    if (!std::filesystem::exists(path)) return qvForwardModelPtr();
    qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    const qvICCProfilePtr grey = qvICCProfile::Create(qvFileStream::Open(qvPath(path)), false);
    return qvForwardModelPtr(new qvMonochromaticForwardModel(*grey, 1));
}

// The model the forward-model factory makes of an installed grey profile
// (its grey tone-curve model), or none when the file is not installed.
inline qvForwardModelPtr MonoProfileFactoryModel(const char* path) {
    if (!std::filesystem::exists(path)) return qvForwardModelPtr();
    qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    const qvICCProfilePtr grey = qvICCProfile::Create(qvFileStream::Open(qvPath(path)), false);
    return qvForwardModelFactory::CreateFromProfile(*grey);
}

struct MonoProfileFigures {
    bool read = false;  // LittleCMS opened the profile and made both transforms
    double atobMax = 0.0;
    double roundMean = 0.0;
    double roundMax = 0.0;
    double trcMax = 0.0;  // in units of 1.0, -1 without a 256-entry 'kTRC'
};

inline MonoProfileFigures MonoProfileMeasure(const qvForwardModelPtr& model, const qvICCProfilePtr& built) {
    MonoProfileFigures f;
    qvMemoryStreamPtr out = qvMemoryStream::Create();
    built->Save(out);
    std::vector<uint8_t> bytes(out->GetLength());
    out->SetPosition(0);
    out->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    const qvForwardModelPtr relative = qvMonochromaticPrinterProfileBuilder::RelativeModel(model);
    const auto trc = qvCountedPointerCast<const qvICCCurveTag>(built->GetTag(qvICCSignature("kTRC")));
    if (trc.IsEmpty() || trc->GetPointCount() != 256) f.trcMax = -1.0;
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (profile == nullptr) return f;
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM forward =
        cmsCreateTransform(profile, TYPE_GRAY_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM backward =
        cmsCreateTransform(lab, TYPE_Lab_DBL, profile, TYPE_GRAY_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    f.read = forward != nullptr && backward != nullptr;
    qvDeltaE2000Distance de;
    for (int i = 0; f.read && i < 256; ++i) {
        // LittleCMS reads grey doubles from 0 to 1.
        const double tint = i / 255.0;
        qvDeviceCoord d(1);
        d[0] = tint;
        qvLabTriple expected;
        relative->Evaluate(d, expected);
        cmsCIELab got;
        cmsDoTransform(forward, &tint, &got, 1);
        f.atobMax = std::max(f.atobMax, de.Distance(expected, {got.L, got.a, got.b}));
        const cmsCIELab on{expected.L, expected.a, expected.b};
        double back = 0.0;
        cmsDoTransform(backward, &on, &back, 1);
        cmsCIELab again;
        cmsDoTransform(forward, &back, &again, 1);
        const double e = de.Distance(expected, {again.L, again.a, again.b});
        f.roundMean += e / 256.0;
        f.roundMax = std::max(f.roundMax, e);
        if (f.trcMax >= 0.0)
            f.trcMax = std::max(f.trcMax, std::fabs(trc->GetPoints()[i] - std::clamp(expected.L / 100.0, 0.0, 1.0)));
    }
    if (forward != nullptr) cmsDeleteTransform(forward);
    if (backward != nullptr) cmsDeleteTransform(backward);
    cmsCloseProfile(lab);
    cmsCloseProfile(profile);
    return f;
}
