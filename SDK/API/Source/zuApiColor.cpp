// Colour arithmetic on caller lists: colour differences, relative Lab,
// spectra to XYZ, XYZ and Lab, densities.
#include <cmath>
#include <memory>

#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiLists.h"
#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvDensity.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "ColorSpaces/qvEmissiveSpectralConvert.h"
#include "ColorSpaces/qvSpectralConvert.h"
#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "Connectors/qvRelativeToAbsoluteConnector.h"
#include "ObjectClasses/zuDictionary.h"
#include "Utilities/qvException.h"

namespace {

// Shared by the shape checks that throw. zuCalculateColorDifference answers the same kind of
// mismatch with the bare code and no text.
const char* const kZuApiColorShape = "Number of channels or points missmatch.";

// A list record with points but no values is refused before it is touched.
bool ZuApiColorHasData(const zuDoubleList* list) {
    // An empty list may carry a null pointer, because no loop will read it. The cast widens the
    // product first: 65536 channels by 65536 points would wrap to 0 in 32 bits and pass as empty,
    // but is 4294967296 with a 64-bit size_t.
    return list->data != nullptr || size_t(list->channels) * list->points == 0;
}

// Callers run this after their channel and point checks and before the finite check, so their
// loops can index data without testing it again.
void ZuApiColorRequireData(const zuDoubleList* a, const zuDoubleList* b) {
    if (!ZuApiColorHasData(a) || !ZuApiColorHasData(b))
        throw zuApiException(ZU_ERR_ARGUMENT, "list without data");
}

// The signed option of a dictionary taken with zuUseIgnoreFault: the
// handle's fault, or the read's status (10002, 10003), or 0 with value set.
int32_t ZuApiColorOption(zuHandle* handle, zuDictionary* d, const char* name, int32_t& value) {
    // Without an options handle the caller's preset stays in value and the status is 0, so the
    // caller cannot tell this from an option that was read.
    if (handle == nullptr) return 0;
    // The handle was given but gave no dictionary. Checking it again recovers the reason, and if
    // that check finds nothing wrong the result is still an invalid handle, so 0 is not returned
    // for options that could not be used.
    if (d == nullptr) {
        const int32_t status = zuCheckHandle(zuTypeDictionary, handle);
        return status != 0 ? status : ZU_ERR_INVALID_HANDLE;
    }
    return d->Get().GetSInt32(name, value);
}

// Any number outside 1 to 4, negative ones included, gets the base class measure instead of an
// error. The caller owns the result and uses it through the base class.
std::unique_ptr<qvDistanceMeasure> ZuApiColorMeasure(int32_t type) {
    switch (type) {
        case 1: return std::make_unique<qvDeltaE1994Distance>();
        case 2: return std::make_unique<qvDeltaE2000Distance>();
        case 3: return std::make_unique<qvDeltaECMCDistance>();
        case 4: return std::make_unique<qvWeightedLChDistance>();
        default: return std::make_unique<qvDistanceMeasure>();
    }
}

// zuXYZtoLab and zuLabtoXYZ.
template <bool kToLab>
int32_t ZuApiColorLabXYZ(const char* name, zuHandle* key, zuHandle* options,
                         const zuDoubleList* white, const zuDoubleList* in, zuDoubleList* out) {
    zuDictionary* d = nullptr;
    return zuCall(name, key).Require(white, in, out)
        .Use(options, d, zuUseOptional | zuUseIgnoreFault).Run([&] {
            // The input and output lists need equal point counts because the loop walks both with
            // one index. The white list is only held to three channels, whatever its number of
            // points.
            if (in->channels != 3 || out->channels != 3 || in->points != out->points ||
                white->channels != 3)
                throw zuApiException(ZU_ERR_ARGUMENT, kZuApiColorShape);
            ZuApiColorRequireData(in, out);
            zuCheckFiniteList(kToLab ? "inXYZ" : "inLab", *in);
            zuCheckFiniteList("inWhite", *white);
            qvCIELabConvert convert;
            int32_t spectraType = 0;
            // A failed option read does not stop the conversion. It runs as if SpectraType were 0,
            // and the status goes back to the caller once the output is filled.
            const int32_t status = ZuApiColorOption(options, d, "SpectraType", spectraType);
            if (status == 0 && spectraType != 0) {
                // Three channels do not prove that there is a point to read, so this is tested
                // before data[1] is used.
                if (white->points == 0 || white->data == nullptr)
                    throw zuApiException(ZU_ERR_ARGUMENT, "white list without data");
                // Only the second value of the white's first point, its Y, reaches the converter.
                // This must happen before the loop, as the scale applies to the points converted
                // after it.
                convert.SetYscale(white->data[1]);
            }
            for (uint32_t i = 0; i < in->points; ++i) {
                // The index is widened before the multiplication. In 32 bits, point 1431655766
                // times 3 would wrap to 2 and address the start of the list.
                const double* v = in->data + size_t(i) * 3;
                double* r = out->data + size_t(i) * 3;
                if constexpr (kToLab) {
                    // The result is complete before the first write to r, so input and output may
                    // share the same data. It is copied out in the same pass, before the converter
                    // is used again.
                    const qvLabTriple& lab = convert.XYZtoLab(qvXYZ(v[0], v[1], v[2]));
                    r[0] = lab.L, r[1] = lab.a, r[2] = lab.b;
                } else {
                    const qvXYZ& xyz = convert.LabtoXYZ(qvLabTriple{v[0], v[1], v[2]});
                    r[0] = xyz.x, r[1] = xyz.y, r[2] = xyz.z;
                }
            }
            // May be nonzero although every point was written: a faulty options handle or option
            // is reported together with the default results.
            return status;
        });
}

}  // namespace

