#include "ProfileBuilders/qvProfileBuilder.h"

#include <algorithm>
#include <cmath>

#include "ColorSpaces/qvXYZ.h"
#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "ICC/qvICCColorantTags.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCLutTags.h"
#include "ICC/qvICCRawTag.h"
#include "ICC/qvICCTextTags.h"
#include "ICC/qvICCXYZConverter.h"
#include "ForwardModels/qvForwardModel.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qvDetectDiscontinuity.h"
#include "ProfileBuilders/qvMachineInfo.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvException.h"

namespace {

constexpr uint32_t kProfileBuilderNoClass = 0xFFFFFFFFu;
constexpr uint32_t kProfileBuilderUnknownSpace = 0x3F3F3F3Fu;  // '????'
constexpr uint16_t kProfileBuilderEnglish = 0x656E;             // "en"
constexpr uint16_t kProfileBuilderUS = 0x5553;                  // "US"
const char* const kProfileBuilderCopyright = "Copyright Solvane Zuvevur. All rights reserved.";

}  // namespace

void qvReportProgress(const qvProgressFunctionPtr& progress, double percent) {
    qvProgressFunction& p = *progress;
    p.Update(p.m_RangeStart + (p.m_RangeEnd - p.m_RangeStart) * percent / 100.0);
}

void qvReportProgressIfGiven(const qvProgressFunctionPtr& progress, double percent) {
    if (!progress.IsEmpty()) qvReportProgress(progress, percent);
}

