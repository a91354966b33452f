#include "ProfileBuilders/qvProfileBuilder.h"

#include <algorithm>

#include "ColorSpaces/qvXYZ.h"
#include "ICC/qvICCTextTags.h"
#include "ICC/qvICCXYZConverter.h"
#include "Utilities/qvException.h"

namespace {

constexpr uint32_t kProfileBuilderNoClass = 0xFFFFFFFFu;
constexpr uint32_t kProfileBuilderUnknownSpace = 0x3F3F3F3Fu;  // '????'
constexpr uint16_t kProfileBuilderEnglish = 0x656E;             // "en"
constexpr uint16_t kProfileBuilderUS = 0x5553;                  // "US"
const char* const kProfileBuilderCopyright = "Copyright Solvane Zuvevur. All rights reserved.";

// Keys of the three settings groups, each with the item type it is read as.
enum class ProfileBuilderKeyType { SInt32, Double, DoubleList };
struct ProfileBuilderKey {
    const char* key;
    ProfileBuilderKeyType type;
};

const ProfileBuilderKey kProfileBuilderSeparationKeys[] = {
    {"BlackGenType", ProfileBuilderKeyType::SInt32},
    {"TAC", ProfileBuilderKeyType::Double},
    {"BlackMax", ProfileBuilderKeyType::Double},
    {"BlackStart", ProfileBuilderKeyType::Double},
    {"BlackStrength", ProfileBuilderKeyType::Double},
    {"BlackWidth", ProfileBuilderKeyType::Double},
    {"BendPosition", ProfileBuilderKeyType::Double},
    {"PureBlack", ProfileBuilderKeyType::SInt32},
    {"PureChromatic", ProfileBuilderKeyType::SInt32},
    {"PureRichChromatic", ProfileBuilderKeyType::SInt32},
    {"NoAddBlack", ProfileBuilderKeyType::SInt32},
    {"PureYellow", ProfileBuilderKeyType::SInt32},
    {"MaintainBlack100", ProfileBuilderKeyType::SInt32},
    {"PureBlackNeutral", ProfileBuilderKeyType::SInt32},
    {"NeutralThreshold", ProfileBuilderKeyType::Double},
    {"ChannelLimits", ProfileBuilderKeyType::DoubleList},
    {"RestrictedGamutSurface", ProfileBuilderKeyType::SInt32},
};
const ProfileBuilderKey kProfileBuilderGamutMappingKeys[] = {
    {"GamutMapping", ProfileBuilderKeyType::SInt32},
    {"DistanceMeasureType", ProfileBuilderKeyType::SInt32},
    {"DistanceMeasureWeights", ProfileBuilderKeyType::DoubleList},
    {"KernelFraction", ProfileBuilderKeyType::Double},
};
const ProfileBuilderKey kProfileBuilderPerceptualKeys[] = {
    {"ToneAdjustMethod", ProfileBuilderKeyType::SInt32},
    {"Brightness", ProfileBuilderKeyType::Double},
    {"Contrast", ProfileBuilderKeyType::Double},
    {"Saturation", ProfileBuilderKeyType::Double},
    {"YellowGreenBalance", ProfileBuilderKeyType::Double},
    {"RedYellowBalance", ProfileBuilderKeyType::Double},
    {"CyanMagentaBalance", ProfileBuilderKeyType::Double},
};

// Reads the group's keys from options into a copy of settings and makes the
// copy the settings when every key has been read.
template <size_t N>
void ProfileBuilderReadGroup(const qvDictionary& options, const ProfileBuilderKey (&keys)[N],
                             qvDictionary& settings) {
    qvDictionary copy(settings);
    for (const ProfileBuilderKey& k : keys) {
        switch (k.type) {
            case ProfileBuilderKeyType::SInt32: {
                int32_t value = 0;
                if (options.GetSInt32(k.key, value) == 0) copy.AddSInt32(k.key, value);
                break;
            }
            case ProfileBuilderKeyType::Double: {
                double value = 0.0;
                if (options.GetDouble(k.key, value) == 0) copy.AddDouble(k.key, value, false);
                break;
            }
            case ProfileBuilderKeyType::DoubleList: {
                const std::vector<double>* list = nullptr;
                if (options.GetDoubleList(k.key, list) == 0 && list != nullptr)
                    copy.AddDoubleList(k.key, *list, false);
                break;
            }
        }
    }
    settings = std::move(copy);
}

}  // namespace

void qvReportProgress(const qvProgressFunctionPtr& progress, double percent) {
    qvProgressFunction& p = *progress;
    p.Update(p.m_RangeStart + (p.m_RangeEnd - p.m_RangeStart) * percent / 100.0);
}

qvProfileBuilder::qvProfileBuilder() {
    m_Header.SetCMM(qvICCSignature("appl"));
    m_Header.SetVersion(0x04200000u);
    m_Header.SetDeviceClass(kProfileBuilderNoClass);
    m_Header.SetColorSpace(kProfileBuilderUnknownSpace);
    m_Header.SetPCS(kProfileBuilderUnknownSpace);
    m_Header.SetDateTime(qvICCDateTime::Now());
    m_Header.SetMagicNumber(qvICCSignature("acsp"));
    m_Header.SetPlatform(qvICCSignature("APPL"));
    m_Header.SetRenderingIntent(1);
    qvICCXYZConverter converter;
    m_Header.SetIlluminant(converter.ToFixedXYZ(qvD50White));
    m_Header.SetCreator(qvICCSignature("TARV"));
}

