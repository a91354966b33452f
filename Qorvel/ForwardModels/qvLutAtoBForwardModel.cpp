/*
 * Evaluates an ICC device-to-PCS lookup table as a forward model, giving Lab for a device
 * coordinate. Whether built from a profile or by sampling another model, the table goes through
 * SetLutTag, which checks it against the model's spaces, looks for jumps in the input curves and
 * works out the factors that turn normalised table outputs into Lab or XYZ. Evaluate interpolates,
 * applies those factors and, where the media white differs from the illuminant, converts from
 * media-relative to absolute colour. The device and connection spaces must therefore be set before
 * SetLutTag runs. Save and Load carry the finished state without the original tag.
 */
#include "ForwardModels/qvLutAtoBForwardModel.h"

#include <cmath>
#include <exception>
#include <string>

#include "ChartData/qvChartData.h"
#include "ChartReaders/qvCGATSReader.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ICC/qvICCColorantTags.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCSimpleTags.h"
#include "ICC/qvICCTagRegistry.h"
#include "ICC/qvICCTextTags.h"
#include "ICC/qvICCXYZConverter.h"
#include "ProfileBuilders/qvDeviceProfileBuilder.h"
#include "Interpolation/qv1DInterpolator.h"
#include "Interpolation/qvDetectDiscontinuity.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

constexpr double kLutAtoBLegacyLabFactor = 65535.0 / 65280.0;  // 1.00390625
// PCS XYZ is encoded with 1.0 at 32768, so 32768 / 65535 * 199.9969 gives 100, the scale this
// model uses for XYZ.
constexpr double kLutAtoBXYZFactor = 65535.0 / 32768.0 * 100.0;  // 199.9969482421875

void LutAtoBModelCheck(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}

qvForwardModel* LutAtoBModelFromDictionary(const qvDictionary& dictionary) {
    return new qvLutAtoBForwardModel(dictionary);
}

qvForwardModel* LutAtoBModelFromProfile(const qvICCProfile& profile, uint32_t intent) {
    return new qvLutAtoBForwardModel(profile, intent);
}

// The comma expression makes both registrations during static initialisation and then yields true
// for the constant.
const bool kLutAtoBModelRegistered =
    (qvForwardModelFactory::RegisterDictionaryConstructor(qvLutAtoBForwardModel::kClassCode,
                                                          &LutAtoBModelFromDictionary),
     qvForwardModelFactory::RegisterProfileConstructor(qvLutAtoBForwardModel::kClassCode,
                                                       &LutAtoBModelFromProfile),
     true);
QV_REGISTER_SUBCHANNEL_MODEL(qvLutAtoBForwardModel);

// Runs f; a failure from outside the engine's and the standard library's
// exception families becomes qvUnknownException.
template <class F>
void LutAtoBModelGuard(F&& f) {
    try {
        f();
    } catch (const qvException&) {
        throw;
    } catch (const std::exception&) {
        throw;
    } catch (...) {
        throw qvUnknownException(QV_HERE);
    }
}

// Guards the reference whites: a white with a zero, negative or NaN component fails the test, and
// the converter then keeps the white it had.
bool LutAtoBPositive(const qvXYZ& xyz) { return xyz.x > 0.0 && xyz.y > 0.0 && xyz.z > 0.0; }

// The device space of a colour-space signature, with the names of the
// profile's colorant table when the space's colorants are generic.
qvDeviceSpace LutAtoBNamedSpace(const qvICCProfile& profile, uint32_t signature,
                                uint32_t tableSignature) {
    qvDeviceSpace space = qvDeviceSpace::FromSignature(signature);
    // Names are looked up just for spaces whose first colorant is the generic COL_1; CMYK, for
    // example, already has real colorants and is returned as it is.
    if (space.GetNumChannels() == 0 || space.GetColorant(0) != qvColorantCOL_1) return space;
    if (!profile.HasTag(tableSignature)) return space;
    const qvICCConstTagPtr tag = profile.GetTag(tableSignature);
    const auto* table = dynamic_cast<const qvICCColorantTableTag*>(tag.Get());
    // A table whose entry count differs from the channel count cannot be matched channel by
    // channel, so the generic names stay.
    if (table == nullptr || table->GetCount() != space.GetNumChannels()) return space;
    qvDeviceSpace named(space.GetNumChannels());
    for (uint32_t i = 0; i < space.GetNumChannels(); ++i)
        named.SetColorant(i, space.GetColorant(i), table->GetEntry(i).GetName());
    return named;
}

}  // namespace