void qvSetProgressRange(const qvProgressFunctionPtr& progress, double start, double end) {
    if (progress.IsEmpty()) return;
    progress->m_RangeStart = start;
    progress->m_RangeEnd = end;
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
    // Each settings object reads into a copy that replaces the member only
    // once read, so a failing read leaves that member as it was. Keys the
    // options lack keep their earlier values.
    qvColorantSelectionSettings separation(m_ColorantSelectionSettings);
    separation.Read(options);
    m_ColorantSelectionSettings = separation;
    qvGamutMappingSettings gamutMapping(m_GamutMappingSettings);
    gamutMapping.Read(options);
    m_GamutMappingSettings = gamutMapping;
    qvPerceptualSettings perceptual(m_PerceptualSettings);
    perceptual.Read(options);
    m_PerceptualSettings = perceptual;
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

namespace {

// Lab of channel c at x, every other channel 0.
class ProfileBuilderRamp {
public:
    ProfileBuilderRamp(qvForwardModel& model, uint32_t channel)
        : model_(model), channel_(channel), device_(model.GetNumChannels()) {
        if (channel >= model.GetNumChannels())
            throw qvArgumentOutOfRangeException("Invalid channel", QV_HERE);
    }
    qvLabTriple operator()(double x) {
        for (uint32_t c = 0; c < device_.GetNumChannels(); ++c) device_[c] = 0.0;
        device_[channel_] = x;
        qvLabTriple lab;
        model_.Evaluate(device_, lab);
        return lab;
    }

private:
    qvForwardModel& model_;
    uint32_t channel_;
    qvDeviceCoord device_;
};

double ProfileBuilderDeltaE(const qvLabTriple& p, const qvLabTriple& q) {
    return std::sqrt((p.L - q.L) * (p.L - q.L) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}

void ProfileBuilderHermite(qv1DHermiteInterpolator& h, const std::vector<double>& x,
                           const std::vector<double>& y) {
    h.SetKnots(x, y);
    h.SetNoOvershoot(true);
}

}  // namespace

void qvProfileBuilder::DetectDiscontinuityColor(qvForwardModel& model, const uint32_t& channel,
                                                qvLabTriple& lab, double x0) {
    ProfileBuilderRamp ramp(model, channel);
    const qvLabTriple substrate = ramp(0.0);
    qvLabTriple l = ramp(x0);
    double d = ProfileBuilderDeltaE(l, substrate);
    if (d < 0.1) {
        for (int k = 0; k < 100; ++k) {
            l = ramp(x0 + k * (0.5 / 65535.0));
            d = ProfileBuilderDeltaE(l, substrate);
            if (d > 0.1) break;
        }
    }
    if (d < 0.1) throw qvArgumentOutOfRangeException("Unable to detect discontinuity", QV_HERE);
    lab = l;
}

void qvProfileBuilder::CreateDDECurve(qvForwardModel& model, const bool& forward,
                                      const uint32_t& channel, const uint32_t& entries,
                                      std::vector<double>& curve) {
    if (entries < 2) throw qvArgumentOutOfRangeException("Invalid curve size", QV_HERE);
    ProfileBuilderRamp ramp(model, channel);
    std::vector<double> x(256), y(256);
    qvLabTriple previous = ramp(0.0);
    y[0] = 0.0;
    for (int i = 0; i < 256; ++i) x[i] = i / 255.0;
    for (int i = 1; i < 256; ++i) {
        const qvLabTriple l = ramp(x[i]);
        y[i] = y[i - 1] + ProfileBuilderDeltaE(l, previous);
        previous = l;
    }
    if (y[255] >= 0.0001) {
        const double total = y[255];
        for (double& v : y) v /= total;
    } else {
        y = x;
    }
    qv1DHermiteInterpolator spline;
    ProfileBuilderHermite(spline, x, y);
    const std::vector<double> t{0.0, 0.05, 0.1, 0.2, 0.5, 0.8, 1.0};
    std::vector<double> v(t.size());
    for (size_t j = 0; j < t.size(); ++j) {
        const double limit = 1.0 - (entries - 1.0) * (1.0 - t[j]) / 65535.0;
        v[j] = std::max(0.0, std::min(spline.Evaluate(t[j]), limit));
    }
    if (forward) spline.SetKnots(t, v);
    else spline.SetKnots(v, t);
    curve.resize(entries);
    for (uint32_t i = 0; i < entries; ++i) curve[i] = spline.Evaluate(i / (entries - 1.0));
}

void qvProfileBuilder::CreateNormailizedDDEKnots(double start, qvForwardModel& model,
                                                 const uint32_t& channel, double entriesMinusOne,
                                                 std::vector<double>& X, std::vector<double>& Y,
                                                 double x0, double xs) {
    ProfileBuilderRamp ramp(model, channel);
    qvMakeEquallySpacedKnots(X, 256, 0.0, 1.0);
    Y = X;
    Y[0] = Y[1] = 0.0;
    qvLabTriple discontinuity;
    DetectDiscontinuityColor(model, channel, discontinuity, x0);
    const double r = std::floor(256.0 * xs) / 256.0;
    const double e = 0.5 / entriesMinusOne;
    if (X[1] > xs) Y[0] = ProfileBuilderDeltaE(discontinuity, ramp(X[1]));
    qvLabTriple previous = discontinuity;
    uint32_t k = 1;
    for (uint32_t i = 1; i < 256; ++i) {
        if (X[i] >= r || std::fabs(X[i] - r) < e) {
            const qvLabTriple l = ramp(X[i]);
            Y[i] = Y[i - 1] + ProfileBuilderDeltaE(l, previous);
            previous = l;
        } else {
            ++k;
            Y[i] = Y[i - 1] + 1e-10;
        }
    }
    // The straightened start needs three evaluated knots after the first.
    if (k + 3 > 255)
        throw qvArgumentOutOfRangeException("Discontinuity too close to the end of the channel", QV_HERE);
    double h = (Y[k + 3] - Y[k + 1]) / 2.0;
    if (3.0 * h > Y[k + 3] - k * 1e-10) h = (Y[k + 3] - (k + 1) * 1e-10) / 3.0;
    Y[k + 2] = Y[k + 3] - h;
    Y[k + 1] = Y[k + 3] - 2.0 * h;
    Y[k] = Y[k + 3] - 3.0 * h;
    uint32_t base = k;
    if (k == 1 && X[1] > xs) {
        const double m = Y[1];
        Y[0] = (m - h < 0.05 * m) ? 0.05 * m : std::min(m - 1e-10, m - h);
        const double h2 = (Y[4] - Y[0]) / 4.0;
        Y[3] = Y[4] - h2;
        Y[2] = Y[4] - 2.0 * h2;
        Y[1] = Y[4] - 3.0 * h2;
        base = 0;
    }
    double yB = Y[base];
    const double xB = X[base];
    qv1DLinearInterpolator line;
    for (int pass = 0; pass < 11; ++pass) {
        const double range = Y[255] - yB;
        for (uint32_t i = 0; i < 256; ++i) {
            if (X[i] < xB) continue;
            const double v = (1.0 - start) * (Y[i] - yB) / range + start;
            const double lower = i == 0 ? 0.0 : Y[i - 1] + 1e-10;
            Y[i] = v < lower ? lower : std::min(v, 1.0);
        }
        line.SetKnots(X, Y);
        yB = line.Evaluate(xs);
        if (std::fabs(start - yB) <= 0.5 / 65535.0) break;
    }
}

void qvProfileBuilder::CreateDiscontinuousDDECurve(qvForwardModel& model, const bool&,
                                                   const uint32_t& channel, const uint32_t& entries,
                                                   std::vector<double>& curve,
                                                   const uint32_t& gridPoints, double x0) {
    if (entries < 2 || gridPoints < 2) throw qvArgumentOutOfRangeException("Invalid curve size", QV_HERE);
    const double n1 = entries - 1.0;
    const double xs = std::max(std::ceil(n1 * x0) / n1, 1.0 / n1);
    const double s = std::floor((1.0 / (gridPoints - 1.0)) * 65535.0) / 65535.0;
    std::vector<double> X, Y;
    CreateNormailizedDDEKnots(s, model, channel, n1, X, Y, x0, xs);
    qv1DLinearInterpolator l1;
    l1.SetKnots(X, Y);
    static const double kBase[16] = {0,    0.02, 0.04, 0.06, 0.08, 0.1,  0.12, 0.14,
                                     0.16, 0.18, 0.2,  0.35, 0.5,  0.75, 0.9,  1};
    std::vector<double> P(16), Q(16);
    for (int j = 0; j < 16; ++j) {
        P[j] = (1.0 - xs) * kBase[j] + xs;
        Q[j] = std::max(0.0, std::min(l1.Evaluate(P[j]), 1.0 - n1 * (1.0 - P[j]) / 65535.0));
    }
    qv1DHermiteInterpolator h;
    ProfileBuilderHermite(h, P, Q);
    qv1DLinearInterpolator l2;
    l2.SetKnots({h.Evaluate(xs), 1.0}, {s, 1.0});
    std::vector<double> w(entries);
    w[0] = 0.0;
    for (uint32_t i = 1; i < entries; ++i) {
        const double g = i / n1;
        const double q = std::floor(g * 4080.0 + 0.5) / 4080.0;
        w[i] = q >= xs ? l2.Evaluate(h.Evaluate(q)) : i * 1e-10;
    }
    curve.resize(entries);
    for (uint32_t i = 0; i + 1 < entries; ++i) curve[i] = (w[i] < s && w[i + 1] < s) ? 0.0 : w[i];
    curve[entries - 1] = 1.0;
    const double m = 1.0 / gridPoints;
    for (uint32_t i = 1; i < entries; ++i)
        if (curve[i] - curve[i - 1] < 0.5 / 65535.0 && curve[i - 1] > m)
            curve[i] = std::clamp(curve[i - 1] + 1.0 / 65535.0, 0.0, 1.0);
    for (uint32_t i = entries - 1; i >= 1; --i)
        if (curve[i] - curve[i - 1] < 0.5 / 65535.0 && curve[i - 1] > m)
            curve[i - 1] = std::clamp(curve[i] - 1.0 / 65535.0, 0.0, 1.0);
}

// ---- Build-information and machine-information tags

void qvProfileBuilder::SetDictionaryTag(const qvICCProfilePtr& profile, uint32_t signature,
                                        const qvDictionary& dictionary) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    const int32_t status = dictionary.Save(stream);
    if (status != 0) throw qvIOException("Unable to write the dictionary", QV_HERE);
    std::string text;
    stream->SetPosition(0);
    const uint32_t length = stream->GetLength();
    text.reserve(length);
    for (uint32_t i = 0; i < length; ++i) {
        const int byte = stream->ReadByte();
        if (byte < 0) break;
        text.push_back(static_cast<char>(byte));
    }
    qvICCTextTagPtr tag = qvICCTextTag::Create();
    tag->SetString(text);
    profile->SetTag(signature, tag);
}

void qvProfileBuilder::WriteBuildSettings(qvDictionary& build) const {
    m_ColorantSelectionSettings.Write(build);
    m_PerceptualSettings.Write(build);
    m_GamutMappingSettings.Write(build);
    build.AddString("Version", "Auto 1.1.0.4561");
}

void qvProfileBuilder::SetMachineInfoTag(const qvICCProfilePtr& profile) {
    qvCountedPointer<qvDictionary> machine;
    qvAddMachineInfo(machine);
    qvDictionary dictionary;
    dictionary.AddDictionary("MachineInfo", *machine);
    SetDictionaryTag(profile, kMachineInfoTag, dictionary);
}

bool qvProfileBuilder::GetDictionaryTag(const qvICCProfile& profile, uint32_t signature,
                                        qvDictionary& dictionary) {
    if (!profile.HasTag(signature)) return false;
    const qvICCConstTagPtr any = profile.GetTag(signature);
    std::string text;
    if (const auto tag = qvCountedPointerCast<const qvICCTextTag>(any); !tag.IsEmpty()) {
        text = tag->GetString();
    } else if (const auto raw = qvCountedPointerCast<const qvICCRawTag>(any);
               !raw.IsEmpty() && raw->GetTypeSignature() == qvICCTextTag::kTypeSignature &&
               !raw->GetData().IsEmpty() && raw->GetData()->GetSize() >= 8) {
        // A 'text' element read without the text tag class: type, 4 reserved bytes, text.
        const uint8_t* bytes = raw->GetData()->GetData();
        text.assign(reinterpret_cast<const char*>(bytes) + 8, raw->GetData()->GetSize() - 8);
    } else {
        return false;
    }
    const size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    stream->Write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    stream->SetPosition(0);
    qvDictionary read;
    if (read.Load(stream) != 0) return false;
    dictionary = std::move(read);
    return true;
}

// ---- Colorant table tags

namespace {

uint16_t ProfileBuilderTruncate16(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 65535.0) return 65535;
    return static_cast<uint16_t>(v);
}

}  // namespace

