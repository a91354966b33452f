/*
 * Rescales a chart's measurements from one paper white to another, once on spectra and once on XYZ
 * values taken through LMS space. Both entry points follow the same path: check the arguments,
 * extract the paper patches of the old and new substrate, average each group, form a ratio, scale
 * the patches, then rebuild the chart text. The work is done on a fresh chart, and the output
 * argument is assigned at the end. The helpers keep no state between calls.
 */
#include "ChartData/qvCreateChangedSubstrateChart.h"

#include <string>
#include <vector>

#include "ChartData/qvExtractSubChart.h"
#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvLMSConvert.h"
#include "Utilities/qvException.h"
#include "Utilities/qvUtility.h"

namespace {

// Starts with the CGATS comment mark # and ends in a newline, so the data part appended after it
// begins on its own line.
const char* const kQvChangedSubstrateSpectralLine =
    "#This chart generated from changing substrate spectral algorithm.  This header extracted from the "
    "original chart file\n";
const char* const kQvChangedSubstrateVonKriesLine =
    "#This chart generated from changing substrate algorithm (vonKries method).  This header extracted "
    "from the original chart file\n";

[[noreturn]] void QvChangedSubstrateFail(int32_t code, const char* message) {
    throw qvException(code, message, "ChartData/qvCreateChangedSubstrateChart", __LINE__);
}

// Checks 1 to 4, common to both algorithms.
void QvChangedSubstrateCheck(const qvChartBase* source, const qvChartBase* sourceSubstrate,
                             const qvChartBase* newSubstrate) {
    // Null pointers are refused first because the channel counts below are read through them.
    if (source == nullptr) QvChangedSubstrateFail(27, "Original chart was NULL, probably not a spectral chart");
    if (newSubstrate == nullptr)
        QvChangedSubstrateFail(27, "New substrate chart was NULL, probably not a spectral chart");
    const uint32_t n = source->GetDeviceSpace().GetNumChannels();
    const uint32_t newN = newSubstrate->GetDeviceSpace().GetNumChannels();
    // Without a separate old substrate the source supplies the old paper, so just the new
    // substrate is compared: a 4-channel source with a 3-channel substrate is refused with 27.
    if (sourceSubstrate == nullptr && n != newN)
        QvChangedSubstrateFail(27, "Original substrate chart numChannels did not match New substrate chart");
    if (sourceSubstrate != nullptr && (n != sourceSubstrate->GetDeviceSpace().GetNumChannels() || n != newN))
        QvChangedSubstrateFail(27, "Substrate charts numChannels did not match Original chart");
}

// Passes the same zero coordinate as both bounds. An upper bound of 0 is below 1, so each channel
// is tested as a range from 0 to 0, and a patch at 0.01 is left out. The template argument picks
// the qvExtractSubChart overload, so a spectral chart comes back with its spectra.
template <class Chart>
qvCountedPointer<Chart> QvChangedSubstratePaper(const Chart& chart) {
    const qvDeviceCoord zero(static_cast<const qvChartBase&>(chart).GetDeviceSpace().GetNumChannels());
    return qvExtractSubChart(chart, zero, zero);
}

// An extraction that selects nothing still returns a chart, as its setter merely refuses the empty
// lists. The patch count therefore has to be tested before the averages are taken.
void QvChangedSubstrateCheckPapers(const qvChartBase* a, const qvChartBase* b) {
    if (a == nullptr || b == nullptr || a->GetPatchCount() == 0 || b->GetPatchCount() == 0)
        QvChangedSubstrateFail(qvNoSubstratePatchesError, "One of the substrate charts had no patches");
}

// The source's identifiers, one per patch (empty where it has none).
std::vector<std::string> QvChangedSubstrateIds(const qvChartBase& source) {
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < source.GetPatchCount(); ++i) ids.push_back(source.GetSampleId(i));
    return ids;
}

// Needs a finished result chart, because the data part is generated from it. A source without text
// starts from an empty header.
void QvChangedSubstrateText(const qvChartBase& source, qvChartBase& result, const char* line) {
    qvCGATSReader reader;
    const qvChartTextPtr& text = source.GetChartText();
    std::string header = text ? reader.ExtractHeader(*text) : std::string();
    header += line;
    const std::string data = reader.BuildCGATSDataString(&result, header);
    result.SetChartText(qvChartTextPtr(new std::string(header + data)));
}

// A longer list passes, since the callers read just the first count entries.
template <class T>
void QvChangedSubstrateNeed(const std::vector<T>& list, uint32_t count) {
    if (list.size() < count) throw qvArgumentOutOfRangeException("chart lists shorter than its patch count", QV_HERE);
}

}  // namespace