// Accepts the spaces a device table may have here: one to seven generic channels, CMY, CMYK, grey
// and RGB. Known ICC signatures outside that set, such as 8CLR or Lab, raise
// qvNotSupportedException, while an unknown signature raises qvArgumentInvalidException, so
// callers can tell an unsupported profile from a malformed one.
void qvLutAtoBForwardModel::CheckDeviceSpace(uint32_t s) {
    switch (s) {
        case qvICCSignature("1CLR"): case qvICCSignature("2CLR"): case qvICCSignature("3CLR"):
        case qvICCSignature("4CLR"): case qvICCSignature("5CLR"): case qvICCSignature("6CLR"):
        case qvICCSignature("7CLR"): case qvICCSignature("CMY "): case qvICCSignature("CMYK"):
        case qvICCSignature("GRAY"): case qvICCSignature("RGB "):
            return;
        case qvICCSignature("8CLR"): case qvICCSignature("9CLR"): case qvICCSignature("ACLR"):
        case qvICCSignature("BCLR"): case qvICCSignature("CCLR"): case qvICCSignature("DCLR"):
        case qvICCSignature("ECLR"): case qvICCSignature("FCLR"): case qvICCSignature("HLS "):
        case qvICCSignature("HSV "): case qvICCSignature("Lab "): case qvICCSignature("Luv "):
        case qvICCSignature("XYZ "): case qvICCSignature("YCbr"): case qvICCSignature("Yxy "):
            throw qvNotSupportedException("ICC profile device space not supported", QV_HERE);
        default:
            throw qvArgumentInvalidException("ICC profile device space not recognized", QV_HERE);
    }
}

// Builds a model with spaces but no table yet; SetLutTag has to follow before Evaluate can give
// colours from a profile table. The base is constructed before the members, so m_MediaWhite is
// ready when relLabConvert takes it.
qvLutAtoBForwardModel::qvLutAtoBForwardModel(const qvDeviceSpace& device,
                                             const qvConnectSpace& connect)
    : qvForwardModel(device, connect),
      scaling(3, 1.0),
      relLabConvert(m_MediaWhite),
      legacyLabEncoding(false),
      pcsValues(connect.GetNumChannels(), 0.0),
      SavedDiscontinuityType(0) {
    CheckDeviceSpace(device.GetICCDeviceSpace());
    const uint32_t s = connect.GetICCConnectSpace();
    if (s != qvConnectSpace::kLabSignature && s != qvConnectSpace::kXYZSignature)
        throw qvArgumentInvalidException("ICC profile connection space invalid", QV_HERE);
}

// The base starts with placeholder spaces, which InitializeFromProfile replaces. Both header
// signatures are checked first, so an unsuitable profile is refused before any tag is read.
qvLutAtoBForwardModel::qvLutAtoBForwardModel(const qvICCProfile& profile, uint32_t intent)
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::UnknownSpace),
      legacyLabEncoding(false),
      SavedDiscontinuityType(0) {
    CheckDeviceSpace(profile.GetHeader().GetColorSpace());
    const uint32_t pcs = profile.GetHeader().GetPCS();
    if (pcs != qvConnectSpace::kLabSignature && pcs != qvConnectSpace::kXYZSignature)
        throw qvArgumentInvalidException("ICC profile PCS not recognized", QV_HERE);
    LutAtoBModelGuard([&] { InitializeFromProfile(profile, intent); });
}