void qvProfileBuilder::qvAddColorantTableTag(const uint32_t& signature, const uint32_t& profileVersion,
                                             qvForwardModel& model, const qvICCProfilePtr& profile) {
    const uint32_t space = model.m_DeviceSpace.GetICCDeviceSpace();
    const uint32_t count = (space & 0x00FFFFFFu) == 0x00434C52u ? (space >> 24) : 0;  // 'xCLR'
    const bool multi = (count >= '2' && count <= '9') || (count >= 'A' && count <= 'F');
    if (!multi) return;
    qvAbsoluteToRelativeConnector connector(model.m_ConvertXYZLab.GetReferenceWhite(), model.m_MediaWhite);
    qvICCColorantTableTagPtr tag = qvICCColorantTableTag::Create();
    const uint32_t n = model.GetNumChannels();
    qvDeviceCoord device(n);
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t c = 0; c < n; ++c) device[c] = c == i ? 1.0 : 0.0;
        qvLabTriple absolute, relative;
        model.Evaluate(device, absolute);
        connector.Convert(device, absolute, relative);
        qvICCPCSCoordinate pcs;
        if (profileVersion < 0x04000000u)
            pcs.SetValues(ProfileBuilderTruncate16(relative.L * 65280.0 / 100.0 + 0.5),
                          ProfileBuilderTruncate16((relative.a + 128.0) * 256.0 + 0.5),
                          ProfileBuilderTruncate16((relative.b + 128.0) * 256.0 + 0.5));
        else
            pcs.SetValues(ProfileBuilderTruncate16(relative.L * 65535.0 / 100.0 + 0.5),
                          ProfileBuilderTruncate16((relative.a + 128.0) * 257.0 + 0.5),
                          ProfileBuilderTruncate16((relative.b + 128.0) * 257.0 + 0.5));
        qvICCColorantTableEntry entry;
        entry.SetName(model.m_DeviceSpace.GetColorantName(i));
        entry.SetPCSCoordinate(pcs);
        tag->AddEntry(entry);
    }
    profile->SetTag(signature, tag);
}

