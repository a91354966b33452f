// Checks of an N-colour printer profile made by zuCreateProfile, shared by
// the SDK's N-colour profile test and the spot and N-colour benchmark:
// LittleCMS opens it and reads its colorant table, it has no saturation
// tables, BToA1 -> AToB1 (relative, LittleCMS) keeps printable colours, and
// no BToA node, decoded through its output curves, passes the ink limit.
#pragma once

#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "API/zuApi.h"
#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ICC/qvICCLookupTableTag.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ObjectClasses/zuForwardModel.h"
#include "ObjectClasses/zuObject.h"
#include "ObjectClasses/zuProfile.h"
#include "System/qvMemoryStream.h"

struct zuNColorProfileFigures {
    bool opened = false;
    uint32_t colorants = 0;      // entries of 'clrt' as LittleCMS reads them
    bool saturationTables = false;
    double meanDE00 = 1e9;       // BToA1 -> AToB1 of printable colours
    double p95DE00 = 1e9;
    double worstNodeSum = 1e9;   // over every node of B2A0 and B2A1
};

// A test model of the engine's colorant codes (0 C, 1 M, 2 Y, 3 K, 5 G,
// 7 orange, 8 violet).
inline zuHandle* zuNColorTestModel(zuHandle* key, std::vector<uint32_t> codes) {
    const zuUInt32List list{static_cast<uint32_t>(codes.size()), 1, codes.data()};
    zuHandle* model = nullptr;
    if (zuCreateTestForwardModel(key, &list, &model) != 0) return nullptr;
    return model;
}

inline std::vector<uint8_t> zuNColorProfileBytes(const zuHandle* profile) {
    const qvICCProfilePtr object = zuHandleObject<zuProfile>(profile)->GetObject();
    qvMemoryStreamPtr out = qvMemoryStream::Create();
    object->Save(out);
    std::vector<uint8_t> bytes(out->GetLength());
    out->SetPosition(0);
    out->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

// The mean, 95th percentile and largest of a list of colour differences.
inline void zuNColorStatistics(std::vector<double> e, double& mean, double& p95, double& max) {
    if (e.empty()) return;
    double total = 0;
    for (double x : e) total += x;
    std::sort(e.begin(), e.end());
    mean = total / e.size();
    p95 = e[static_cast<size_t>(0.95 * (e.size() - 1))];
    max = e.back();
}

// A profile opened by LittleCMS with its relative-colorimetric transforms
// between device values (doubles, in percent) and Lab; members are null
// where LittleCMS refused.
struct zuNColorTransforms {
    zuNColorTransforms(const std::vector<uint8_t>& bytes, uint32_t channels)
        : profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()))),
          lab(cmsCreateLab4Profile(nullptr)) {
        if (profile == nullptr) return;
        const cmsUInt32Number space = channels == 5 ? PT_MCH5 : channels == 6 ? PT_MCH6 : PT_MCH7;
        const cmsUInt32Number device = COLORSPACE_SH(space) | CHANNELS_SH(channels) | BYTES_SH(0) | FLOAT_SH(1);
        toLab = cmsCreateTransform(profile, device, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                   cmsFLAGS_NOOPTIMIZE);
        toDevice = cmsCreateTransform(lab, TYPE_Lab_DBL, profile, device, INTENT_RELATIVE_COLORIMETRIC,
                                      cmsFLAGS_NOOPTIMIZE);
    }
    zuNColorTransforms(const zuNColorTransforms&) = delete;
    zuNColorTransforms& operator=(const zuNColorTransforms&) = delete;
    ~zuNColorTransforms() {
        if (toLab != nullptr) cmsDeleteTransform(toLab);
        if (toDevice != nullptr) cmsDeleteTransform(toDevice);
        if (lab != nullptr) cmsCloseProfile(lab);
        if (profile != nullptr) cmsCloseProfile(profile);
    }
    cmsHPROFILE profile = nullptr;
    cmsHPROFILE lab = nullptr;
    cmsHTRANSFORM toLab = nullptr;
    cmsHTRANSFORM toDevice = nullptr;
};