void qvLutAtoBForwardModel::InitializeFromProfile(const qvICCProfile& profile, uint32_t intent) {
    const qvICCProfileHeader& header = profile.GetHeader();
    m_DeviceSpace = qvDeviceSpace::FromSignature(header.GetColorSpace());
    m_ConnectSpace = qvConnectSpace(header.GetPCS());

    const qvICCTagRegistryPtr& registry = qvICCTagRegistry::GetInstance();
    // The tag classes that the casts below look for are registered before the first tag is fetched
    // from the profile.
    registry->Register(qvICCTagFactoryClass<qvICCColorantTableTag>::GetInstance());
    registry->Register(qvICCTagFactoryClass<qvICCLutAtoBTag>::GetInstance());
    registry->Register(qvICCTagFactoryClass<qvICCLut16Tag>::GetInstance());
    registry->Register(qvICCTagFactoryClass<qvICCLut8Tag>::GetInstance());
    registry->Register(qvICCTagFactoryClass<qvICCXYZArrayTag>::GetInstance());
    registry->Register(qvICCTagFactoryClass<qvICCCurveTag>::GetInstance());
    registry->Register(qvICCTagFactoryClass<qvICCParametricCurveTag>::GetInstance());
    registry->Register(qvICCTagFactoryClass<qvICCTextTag>::GetInstance());

    // Set a second time because reading the 'clrt' names needs the registrations above.
    m_DeviceSpace = LutAtoBNamedSpace(profile, header.GetColorSpace(), qvICCSignature("clrt"));

    qvICCXYZConverter converter;
    const qvXYZ illuminant = converter.FromFixedXYZ(header.GetIlluminant());

    const uint32_t deviceClass = header.GetDeviceClass();
    // Printers and scanners must carry a usable 'wtpt' whatever the intent, so a printer profile
    // without one is refused even for intent 0; displays and 'spac' profiles use the illuminant as
    // media white.
    const bool withWhiteTag =
        deviceClass == qvICCSignature("prtr") || deviceClass == qvICCSignature("scnr");
    if (!withWhiteTag && deviceClass != qvICCSignature("mntr") &&
        deviceClass != qvICCSignature("spac"))
        throw qvArgumentInvalidException("Not an ICC device profile", QV_HERE);
    qvXYZ mediaWhite = illuminant;
    if (withWhiteTag) {
        if (!profile.HasTag(qvICCSignature("wtpt")))
            throw qvFormatException("Required white point tag not found in ICC profile", QV_HERE);
        const qvICCConstTagPtr tag = profile.GetTag(qvICCSignature("wtpt"));
        const auto* xyz = dynamic_cast<const qvICCXYZArrayTag*>(tag.Get());
        if (xyz == nullptr || xyz->GetCount() != 1)
            throw qvFormatException("Invalid white point tag in ICC profile", QV_HERE);
        mediaWhite = converter.FromFixedXYZ(xyz->GetXYZ(0));
    }

    // Intents 1 and 2 prefer their own table and fall back to A2B0. Intent 3 reads the same table
    // as intent 1 but passes on the media white, which makes the result absolute. A printer
    // profile holding just A2B0, asked for intent 3, thus uses A2B0 together with its 'wtpt'.
    uint32_t signature = qvICCSignature("A2B0");
    qvXYZ white = illuminant;
    switch (intent) {
        case 0:
            break;
        case 1:
            if (profile.HasTag(qvICCSignature("A2B1"))) signature = qvICCSignature("A2B1");
            break;
        case 2:
            if (profile.HasTag(qvICCSignature("A2B2"))) signature = qvICCSignature("A2B2");
            break;
        case 3:
            if (profile.HasTag(qvICCSignature("A2B1"))) signature = qvICCSignature("A2B1");
            white = mediaWhite;
            break;
        default:
            throw qvArgumentInvalidException("Invalid rendering intent specified", QV_HERE);
    }
    if (!profile.HasTag(signature))
        throw qvFormatException("Requested A2B tag not found in ICC profile", QV_HERE);
    const qvICCConstTagPtr tag = profile.GetTag(signature);
    if (dynamic_cast<const qvICCLookupTableTag*>(tag.Get()) == nullptr)
        throw qvFormatException("Invalid A2B tag in ICC profile", QV_HERE);
    // SetLutTag takes a writable pointer; the model only reads the tag, and the
    // evaluator keeps a clone of its own.
    qvICCLookupTableTagPtr table = qvCountedPointerCast<qvICCLookupTableTag>(tag->Clone());
    SetLutTag(illuminant, white, table);
    ReadChartData(profile);
}

