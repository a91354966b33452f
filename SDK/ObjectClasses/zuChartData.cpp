/*
 * Loads charts from files and answers queries by kind number, copying chart values or computed
 * densities into the caller's list. Both Query methods first run the shared check, which also
 * writes the patch name, and then switch on the kind to fill one row of out.channels doubles per
 * patch. The helpers count on that check for the row width and the patch range. A query on a
 * density chart may switch the chart's density standard, and that setting stays in the chart for
 * later calls.
 */
#include "ObjectClasses/zuChartData.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "API/Source/zuApiFrame.h"
#include "ChartData/qvChartUtils.h"
#include "ChartData/qvSpectralChartData.h"
#include "ChartReaders/qvChartReaderFactory.h"
#include "ColorSpaces/qvDensity.h"
#include "Utilities/qvPath.h"

namespace {

// Values per patch of each query kind; kinds above 10 write none.
uint32_t ZuChartDataKindChannels(uint32_t kind, const qvChartBase& chart) {
    switch (kind) {
        case 0: return chart.GetDeviceSpace().GetNumChannels();
        case 1:
        case 2: return 3;
        case 3: return qvStdSpectrum::kNumSamples;
        case 4: case 5: case 6: case 7: case 8: case 9: return qvDensity::kNumDensities;
        case 10: return 2;
        // An unknown kind passes the channel check only with a count of 0, and the Query switches
        // then write no values for it.
        default: return 0;
    }
}

[[noreturn]] void ZuChartDataRefuse(const char* message) {
    throw zuApiException(ZU_ERR_CHART_KIND, message);
}

// The argument checks and the name, shared by both chart classes.
void ZuChartDataCheckAndName(const qvChartBase& chart, uint32_t kind, uint32_t patchNumber,
                             char* name, const zuDoubleList& out) {
    if (out.data == nullptr) throw zuApiException(27, "outQueryData data pointer is invalid");
    const uint32_t patches = chart.GetPatchCount();
    // This also refuses every patch number on a chart without patches, even for a list of 0
    // points.
    if (patchNumber >= patches) throw zuApiException(29, "inPatchNumber is too large");
    // The sum is taken in 64 bits so that it cannot wrap at 32. With 10 patches, patch 8 and 2
    // points give 10 and pass, while 3 points give 11 and are refused.
    if (static_cast<uint64_t>(patchNumber) + out.points > patches)
        throw zuApiException(
            29, "inPatchNumber is too large, end of list exceeds the number of patches available");
    if (out.channels != ZuChartDataKindChannels(kind, chart))
        throw zuDoubleListException("number of channels in outQueryData is invalid");
    // The name is touched only after the checks above have passed. It stays empty unless exactly
    // one patch is asked for.
    name[0] = '\0';
    if (out.points == 1) {
        const std::string& id = chart.GetSampleId(patchNumber);
        // The caller's buffer must hold 32 bytes: at most 31 of the id and the terminator. An id
        // of 40 bytes keeps its first 31.
        const size_t n = std::min<size_t>(id.size(), 31);
        std::memcpy(name, id.data(), n);
        name[n] = '\0';
    }
}

void ZuChartDataDevice(const qvChartBase& chart, uint32_t first, zuDoubleList& out) {
    for (uint32_t j = 0; j < out.points; ++j) {
        const qvDeviceCoord& c = chart.GetDeviceCoords().at(first + j);
        // The row width comes from the chart's device space, so a patch with fewer channels of its
        // own must stop here before c[k] reads past its end.
        if (c.GetNumChannels() < out.channels) throw std::out_of_range("device value out of range");
        // Rows are packed without gaps: with 4 channels, j = 2 fills data[8] to data[11].
        for (uint32_t k = 0; k < out.channels; ++k) out.data[size_t(j) * out.channels + k] = c[k];
    }
}

void ZuChartDataSpectra(const qvChartBase& chart, uint32_t first, zuDoubleList& out) {
    const auto* spectral = dynamic_cast<const qvSpectralChartData*>(&chart);
    // The refusal does not return, so spectral is not null below.
    if (spectral == nullptr) ZuChartDataRefuse("inChartData is not a spectral chart");
    for (uint32_t j = 0; j < out.points; ++j) {
        const qvStdSpectrum& s = spectral->GetSpectra().at(first + j);
        std::copy(s.Data(), s.Data() + qvStdSpectrum::kNumSamples,
                  out.data + size_t(j) * qvStdSpectrum::kNumSamples);
    }
}

void ZuChartDataDensities(const qvDensityChartData& chart, uint32_t first, zuDoubleList& out) {
    for (uint32_t j = 0; j < out.points; ++j) {
        // These are the densities under the chart's current standard, so a caller that wants
        // another one must set it first.
        const qvDensity& d = chart.GetDensities().at(first + j);
        for (uint32_t k = 0; k < qvDensity::kNumDensities; ++k)
            out.data[size_t(j) * qvDensity::kNumDensities + k] = d[k];
    }
}

// Kind 10: the density at the wavelength where the patch's colorant solid
// absorbs most against the paper, and that wavelength.
void ZuChartDataMaxWavelength(const qvCountedPointer<qvSpectralChartData>& spectral,
                              uint32_t first, zuDoubleList& out) {
    if (!spectral) ZuChartDataRefuse("inChartData is not a spectral chart");
    const qvChartBase& chart = *spectral;
    qvChartUtils utils{qvCountedPointer<qvChartData>(spectral)};
    const qvDensityConvert convert(qvDensityNarrowBand);
    qvStdSpectrum paper;
    // The paper does not depend on the patch, so it is averaged once. Without it every patch of
    // the list gets two zeros.
    const bool havePaper = utils.qvAveragePaperSpectrum(paper);
    for (uint32_t j = 0; j < out.points; ++j) {
        const qvDeviceCoord& c = chart.GetDeviceCoords().at(first + j);
        // Counts the non-zero channels and finds the first positive one. {0, 0.5, 0, 0} gives
        // inked 1 and channel 1. Bare paper gives inked 0 and leaves channel at 0, so it is
        // measured at the wavelength of the first colorant.
        uint32_t inked = 0, channel = 0;
        bool found = false;
        for (uint32_t k = 0; k < c.GetNumChannels(); ++k) {
            if (c[k] != 0.0) ++inked;
            if (!found && c[k] > 0.0) {
                channel = k;
                found = true;
            }
        }
        qvStdSpectrum solid;
        const bool haveSolid = utils.qvAverageSolidSpectrum(channel, solid);
        double density = 0, wavelength = 0;
        // A patch with two or more inks, such as {0.2, 0.5, 0, 0}, has no single solid to take the
        // wavelength from and keeps 0 for both results.
        if (inked <= 1 && havePaper && haveSolid) {
            const uint32_t w = convert.FindMaxDensityWavelength(paper, solid);
            density = convert.SpectralToDensityAtWavelength(spectral->GetSpectra().at(first + j), w);
            wavelength = w;
        }
        // Both values are written for every patch, so the caller never reads stale data where no
        // wavelength was found.
        out.data[size_t(j) * 2] = density;
        out.data[size_t(j) * 2 + 1] = wavelength;
    }
}

}  // namespace