int32_t qvCreateChangedSubstrateChart(const qvCountedPointer<qvSpectralChartData>& source,
                                      const qvCountedPointer<qvSpectralChartData>& sourceSubstrate,
                                      const qvCountedPointer<qvSpectralChartData>& newSubstrate,
                                      qvCountedPointer<qvSpectralChartData>& result) {
    QvChangedSubstrateCheck(source.Get(), sourceSubstrate.Get(), newSubstrate.Get());
    const qvCountedPointer<qvSpectralChartData> oldPaper =
        QvChangedSubstratePaper(sourceSubstrate ? *sourceSubstrate : *source);
    const qvCountedPointer<qvSpectralChartData> newPaper = QvChangedSubstratePaper(*newSubstrate);
    QvChangedSubstrateCheckPapers(oldPaper.Get(), newPaper.Get());
    // Averaging comes before the division, so several paper patches give one ratio. With new paper
    // 0.90 and old paper 0.80 in one sample the ratio is 1.125, and a patch of 0.40 becomes 0.45.
    const qvStdSpectrum ratio = qvAverage(newPaper->GetSpectra()) / qvAverage(oldPaper->GetSpectra());

    const qvChartData& from = *source;
    const uint32_t count = from.GetPatchCount();
    QvChangedSubstrateNeed(from.GetDeviceCoords(), count);
    QvChangedSubstrateNeed(source->GetSpectra(), count);
    std::vector<qvDeviceCoord> coords(from.GetDeviceCoords().begin(), from.GetDeviceCoords().begin() + count);
    std::vector<qvStdSpectrum> spectra;
    for (uint32_t i = 0; i < count; ++i) spectra.push_back(source->GetSpectra()[i] * ratio);
    // The copy carries over the source's converters and density standard; SetSpectralData then
    // derives colorimetry and densities again from the scaled spectra.
    qvCountedPointer<qvSpectralChartData> made(new qvSpectralChartData(*source));
    made->SetSpectralData(from.GetDeviceSpace(), coords, spectra);
    static_cast<qvChartData&>(*made).SetSampleIds(QvChangedSubstrateIds(from));
    QvChangedSubstrateText(from, static_cast<qvChartData&>(*made), kQvChangedSubstrateSpectralLine);
    // Assigned last because result may be the same pointer object as source, which is read until
    // here.
    result = made;
    return 0;
}

int32_t qvCreateChangedSubstrateChartVonKries(const qvCountedPointer<qvChartData>& source,
                                              const qvCountedPointer<qvChartData>& sourceSubstrate,
                                              const qvCountedPointer<qvChartData>& newSubstrate,
                                              qvCountedPointer<qvChartData>& result) {
    QvChangedSubstrateCheck(source.Get(), sourceSubstrate.Get(), newSubstrate.Get());
    const qvCountedPointer<qvChartData> oldPaper = QvChangedSubstratePaper(sourceSubstrate ? *sourceSubstrate : *source);
    const qvCountedPointer<qvChartData> newPaper = QvChangedSubstratePaper(*newSubstrate);
    QvChangedSubstrateCheckPapers(oldPaper.Get(), newPaper.Get());
    const qvLMSConvert lms;
    const qvLMSTriple oldLMS = lms.XYZtoLMS(qvAverage(oldPaper->GetXYZValues()));
    const qvLMSTriple newLMS = lms.XYZtoLMS(qvAverage(newPaper->GetXYZValues()));
    // The three cone responses are scaled independently. With L of 80 on the old paper and 88 on
    // the new one the gain is 1.1, so a patch with L of 40 goes to 44 before the way back to XYZ.
    const qvLMSTriple gain{newLMS.L / oldLMS.L, newLMS.M / oldLMS.M, newLMS.S / oldLMS.S};

    const uint32_t count = source->GetPatchCount();
    QvChangedSubstrateNeed(source->GetDeviceCoords(), count);
    QvChangedSubstrateNeed(source->GetXYZValues(), count);
    std::vector<qvDeviceCoord> coords(source->GetDeviceCoords().begin(), source->GetDeviceCoords().begin() + count);
    std::vector<qvXYZ> xyz;
    for (uint32_t i = 0; i < count; ++i) {
        qvLMSTriple v = lms.XYZtoLMS(source->GetXYZValues()[i]);
        v.L *= gain.L;
        v.M *= gain.M;
        v.S *= gain.S;
        xyz.push_back(lms.LMStoXYZ(v));
    }
    // Makes a plain qvChartData even from a spectral source: the spectral class refuses
    // SetXYZData, and unscaled spectra would contradict the new XYZ values.
    qvCountedPointer<qvChartData> made(new qvChartData(*source));
    made->SetXYZData(source->GetDeviceSpace(), coords, xyz);
    made->SetSampleIds(QvChangedSubstrateIds(*source));
    QvChangedSubstrateText(*source, *made, kQvChangedSubstrateVonKriesLine);
    result = made;
    return 0;
}