// Stores the profile's characterisation data as chart text. A 'targ' tag takes precedence, and its
// presence ends the search even when it is not text. Otherwise the text is rebuilt from 'CIED',
// with 'DevD' supplying the device values if it is there.
void qvLutAtoBForwardModel::ReadChartData(const qvICCProfile& profile) {
    auto text = [](const qvICCTag* tag, std::string& out) {
        const auto* t = dynamic_cast<const qvICCTextTag*>(tag);
        if (t == nullptr) return false;
        out = t->GetString();
        // ICC text can carry a terminating NUL and padding; the string is cut there so that
        // neither ends up in the chart text.
        const size_t end = out.find('\0');
        if (end != std::string::npos) out.resize(end);
        return true;
    };
    if (profile.HasTag(qvICCSignature("targ"))) {
        std::string targ;
        const qvICCConstTagPtr tag = profile.GetTag(qvICCSignature("targ"));
        if (text(tag.Get(), targ)) SetChartData(qvCountedPointer<std::string>(new std::string(targ)));
        return;
    }
    if (!profile.HasTag(qvICCSignature("CIED"))) return;
    try {
        std::string device, cie;
        if (profile.HasTag(qvICCSignature("DevD"))) {
            const qvICCConstTagPtr devd = profile.GetTag(qvICCSignature("DevD"));
            // A 'DevD' that is not text counts as absent.
            if (!text(devd.Get(), device)) device.clear();
        }
        const qvICCConstTagPtr cied = profile.GetTag(qvICCSignature("CIED"));
        if (!text(cied.Get(), cie)) return;
        qvCGATSReader reader;
        qvCountedPointer<qvChartData> chart =
            reader.ReadChartDataFromDeviceAndCIEText(m_DeviceSpace, device, cie);
        if (chart.IsEmpty()) return;
        std::string header = reader.ExtractHeader(cie);
        // The extracted header is copied before the variable is handed to BuildCGATSDataString, so
        // the stored text begins with it whatever that call does to its argument.
        const std::string head = header;
        const std::string body = reader.BuildCGATSDataString(chart.Get(), header);
        SetChartData(qvCountedPointer<std::string>(new std::string(head + body)));
    } catch (...) {
        // A chart the reader cannot take leaves the model without chart data.
    }
}

// The members are listed by hand, so a new field has to be added here as well, or Clone would
// quietly return models with its default value.
qvLutAtoBForwardModel::qvLutAtoBForwardModel(const qvLutAtoBForwardModel& other)
    : qvForwardModel(other),
      interpolator(other.interpolator),
      scaling(other.scaling),
      relLabConvert(other.relLabConvert),
      legacyLabEncoding(other.legacyLabEncoding),
      pcsValues(other.pcsValues),
      SavedDiscontinuityType(other.SavedDiscontinuityType),
      SavedXDiscontinuities(other.SavedXDiscontinuities) {}

// Keeps the channels whose mask flag is set. The output side (scaling, relLabConvert, encoding
// flag) is copied unchanged because dropping device channels does not alter how the PCS values are
// encoded.
qvLutAtoBForwardModel::qvLutAtoBForwardModel(const qvLutAtoBForwardModel& source,
                                             const std::vector<bool>& mask)
    : qvForwardModel(source, mask),
      scaling(source.scaling),
      relLabConvert(source.relLabConvert),
      legacyLabEncoding(source.legacyLabEncoding),
      pcsValues(source.pcsValues),
      SavedDiscontinuityType(source.SavedDiscontinuityType) {
    // Saved positions are carried over when both they and the mask have one entry per source
    // channel; otherwise the new list stays empty.
    if (source.SavedXDiscontinuities.GetNumChannels() == source.m_DeviceSpace.GetNumChannels() &&
        mask.size() == source.m_DeviceSpace.GetNumChannels()) {
        SavedXDiscontinuities = qvDeviceCoord(m_DeviceSpace.GetNumChannels());
        uint32_t j = 0;
        // Packs the kept entries together: with mask (1, 0, 1, 1), positions (0, 0.2, 0, 0.4)
        // become (0, 0, 0.4).
        for (uint32_t i = 0; i < mask.size() && j < m_DeviceSpace.GetNumChannels(); ++i)
            if (mask[i]) SavedXDiscontinuities[j++] = source.SavedXDiscontinuities[i];
    }
    interpolator.SetSubChannels(source.interpolator, mask);
}