uint32_t zuDensityTypeFromSpecification(uint32_t specification) {
    static const uint32_t kTypes[] = {1, 3, 4, 5, 2};
    return specification < 5 ? kTypes[specification] : 0;
}

zuChartData::~zuChartData() = default;
zuDensityChartData::~zuDensityChartData() = default;

zuChartData* zuChartData::CreateFromFile(const char* path) {
    // The returned object is new and belongs to the caller. When the reader throws, none is made.
    return new zuChartData(qvChartReaderFactory::ReadChartData(qvPath(path)));
}

zuDensityChartData* zuDensityChartData::CreateFromFile(const char* path, uint32_t densityType) {
    return new zuDensityChartData(qvChartReaderFactory::ReadDensityChartData(qvPath(path), densityType));
}

void zuChartData::Query(uint32_t kind, uint32_t patchNumber, char* name, zuDoubleList& out) const {
    const qvChartData& chart = *object_;
    ZuChartDataCheckAndName(chart, kind, patchNumber, name, out);
    switch (kind) {
        case 0: ZuChartDataDevice(chart, patchNumber, out); break;
        case 1:
        case 2:
            // Kinds 1 and 2 differ just in their source: L, a, b for 1 and x, y, z for 2.
            for (uint32_t j = 0; j < out.points; ++j) {
                double* v = out.data + size_t(j) * 3;
                if (kind == 1) {
                    const qvLabTriple& lab = chart.GetLabValues().at(patchNumber + j);
                    v[0] = lab.L, v[1] = lab.a, v[2] = lab.b;
                } else {
                    const qvXYZ& xyz = chart.GetXYZValues().at(patchNumber + j);
                    v[0] = xyz.x, v[1] = xyz.y, v[2] = xyz.z;
                }
            }
            break;
        case 3: ZuChartDataSpectra(chart, patchNumber, out); break;
        case 4: case 5: case 6: case 7: case 8: case 9:
            // No break is needed, since the refusal throws and control cannot fall into case 10.
            ZuChartDataRefuse("inChartData is not a density chart");
        case 10:
            ZuChartDataMaxWavelength(qvCountedPointerCast<qvSpectralChartData>(object_), patchNumber, out);
            break;
        default: break;
    }
}

void zuDensityChartData::Query(uint32_t kind, uint32_t patchNumber, char* name,
                               zuDoubleList& out) const {
    // The reference is not const although the method is: kinds 4 to 8 may change the shared chart
    // below.
    qvDensityChartData& chart = *object_;
    ZuChartDataCheckAndName(chart, kind, patchNumber, name, out);
    switch (kind) {
        case 0: ZuChartDataDevice(chart, patchNumber, out); break;
        case 1:
        case 2: ZuChartDataRefuse("inChartData is a density chart");
        case 3: ZuChartDataSpectra(chart, patchNumber, out); break;
        case 4: case 5: case 6: case 7: case 8: {
            if (chart.GetDensityStandard() == 0)
                ZuChartDataRefuse("query of spectral density values from chart when chart was read "
                                  "without a spectral density specification");
            auto* spectral = dynamic_cast<qvSpectralChartData*>(&chart);
            if (spectral == nullptr) ZuChartDataRefuse("inChartData is not a spectral chart");
            // Kind 4 becomes specification 0 and type 1, and kind 8 becomes specification 4 and
            // type 2. None of these kinds yields 0, so the zero test above still tells how the
            // chart was read after earlier queries.
            const uint32_t type = zuDensityTypeFromSpecification(kind - 4);
            // The standard must be set before the densities are copied. Each of these kinds sets
            // its own, so the one left by an earlier query does not matter.
            if (spectral->GetDensityStandard() != type) spectral->SetDensityStandard(type);
            ZuChartDataDensities(chart, patchNumber, out);
            break;
        }
        case 9:
            // The reverse of the test for kinds 4 to 8: a chart answers either those or kind 9,
            // not both.
            if (chart.GetDensityStandard() != 0)
                ZuChartDataRefuse("query of density values from chart when chart was read with "
                                  "spectral density specification");
            ZuChartDataDensities(chart, patchNumber, out);
            break;
        case 10:
            ZuChartDataMaxWavelength(qvCountedPointerCast<qvSpectralChartData>(object_), patchNumber, out);
            break;
        default: break;
    }
}