extern "C" {

zuStatus zuCalculateColorDifference(zuHandle* key, const zuDoubleList* inLab1,
                                    const zuDoubleList* inLab2, zuHandle* options,
                                    zuDoubleList* outDifferences) {
    zuDictionary* d = nullptr;
    return zuCall("zuCalculateColorDifference", key).Require(inLab1, inLab2, outDifferences)
        .Use(options, d, zuUseOptional).Run([&] {
            // Each pair of Lab points gives one number, so 10 points in both inputs need an output
            // of 1 channel by 10 points.
            if (outDifferences->channels != 1 || inLab1->channels != 3 || inLab2->channels != 3 ||
                inLab1->points != inLab2->points || outDifferences->points != inLab1->points)
                return ZU_ERR_ARGUMENT;
            ZuApiColorRequireData(inLab1, inLab2);
            // The helper takes two lists, so the single output is passed twice.
            ZuApiColorRequireData(outDifferences, outDifferences);
            zuCheckFiniteList("inLab1", *inLab1);
            zuCheckFiniteList("inLab2", *inLab2);
            int32_t type = 0;
            // The read may fail after touching type, so it is put back to 0. An unreadable option
            // therefore selects the base measure and is not reported, unlike SpectraType in the
            // conversion calls.
            if (d != nullptr && d->Get().GetSInt32("DistanceMeasureType", type) != 0) type = 0;
            const std::unique_ptr<qvDistanceMeasure> measure = ZuApiColorMeasure(type);
            for (uint32_t i = 0; i < inLab1->points; ++i) {
                const double* a = inLab1->data + size_t(i) * 3;
                const double* b = inLab2->data + size_t(i) * 3;
                // The measures return the square of the distance, so a result of 6.25 is stored as
                // 2.5.
                outDifferences->data[i] = std::sqrt(measure->SquaredDistance(
                    qvLabTriple{a[0], a[1], a[2]}, qvLabTriple{b[0], b[1], b[2]}));
            }
            return 0;
        });
}

zuStatus zuConvertLab(zuHandle* key, const zuDoubleList* inWhite, int32_t kind,
                      const zuDoubleList* inLab, zuDoubleList* outLab) {
    return zuCall("zuConvertLab", key).Require(inWhite, inLab, outLab).Run([&] {
        if (inLab->channels != 3 || outLab->channels != 3 || inLab->points != outLab->points)
            throw zuApiException(ZU_ERR_ARGUMENT, kZuApiColorShape);
        ZuApiColorRequireData(inLab, outLab);
        // The white's data is required only when the list has three channels. Any other channel
        // count is no error and means that the default white below is used.
        if (inWhite->channels == 3 && (inWhite->points == 0 || inWhite->data == nullptr))
            throw zuApiException(ZU_ERR_ARGUMENT, "white list without data");
        zuCheckFiniteList("inLab", *inLab);
        if (inWhite->channels == 3) zuCheckFiniteList("inWhite", *inWhite);
        // L 100 with a and b 0 stands in when no three-channel white is given. Otherwise the first
        // point of the list replaces it.
        qvLabTriple whiteLab{100.0, 0.0, 0.0};
        if (inWhite->channels == 3) whiteLab = {inWhite->data[0], inWhite->data[1], inWhite->data[2]};
        qvCIELabConvert whiteConvert;
        const qvXYZ white = whiteConvert.LabtoXYZ(whiteLab);
        qvAbsoluteToRelativeConnector toRelative;
        qvRelativeToAbsoluteConnector toAbsolute;
        // The conditional needs one common type, so one branch is cast to the base and the other
        // converts to it. Both are references to the locals above, so nothing is sliced. Kind 3
        // goes to relative, and every other value goes to absolute.
        qvWhitePointConnector& connector =
            kind == 3 ? static_cast<qvWhitePointConnector&>(toRelative) : toAbsolute;
        // The media white has to be set before the first Convert, which depends on it. It is XYZ,
        // which is why the Lab white was converted above.
        connector.SetMediaWhite(white);
        // The connector's interface also takes device values. There are none for plain Lab points,
        // so an empty coordinate is passed for each.
        const qvDeviceCoord none;
        for (uint32_t i = 0; i < inLab->points; ++i) {
            const double* v = inLab->data + size_t(i) * 3;
            const qvLabTriple in{v[0], v[1], v[2]};
            qvLabTriple out;
            connector.Convert(none, in, out);
            double* r = outLab->data + size_t(i) * 3;
            r[0] = out.L, r[1] = out.a, r[2] = out.b;
        }
        return 0;
    });
}

zuStatus zuSpectralToXYZ(zuHandle* key, zuHandle* options, const zuDoubleList* inSpectra,
                         zuDoubleList* outXYZ) {
    zuDictionary* d = nullptr;
    return zuCall("zuSpectralToXYZ", key).Require(inSpectra, outXYZ)
        .Use(options, d, zuUseOptional | zuUseIgnoreFault).Run([&] {
            int32_t spectraType = 0;
            const int32_t status = ZuApiColorOption(options, d, "SpectraType", spectraType);
            // Emissive needs both a clean read and a nonzero value. A faulty option falls back to
            // the reflective converter and its status is returned after the loop, but a shape or
            // data error found below takes precedence.
            const bool emissive = status == 0 && spectraType != 0;
            if (inSpectra->channels != qvStdSpectrum::kNumSamples || outXYZ->channels != 3 ||
                inSpectra->points != outXYZ->points)
                throw zuApiException(ZU_ERR_ARGUMENT, kZuApiColorShape);
            ZuApiColorRequireData(inSpectra, outXYZ);
            zuCheckFiniteList("inSpectra", *inSpectra);
            qvSpectralConvert reflective;
            qvEmissiveSpectralConvert emissiveConvert;
            qvSpectralConvert& convert = emissive ? emissiveConvert : reflective;
            for (uint32_t i = 0; i < inSpectra->points; ++i) {
                const double* v = inSpectra->data + size_t(i) * qvStdSpectrum::kNumSamples;
                qvStdSpectrum spectrum;
                // The channel check above guarantees kNumSamples values per point, so this copy
                // stays inside the point's own row.
                std::copy(v, v + qvStdSpectrum::kNumSamples, spectrum.Data());
                const qvXYZ& xyz = convert.SpectralToXYZ(spectrum);
                double* r = outXYZ->data + size_t(i) * 3;
                r[0] = xyz.x, r[1] = xyz.y, r[2] = xyz.z;
            }
            return status;
        });
}

zuStatus zuXYZtoLab(zuHandle* key, zuHandle* options, const zuDoubleList* inWhite,
                    const zuDoubleList* inXYZ, zuDoubleList* outLab) {
    return ZuApiColorLabXYZ<true>("zuXYZtoLab", key, options, inWhite, inXYZ, outLab);
}

zuStatus zuLabtoXYZ(zuHandle* key, zuHandle* options, const zuDoubleList* inWhite,
                    const zuDoubleList* inLab, zuDoubleList* outXYZ) {
    return ZuApiColorLabXYZ<false>("zuLabtoXYZ", key, options, inWhite, inLab, outXYZ);
}

zuStatus zuComputeDensity(zuHandle* key, zuHandle* options, const zuDoubleList* inSpectra,
                          zuDoubleList* outDensities) {
    zuDictionary* d = nullptr;
    return zuCall("zuComputeDensity", key).Require(inSpectra, outDensities)
        .Use(options, d, zuUseOptional | zuUseIgnoreFault).Run([&] {
            int32_t choice = 1;
            // A failed read restores 1, which is Status T in the table below, and the call still
            // returns 0.
            if (d != nullptr && d->Get().GetSInt32("DensityType", choice) != 0) choice = 1;
            if (inSpectra->channels != qvStdSpectrum::kNumSamples ||
                outDensities->channels != qvDensity::kNumDensities ||
                inSpectra->points != outDensities->points)
                throw zuApiException(ZU_ERR_ARGUMENT, kZuApiColorShape);
            // The position in this table is the public DensityType value: 0 is Status A, 2 is DIN,
            // 4 is Status E. Reordering the entries would change what callers get.
            static const qvDensityType kTypes[] = {qvDensityStatusA, qvDensityStatusT, qvDensityDIN,
                                                   qvDensityStatusI, qvDensityStatusE};
            // A readable number out of range is an error, not a fallback to 1. The test must come
            // before the table is indexed.
            if (choice < 0 || choice > 4)
                throw zuApiException(ZU_ERR_ARGUMENT, "Density spec was not valid.");
            ZuApiColorRequireData(inSpectra, outDensities);
            zuCheckFiniteList("inSpectra", *inSpectra);
            const qvDensityConvert convert(kTypes[choice]);
            for (uint32_t i = 0; i < inSpectra->points; ++i) {
                const double* v = inSpectra->data + size_t(i) * qvStdSpectrum::kNumSamples;
                qvStdSpectrum spectrum;
                std::copy(v, v + qvStdSpectrum::kNumSamples, spectrum.Data());
                const qvDensity density = convert.SpectralToDensity(spectrum);
                // Densities are stored point by point, so value k of point i lies at i times
                // kNumDensities plus k.
                for (uint32_t k = 0; k < qvDensity::kNumDensities; ++k)
                    outDensities->data[size_t(i) * qvDensity::kNumDensities + k] = density[k];
            }
            return 0;
        });
}

}  // extern "C"