// Turns any model into a table model suited to an ICC profile version. A source that already is
// such a table with the right encoding is taken over directly; anything else is sampled into a new
// Lab table.
qvLutAtoBForwardModel::qvLutAtoBForwardModel(const qvForwardModel& source, uint32_t version)
    : qvForwardModel(source),
      scaling(),
      relLabConvert(),
      legacyLabEncoding(false),
      SavedDiscontinuityType(0) {
    const auto* table = dynamic_cast<const qvLutAtoBForwardModel*>(&source);
    // The major version sits in the top byte, so versions below 4 call for the legacy Lab
    // encoding. A legacy table given 0x02400000 is reused, while the same table given 0x04000000
    // is sampled again. An XYZ table has the flag false, so a version 2 request converts it to
    // Lab.
    if (table != nullptr && table->legacyLabEncoding == (version < 0x04000000u)) {
        interpolator = table->interpolator;
        scaling = table->scaling;
        relLabConvert = table->relLabConvert;
        pcsValues = table->pcsValues;
        SavedDiscontinuityType = table->SavedDiscontinuityType;
        SavedXDiscontinuities = table->SavedXDiscontinuities;
        legacyLabEncoding = table->legacyLabEncoding;
        return;
    }
    CheckDeviceSpace(m_DeviceSpace.GetICCDeviceSpace());
    // SetLutTag checks the tag and picks the factors by this space, so it must already be Lab when
    // the sampled table is installed.
    m_ConnectSpace = qvConnectSpace::LabSpace;
    // The source is sampled through a copy of its own, so that it stays untouched.
    const qvCountedPointer<qvForwardModel> copy = source.Clone();
    if (copy.IsEmpty()) throw qvArgumentNullException("Forward model not specified", QV_HERE);
    const qvICCLookupTableTagPtr tag = qvCreateAToBTagFromModel(*copy, version);
    // The table holds the source's own Lab: read it relative to the source's
    // illuminant (so that it is not converted a second time by the media
    // white), then keep the source's media white.
    const qvXYZ illuminant = source.m_ConvertXYZLab.GetReferenceWhite();
    SetLutTag(illuminant, illuminant, tag);
    // Set after SetLutTag, which has just put the illuminant here. relLabConvert keeps the
    // illuminant, so Evaluate does not apply the media white to colours that already include it.
    m_MediaWhite = source.m_MediaWhite;
}

qvLutAtoBForwardModel::qvLutAtoBForwardModel(const qvDictionary& dictionary)
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::UnknownSpace),
      legacyLabEncoding(false),
      SavedDiscontinuityType(0) {
    Load(dictionary);
}

qvLutAtoBForwardModel::~qvLutAtoBForwardModel() = default;

qvCountedPointer<qvForwardModel> qvLutAtoBForwardModel::Clone() const {
    return qvCountedPointer<qvForwardModel>(new qvLutAtoBForwardModel(*this));
}