inline zuNColorProfileFigures zuCheckNColorProfile(const std::vector<uint8_t>& bytes, uint32_t channels,
                                                   double tac, int samples) {
    zuNColorProfileFigures f;
    const zuNColorTransforms lcms(bytes, channels);
    const cmsHPROFILE profile = lcms.profile;
    const cmsHTRANSFORM toLab = lcms.toLab, toDevice = lcms.toDevice;
    if (profile == nullptr) return f;
    f.opened = true;
    if (const auto* table = static_cast<cmsNAMEDCOLORLIST*>(cmsReadTag(profile, cmsSigColorantTableTag)))
        f.colorants = cmsNamedColorCount(table);
    f.saturationTables = cmsIsTag(profile, cmsSigAToB2Tag) || cmsIsTag(profile, cmsSigBToA2Tag);

    if (toLab != nullptr && toDevice != nullptr) {
        // Printable colours: AToB1 of device values within the ink limit
        // (LittleCMS takes ink amounts in percent).
        std::mt19937 random(23);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<double> errors;
        std::vector<double> d(channels), back(channels);
        while (static_cast<int>(errors.size()) < samples) {
            double sum = 0;
            for (uint32_t c = 0; c < channels; ++c) sum += d[c] = unit(random) < 0.4 ? 0.0 : unit(random);
            if (sum > tac) continue;
            for (double& v : d) v *= 100.0;
            cmsCIELab in, out;
            cmsDoTransform(toLab, d.data(), &in, 1);
            cmsDoTransform(toDevice, &in, back.data(), 1);
            cmsDoTransform(toLab, back.data(), &out, 1);
            errors.push_back(cmsCIE2000DeltaE(&in, &out, 1, 1, 1));
        }
        double largest = 0.0;
        zuNColorStatistics(errors, f.meanDE00, f.p95DE00, largest);
    }

    // Every node of the BToA tables, through its output curves.
    static const bool registered = [] {
        qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
        return true;
    }();
    (void)registered;
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    stream->SetPosition(0);
    const qvICCProfilePtr engine = qvICCProfile::Create(stream, false);
    f.worstNodeSum = 0.0;
    for (const uint32_t signature : {qvICCSignature("B2A0"), qvICCSignature("B2A1")}) {
        const qvICCLookupTableTagPtr tag = qvCountedPointerCast<qvICCLookupTableTag>(engine->GetTag(signature));
        if (tag.IsEmpty()) return f.worstNodeSum = 1e9, f;
        std::vector<double> v;
        tag->GetCLUT()->GetValues(v);
        for (size_t o = 0; o + channels <= v.size(); o += channels) {
            double sum = 0.0;
            for (uint32_t c = 0; c < channels; ++c)
                sum += tag->GetOutputCurve(static_cast<uint8_t>(c))->Evaluate(v[o + c]);
            f.worstNodeSum = std::max(f.worstNodeSum, sum);
        }
    }
    return f;
}

// One colour of the process inks alone (cmyk in 0..1, the extra inks at 0)
// through AToB1 -> BToA1 -> AToB1 (LittleCMS, relative): the dE00 between
// the first and the last Lab, or a negative value when LittleCMS refused.
inline double zuProcessColourRoundTrip(const std::vector<uint8_t>& bytes, uint32_t channels,
                                       const std::vector<double>& cmyk) {
    const zuNColorTransforms lcms(bytes, channels);
    if (lcms.toLab == nullptr || lcms.toDevice == nullptr || cmyk.size() != 4) return -1.0;
    std::vector<double> d(channels, 0.0), back(channels);
    for (uint32_t c = 0; c < 4; ++c) d[c] = 100.0 * cmyk[c];
    cmsCIELab in, out;
    cmsDoTransform(lcms.toLab, d.data(), &in, 1);
    cmsDoTransform(lcms.toDevice, &in, back.data(), 1);
    cmsDoTransform(lcms.toLab, back.data(), &out, 1);
    return cmsCIE2000DeltaE(&in, &out, 1, 1, 1);
}