qvProfileBuilder::~qvProfileBuilder() = default;

void qvProfileBuilder::SetVersion(const uint32_t& version) {
    const uint32_t major = version >> 24;
    if (major != 2 && major != 4)
        throw qvArgumentOutOfRangeException("Not a supported profile version", QV_HERE);
    m_Header.SetVersion(version);
}

void qvProfileBuilder::SetRenderingIntent(const uint32_t& intent) {
    if (intent > 3) throw qvArgumentInvalidException("Invalid rendering intent specified", QV_HERE);
    m_Header.SetRenderingIntent(intent);
}

void qvProfileBuilder::SetParameters(const qvDictionary& options) {
    int32_t value = 0;
    if (options.GetSInt32("ICCversion", value) == 0) {
        if (value == 2) SetVersion(0x02100000u);
        else if (value == 4) SetVersion(0x04200000u);
        else throw qvArgumentOutOfRangeException("Unknown ICC profile version specified", QV_HERE);
    }
    if (options.GetSInt32("RenderingIntent", value) == 0) {
        if (value < 0 || value > 3)
            throw qvArgumentInvalidException("Invalid rendering intent specified", QV_HERE);
        m_Header.SetRenderingIntent(static_cast<uint32_t>(value));
    }
    ProfileBuilderReadGroup(options, kProfileBuilderSeparationKeys, m_ColorantSelectionSettings);
    ProfileBuilderReadGroup(options, kProfileBuilderGamutMappingKeys, m_GamutMappingSettings);
    ProfileBuilderReadGroup(options, kProfileBuilderPerceptualKeys, m_PerceptualSettings);
}

void qvProfileBuilder::SetCurves(const qvCurveList& curves) {
    m_ForwardCurves.clear();
    m_InverseCurves.clear();
    if (&curves != &m_InkSpaceCurves) m_InkSpaceCurves = curves;
}

qvICCProfilePtr qvRunProfileBuilder(qvProfileBuilder* builder,
                                    const qvProgressFunctionPtr& progress) {
    if (builder == nullptr) throw qvArgumentNullException("No profile builder specified", QV_HERE);
    qvProgressFunctionPtr P = progress;
    if (P.IsEmpty()) P = qvProgressFunctionPtr(new qvProgressFunction());
    P->m_RangeStart = 0.0;
    P->m_RangeEnd = 100.0;
    qvReportProgress(P, 0.0);

    qvICCProfilePtr profile = qvICCProfile::Create();

    P->m_RangeStart = 0.0;
    P->m_RangeEnd = 2.0;
    builder->Initialize(progress);

    P->m_RangeStart = std::clamp(P->m_RangeEnd, 0.0, 100.0);
    P->m_RangeEnd = 5.0;
    qvICCProfileHeader& header = builder->m_Header;
    header.SetDateTime(qvICCDateTime::Now());
    qvReportProgress(P, 25.0);
    qvICCXYZConverter converter;
    if (header.GetPCS() == qvICCSignature("XYZ "))
        header.SetIlluminant(converter.ToFixedXYZ(96.4202880859375, 100.0, 82.489013671875));
    profile->SetHeader(header);
    qvReportProgress(P, 50.0);

    const bool v4 = header.GetVersion() >= 0x04000000u;
    if (v4) {
        qvICCMultiLocalizedUnicodeTagPtr tag = qvICCMultiLocalizedUnicodeTag::Create();
        tag->SetString(kProfileBuilderEnglish, kProfileBuilderUS, kProfileBuilderCopyright);
        profile->SetTag(qvICCSignature("cprt"), tag);
    } else {
        profile->SetTag(qvICCSignature("cprt"), qvICCTextTag::Create(kProfileBuilderCopyright));
    }
    qvReportProgress(P, 75.0);
    if (v4) {
        qvICCMultiLocalizedUnicodeTagPtr tag = qvICCMultiLocalizedUnicodeTag::Create();
        tag->SetString(kProfileBuilderEnglish, kProfileBuilderUS, builder->m_Description);
        profile->SetTag(qvICCSignature("desc"), tag);
    } else {
        qvICCTextDescriptionTagPtr tag = qvICCTextDescriptionTag::Create();
        tag->SetString(builder->m_Description);
        profile->SetTag(qvICCSignature("desc"), tag);
    }
    qvReportProgress(P, 100.0);

    P->m_RangeStart = std::clamp(P->m_RangeEnd, 0.0, 100.0);
    P->m_RangeEnd = 100.0;
    builder->Build(profile, P);

    P->m_RangeStart = 0.0;
    P->m_RangeEnd = 100.0;
    qvReportProgress(P, 100.0);
    builder->Finish(progress);
    return profile;
}