// Installs a table and derives everything that depends on it. The whites come first because the
// XYZ factors are computed from them, which also means that a refused tag leaves the new whites in
// place. An empty tag raises qvArgumentNullException, and a tag whose channel counts do not fit
// the model's spaces raises qvFormatException.
void qvLutAtoBForwardModel::SetLutTag(const qvXYZ& illuminant, const qvXYZ& mediaWhite,
                                      const qvICCLookupTableTagPtr& tag) {
    if (LutAtoBPositive(illuminant)) m_ConvertXYZLab.SetReferenceWhite(illuminant);
    m_MediaWhite = mediaWhite;
    if (LutAtoBPositive(mediaWhite)) relLabConvert.SetReferenceWhite(mediaWhite);
    LutAtoBModelGuard([&] {
        if (tag.IsEmpty()) throw qvArgumentNullException(QV_HERE);
        // The table must fit the model's spaces, or Evaluate would read or
        // write past its lists.
        const uint32_t pcs = m_ConnectSpace.GetICCConnectSpace();
        if (tag->GetNumInputs() != m_DeviceSpace.GetNumChannels() ||
            tag->GetNumOutputs() != m_ConnectSpace.GetNumChannels() ||
            (pcs != qvConnectSpace::kLabSignature && pcs != qvConnectSpace::kXYZSignature))
            throw qvFormatException("Invalid A2B tag in ICC profile", QV_HERE);
        interpolator.SetLutTag(*tag);

        const qvLutCurveList& curves = interpolator.GetACurves();
        if (!curves.empty()) {
            const uint32_t n = interpolator.GetNumInputChannels();
            qvDeviceCoord positions(n);
            for (uint32_t i = 0; i < n && i < curves.size(); ++i) {
                // Jumps can be searched for just in curves that expose their knots; other curve
                // types leave their channel at 0, which stands for no jump.
                const auto* knots = dynamic_cast<const qv1DInterpolator*>(curves[i].Get());
                if (knots == nullptr) continue;
                // The channel's grid size goes to the detector, or 0 when the table has no CLUT.
                uint32_t g = 0;
                if (interpolator.HasCLUT())
                    g = static_cast<uint32_t>(
                        interpolator.GetCLUT().GetGrid().GetChannelGridSpec(i).size());
                int32_t index = 0;
                double x = 0.0, y = 0.0, start = 0.0;
                if (qvDetectDiscontinuity(knots->GetXArray(), knots->GetYArray(), index, x, y,
                                          start, g) != 0)
                    positions[i] = x;
            }
            // One non-zero position is enough to mark the model. A CMYK table whose black curve
            // jumps at 0.4 gets (0, 0, 0, 0.4).
            if (positions != qvDeviceCoord(n)) {
                m_DiscontinuityType = 1;
                m_XDiscontinuities = positions;
            }
        }

        scaling.assign(3, 1.0);
        if (pcs == qvConnectSpace::kLabSignature) {
            // Normalised outputs become L* in 0 to 100 and a*, b* in 0 to 255, from which Evaluate
            // subtracts 128. A stored 128 / 255 gives 128, hence a* 0.
            scaling = {100.0, 255.0, 255.0};
            if (tag->GetTypeSignature() == qvICCLut16Tag::kTypeSignature) {
                // In the legacy encoding neutral a* lies at 32768, and 32768 / 65535 * 255 *
                // 1.00390625 is again 128.
                for (double& s : scaling) s *= kLutAtoBLegacyLabFactor;
                // Normalise the table's white: the lighter of the all-zero and
                // all-one device values.
                const uint32_t n = m_DeviceSpace.GetNumChannels();
                std::vector<double> zero(n, 0.0), one(n, 1.0), w0(3, 0.0), w1(3, 0.0);
                interpolator.Interpolate(zero, w0);
                interpolator.Interpolate(one, w1);
                // White is at all ones for additive devices and at all zeros for inks; comparing
                // L* finds it without looking at the device space.
                const std::vector<double>& w = w1[0] > w0[0] ? w1 : w0;
                // The correction applies when the table's white is within 0.01 of (1, 0.5, 0.5),
                // that is, nearly neutral and nearly L* 100. A tinted or darker white is left
                // alone, and the tolerance also keeps the divisors below well away from zero.
                if (std::fabs(1.0 - w[0]) < 0.01 && std::fabs(0.5 - w[1]) < 0.01 &&
                    std::fabs(0.5 - w[2]) < 0.01) {
                    // The new factors send that white exactly to L* 100, a* 0, b* 0. For w =
                    // (0.996, 0.5, 0.5) they become 100 / 0.996 = 100.4 for L* and 256 for a* and
                    // b*, and 0.5 * 256 - 128 = 0.
                    scaling[0] = scaling[0] / (w[0] * kLutAtoBLegacyLabFactor);
                    scaling[1] = scaling[1] / (w[1] * 65535.0 / 32768.0);
                    scaling[2] = scaling[2] / (w[2] * 65535.0 / 32768.0);
                }
            }
            // The threshold lies between the plain factor 255 and the legacy factor 255.996. Load
            // repeats the test because the flag itself is not saved.
            legacyLabEncoding = scaling[1] > 255.5;
        } else {
            // Folding media white over illuminant into the factors makes XYZ tables absolute
            // without a further step in Evaluate. With equal whites the ratio is 1; with a media Y
            // at 80 % of the illuminant's, an output of 0.5 gives about 80 instead of 100.
            const qvXYZ& lw = m_ConvertXYZLab.GetReferenceWhite();
            scaling[0] = kLutAtoBXYZFactor * m_MediaWhite.x / lw.x;
            scaling[1] = kLutAtoBXYZFactor * m_MediaWhite.y / lw.y;
            scaling[2] = kLutAtoBXYZFactor * m_MediaWhite.z / lw.z;
        }
        pcsValues.resize(m_ConnectSpace.GetNumChannels(), 0.0);
    });
}