// Colours of the process inks alone (the extra inks at 0, black at most
// blackMax, the total within tac): BToA1 -> AToB1 through LittleCMS, and the
// model's own media-relative colour through BToA1 (LittleCMS) and back
// through the model. Also the largest total of BToA1 (LittleCMS) over the
// even 33^3 grid of the Lab encoding, and how many pass tac + 0.001.
struct zuProcessColourFigures {
    double profileMean = 1e9, profileP95 = 1e9, profileMax = 1e9;
    double modelMean = 1e9, modelP95 = 1e9, modelMax = 1e9;
    int aboveLimit = -1;
    double worstTotal = 1e9;
    double worstCMYK[4] = {0, 0, 0, 0};  // the process colour that came back worst through the profile
};


inline zuProcessColourFigures zuCheckProcessColours(const std::vector<uint8_t>& bytes, const zuHandle* model,
                                                    uint32_t channels, double tac, double blackMax, int samples) {
    zuProcessColourFigures f;
    const zuNColorTransforms lcms(bytes, channels);
    const cmsHTRANSFORM toLab = lcms.toLab, toDevice = lcms.toDevice;
    if (toLab != nullptr && toDevice != nullptr) {
        const qvForwardModelPtr absolute = zuHandleObject<zuForwardModel>(model)->GetObject()->Clone();
        const qvCountedPointer<qvConnector> toRelative(new qvAbsoluteToRelativeConnector(
            absolute->m_ConvertXYZLab.GetReferenceWhite(), absolute->m_MediaWhite));
        qvConnectedForwardModel relative(absolute, toRelative);
        std::mt19937 random(7);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<double> viaProfile, viaModel;
        double worst = 0.0;
        std::vector<double> d(channels), back(channels);
        qvDeviceCoord coord(channels);
        while (static_cast<int>(viaProfile.size()) < samples) {
            std::fill(d.begin(), d.end(), 0.0);
            for (uint32_t c = 0; c < 4; ++c) d[c] = unit(random);
            if (d[3] > blackMax || d[0] + d[1] + d[2] + d[3] > tac) continue;
            for (uint32_t c = 0; c < channels; ++c) coord[c] = d[c];
            for (double& v : d) v *= 100.0;
            cmsCIELab in, out;
            cmsDoTransform(toLab, d.data(), &in, 1);
            cmsDoTransform(toDevice, &in, back.data(), 1);
            cmsDoTransform(toLab, back.data(), &out, 1);
            viaProfile.push_back(cmsCIE2000DeltaE(&in, &out, 1, 1, 1));
            if (viaProfile.back() >= worst) {
                worst = viaProfile.back();
                for (uint32_t c = 0; c < 4; ++c) f.worstCMYK[c] = coord[c];
            }
            qvLabTriple colour;
            relative.Evaluate(coord, colour);
            const cmsCIELab modelIn{colour.L, colour.a, colour.b};
            cmsDoTransform(toDevice, &modelIn, back.data(), 1);
            for (uint32_t c = 0; c < channels; ++c) coord[c] = back[c] / 100.0;
            relative.Evaluate(coord, colour);
            const cmsCIELab modelOut{colour.L, colour.a, colour.b};
            viaModel.push_back(cmsCIE2000DeltaE(&modelIn, &modelOut, 1, 1, 1));
        }
        zuNColorStatistics(viaProfile, f.profileMean, f.profileP95, f.profileMax);
        zuNColorStatistics(viaModel, f.modelMean, f.modelP95, f.modelMax);
        f.aboveLimit = 0;
        f.worstTotal = 0.0;
        for (int i = 0; i < 33; ++i)
            for (int j = 0; j < 33; ++j)
                for (int k = 0; k < 33; ++k) {
                    const cmsCIELab in{100.0 * i / 32, -128.0 + 255.0 * j / 32, -128.0 + 255.0 * k / 32};
                    cmsDoTransform(toDevice, &in, back.data(), 1);
                    double total = 0.0;
                    for (const double v : back) total += v / 100.0;
                    if (total > tac + 0.001) ++f.aboveLimit;
                    f.worstTotal = std::max(f.worstTotal, total);
                }
    }
    return f;
}