// ---- Ink-space curves

void qvProfileBuilder::PrepareInkSpaceCurves(const bool& smoothing) {
    m_ForwardCurves.clear();
    m_InverseCurves.clear();
    if (m_InkSpaceCurves.empty()) return;
    std::vector<double> positions(33);
    for (int i = 0; i < 33; ++i) positions[i] = i / 32.0;
    for (const qvCountedPointer<qvCurve>& g : m_InkSpaceCurves) {
        if (g.IsEmpty()) throw qvArgumentNullException("Ink-space curve missing", QV_HERE);
        if (!(g->x1 > 0.0)) {
            std::vector<double> values(33);
            values[0] = 0.0;
            for (int i = 1; i < 33; ++i) {
                double v = std::min(g->Evaluate(positions[i]), 1.0);
                if (v < values[i - 1]) v = values[i - 1];
                values[i] = v;
            }
            values[32] = 1.0;
            m_ForwardCurves.push_back(qvCountedPointer<qvCurve>(
                new qvCurve(false, positions, values, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0)));
        } else if (!smoothing) {
            m_ForwardCurves.push_back(g);
        } else {
            double y1 = std::min(g->interpolator->Evaluate(g->x1), 1.0);
            if (y1 < 0.000001) y1 = 0.000001;
            const double a = 1.0 - y1, b = 1.0 / a - 1.0, c = 1.0 / b + 1.0;
            std::vector<double> values(256);
            for (int k = 0; k < 256; ++k) {
                const double t = k / 255.0, u = 1.0 - t, r = std::sqrt(t);
                const double tail = u == 0.0 ? 1.0 : 1.0 - u / (std::pow(u, c) * b + 1.0);
                values[k] = (t * a + y1) * (1.0 - r) + tail * r;
            }
            qvCountedPointer<qv1DLinearInterpolator> run(new qv1DLinearInterpolator());
            run->SetKnots(values, g->x1, 1.0);
            m_ForwardCurves.push_back(qvCountedPointer<qvCurve>(
                new qvCurve(qvCountedPointer<qv1DFunction>(run), true, 0.0, g->x1)));
        }
    }
    for (const qvCountedPointer<qvCurve>& f : m_ForwardCurves) m_InverseCurves.push_back(f->CreateInverseCurve(true, 0));
}