// Interpolates the device value and scales the result to Lab. pcsValues and xyzValue are members
// reused by every call, so overlapping calls on one object would overwrite each other's values.
bool qvLutAtoBForwardModel::Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) {
    lab = qvLabTriple();
    // False with a default lab when the buffers do not hold three values, as in a model whose
    // table has not been installed, or when the interpolator refuses the coordinate.
    if (pcsValues.size() != 3 || scaling.size() != 3) return false;
    if (!interpolator.Interpolate(device.GetCoords(), pcsValues)) return false;
    const double p0 = pcsValues[0] * scaling[0];
    const double p1 = pcsValues[1] * scaling[1];
    const double p2 = pcsValues[2] * scaling[2];
    if (m_ConnectSpace.GetICCConnectSpace() == qvConnectSpace::kLabSignature) {
        qvLabTriple relative;
        // Scaling can push L* slightly past 100, so it is capped there; a* and b* are just shifted
        // by their offset of 128.
        relative.L = p0 > 100.0 ? 100.0 : p0;
        relative.a = p1 - 128.0;
        relative.b = p2 - 128.0;
        // With one white on both sides the two conversions cancel.
        const qvXYZ& rw = relLabConvert.GetReferenceWhite();
        const qvXYZ& lw = m_ConvertXYZLab.GetReferenceWhite();
        // The Y scale and visual correction have to agree as well as the white, since either would
        // make the round trip change the colour. This path returns before xyzValue is written, so
        // the member then keeps its earlier content.
        if (rw.x == lw.x && rw.y == lw.y && rw.z == lw.z &&
            relLabConvert.GetYscale() == m_ConvertXYZLab.GetYscale() &&
            relLabConvert.GetVisualCorrection().IsEmpty() &&
            m_ConvertXYZLab.GetVisualCorrection().IsEmpty()) {
            lab = relative;
            return true;
        }
        // Media-relative Lab goes to XYZ with the media white and back to Lab with the illuminant.
        // Paper white, L* 100 in the table, comes out near L* 91.7 if its luminance is 80 % of the
        // illuminant's.
        xyzValue = relLabConvert.LabtoXYZ(relative);
    } else {
        xyzValue = qvXYZ(p0, p1, p2);
    }
    lab = m_ConvertXYZLab.XYZtoLab(xyzValue);
    return true;
}

// Switches the input curves on or off together with the discontinuities they cause. While they are
// off, the base class fields report none and the real values wait in the Saved members.
void qvLutAtoBForwardModel::SetUseDiscontinuities(bool use) {
    // A repeated call must do nothing: a second call with false would save the already cleared
    // values over the real ones, and switching back on could no longer restore them.
    if (use == interpolator.doACurveEval) return;
    interpolator.doACurveEval = use;
    if (!use) {
        SavedDiscontinuityType = m_DiscontinuityType;
        SavedXDiscontinuities = m_XDiscontinuities;
        m_DiscontinuityType = 0;
        m_XDiscontinuities = qvDeviceCoord();
    } else {
        m_DiscontinuityType = SavedDiscontinuityType;
        m_XDiscontinuities = SavedDiscontinuityType != 0 ? SavedXDiscontinuities : qvDeviceCoord();
        SavedDiscontinuityType = 0;
        SavedXDiscontinuities = qvDeviceCoord();
    }
}