void qvProfileBuilder::AddInkSpaceCurvesTag(const qvICCProfilePtr& profile) {
    const size_t n = m_ForwardCurves.size();
    if (m_InverseCurves.empty() || n == 0) return;
    if (n > 15 || m_InkSpaceCurves.size() < n)
        throw qvArgumentOutOfRangeException("Unsupported number of ink-space curves", QV_HERE);
    bool continuous = true;
    for (const qvCountedPointer<qvCurve>& f : m_ForwardCurves) continuous = continuous && !(f->x1 > 0.0);
    const uint16_t entries = continuous ? 256 : 4081;
    const uint8_t channels = static_cast<uint8_t>(n);
    qvICCLut16TagPtr tag = qvICCLut16Tag::Create(channels, channels, 2, 2, entries);
    std::vector<double> values(entries);
    for (uint8_t i = 0; i < channels; ++i) {
        tag->SetInputCurve(i, qvICCCurveTag::Create(std::vector<double>{0.0, 1.0}));
        const qvCurve& curve = *m_InkSpaceCurves[i];
        double previous = 0.0;
        for (uint16_t j = 0; j < entries; ++j) {
            double y = std::min(curve.Evaluate(j / (entries - 1.0)), 1.0);
            if (!(y >= previous)) y = previous;
            values[j] = previous = y;
        }
        tag->SetOutputCurve(i, qvICCCurveTag::Create(values));
    }
    qvICCLookupTablePtr grid = qvICCLookupTable::Create(channels, channels, 2, 2);
    const uint32_t nodes = 1u << n;
    std::vector<double> identity(size_t(nodes) * n);
    for (uint32_t node = 0; node < nodes; ++node)
        for (uint32_t c = 0; c < n; ++c) identity[size_t(node) * n + c] = (node >> (n - 1 - c)) & 1u;
    grid->SetValues(identity);
    tag->SetCLUT(grid);
    profile->SetTag(qvICCSignature("Tcrv"), tag);
}