void qvLutAtoBForwardModel::Save(qvDictionary& dictionary) const {
    // The nested dictionaries are filled before the first item is added, so a failure in one of
    // them leaves the caller's dictionary unchanged.
    qvDictionary base, table, convert, saved;
    qvForwardModel::Save(base);
    interpolator.Save(table);
    relLabConvert.Save(convert);
    SavedXDiscontinuities.Save(saved);
    LutAtoBModelCheck(dictionary.AddUInt32("id", kClassCode));
    LutAtoBModelCheck(dictionary.AddUInt32("version", kVersion));
    LutAtoBModelCheck(dictionary.AddDictionary("base", base));
    LutAtoBModelCheck(dictionary.AddDictionary("interpolator", table));
    LutAtoBModelCheck(dictionary.AddDictionary("relLabConvert", convert));
    // Written as a constant; Load does not read it, since the effect of the intent is already
    // contained in the whites and factors.
    LutAtoBModelCheck(dictionary.AddSInt32("renderingIntent", 3));
    LutAtoBModelCheck(dictionary.AddDoubleList("scaling", scaling, true));
    LutAtoBModelCheck(dictionary.AddUInt32("SavedDiscontinuityType", SavedDiscontinuityType));
    LutAtoBModelCheck(dictionary.AddDictionary("SavedXDiscontinuities", saved));
}

void qvLutAtoBForwardModel::Load(const qvDictionary& dictionary) {
    uint32_t id = 0, version = 0;
    // A missing id or version is treated as 0 and so fails the same check as a wrong one.
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", version) != 0) version = 0;
    if (id != kClassCode || version != kVersion) throw qvFileFormatException("", QV_HERE);
    const qvDictionary* base = nullptr;
    const qvDictionary* table = nullptr;
    const qvDictionary* convert = nullptr;
    const std::vector<double>* factors = nullptr;
    // The required parts are all fetched before the model is changed, so a dictionary lacking one
    // of them leaves the model as it was.
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetDictionary("interpolator", table) != 0 || table == nullptr ||
        dictionary.GetDictionary("relLabConvert", convert) != 0 || convert == nullptr ||
        dictionary.GetDoubleList("scaling", factors) != 0 || factors == nullptr)
        throw qvFileFormatException("", QV_HERE);
    // One factor per connection-space channel.
    if (factors->size() != 3) throw qvFileFormatException("qvLutAtoBForwardModel dictionary malformed", QV_HERE);
    qvForwardModel::Load(*base);
    interpolator.Load(*table);
    relLabConvert.Load(*convert);
    scaling = *factors;
    // The table must fit the restored spaces.
    const uint32_t pcs = m_ConnectSpace.GetICCConnectSpace();
    // Applies the rule SetLutTag enforces for tags, because Evaluate depends on three outputs and
    // on one input per device channel. It has to follow the loads above, which supply the values
    // compared.
    if (interpolator.GetNumInputChannels() != m_DeviceSpace.GetNumChannels() ||
        interpolator.GetNumOutputChannels() != 3 || m_ConnectSpace.GetNumChannels() != 3 ||
        (pcs != qvConnectSpace::kLabSignature && pcs != qvConnectSpace::kXYZSignature))
        throw qvFileFormatException("qvLutAtoBForwardModel dictionary malformed", QV_HERE);
    legacyLabEncoding = scaling[1] > 255.5;
    pcsValues.assign(m_ConnectSpace.GetNumChannels(), 0.0);
    // Comes last because it needs the channel count of the restored device space.
    qvLoadSavedDiscontinuities(dictionary, m_DeviceSpace.GetNumChannels(),
                               "qvLutAtoBForwardModel dictionary malformed", SavedDiscontinuityType,
                               SavedXDiscontinuities);
}
