/*
 * Merges several measurements of the same chart into one, leaving out outlying readings. The
 * charts are averaged patch by patch, replicates are cleaned and evened out, and a model is fitted
 * to that average. Each patch is then averaged again from the readings close to the model's
 * prediction, and the replicates are evened out once more. The steps share the result chart, the
 * copied inputs and the per-patch rejection marks, so they must run in this order. For spectral
 * input, result and spectralResult refer to the same chart.
 */
#include "ChartConditioning/qvSmartChartFilter.h"

#include <cmath>
#include <string>

#include "ChartReaders/qvCGATSReader.h"
#include "AscfModel/qvAscfModelBuilder.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvException.h"

namespace {

const char* const kQvSmartChartFilterInvalid =
    "Invalid charts - must contain colorimetric data with correct number of inks";

// The number of channels at exactly 1.0 of a paper (0), single-solid (1) or
// three-colour (3) patch whose other channels are at most 0.0; -1 for every
// other patch.
int QvSmartChartFilterSolids(const qvDeviceCoord& device) {
    int solids = 0;
    for (uint32_t c = 0; c < device.GetNumChannels(); ++c) {
        // Only exactly 1.0 counts as solid: a channel at 0.99, or one that is NaN, makes the whole
        // patch -1.
        if (device[c] == 1.0) {
            ++solids;
        } else if (!(device[c] <= 0.0)) {
            return -1;
        }
    }
    // Two-colour and four-colour solids also give -1, so (1, 1, 0, 0) is never a candidate for
    // rejection.
    return solids == 0 || solids == 1 || solids == 3 ? solids : -1;
}

double QvSmartChartFilterDeltaE(const qvLabTriple& x, const qvLabTriple& y) {
    return std::sqrt((x.L - y.L) * (x.L - y.L) + (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b));
}

void QvSmartChartFilterAdd(qvLabTriple& sum, const qvLabTriple& lab) {
    sum.L += lab.L;
    sum.a += lab.a;
    sum.b += lab.b;
}

qvLabTriple QvSmartChartFilterDivide(qvLabTriple sum, size_t count) {
    // A count of 0 or 1 returns the sum as it is, so an empty group causes no division by zero.
    if (count > 1) {
        const double n = static_cast<double>(count);
        sum.L /= n;
        sum.a /= n;
        sum.b /= n;
    }
    return sum;
}

}  // namespace

qvSmartChartFilter::qvSmartChartFilter() = default;

qvSmartChartFilter::~qvSmartChartFilter() = default;

// Both failure paths end in the same message: averages that could not be stored or no model from
// the preparation, and an empty result from the filtering.
qvCountedPointer<qvChartData> qvSmartChartFilter::Filter(const std::vector<qvCountedPointer<qvChartData>>& input) {
    if (!PrepareCharts(input)) throw qvArgumentInvalidException(kQvSmartChartFilterInvalid, QV_HERE);
    result = FilterAgainstModel();
    if (result.IsEmpty()) throw qvArgumentInvalidException(kQvSmartChartFilterInvalid, QV_HERE);
    qvCGATSReader writer;
    const qvChartTextPtr& text = result->GetChartText();
    std::string header = text.IsEmpty() ? std::string() : writer.ExtractHeader(*text);
    // The data section is generated anew from the filtered values, and only the header is taken
    // over from the text the result already carries. Without such a text the header stays empty.
    const std::string data = writer.BuildCGATSDataString(result.Get(), header);
    result->SetChartText(qvChartTextPtr(new std::string(
        header +
        "#This chart generated from averaging and filtering several files.  This header extracted from the first "
        "file\n" +
        data)));
    return result;
}

bool qvSmartChartFilter::PrepareCharts(const std::vector<qvCountedPointer<qvChartData>>& input) {
    // An empty input list makes at() throw std::out_of_range here.
    const qvChartData& first = *input.at(0);
    channelCount = first.GetDeviceSpace().GetNumChannels();
    // The first chart decides the kind for the whole run; if it is spectral, the others must be
    // spectral too.
    isSpectral = dynamic_cast<const qvSpectralChartData*>(&first) != nullptr;
    for (const qvCountedPointer<qvChartData>& chart : input) {
        const qvChartData& measured = *chart;
        // Later loops run over the first chart's patch numbers and index every chart with them, so
        // a shorter chart would be read past its end. Extra patches in a longer chart are ignored.
        if (measured.GetPatchCount() < first.GetPatchCount()) {
            throw qvArgumentOutOfRangeException("a chart has fewer patches than the first chart", QV_HERE);
        }
        // Works on copies, so the caller's charts stay as they are. For a spectral chart this copy
        // holds just the base part with the Lab values; the spectra are copied separately below.
        charts.push_back(qvCountedPointer<qvChartData>(new qvChartData(measured)));
        if (isSpectral) {
            const qvSpectralChartData& spectral = *qvCountedPointerCast<qvSpectralChartData>(chart);
            spectralCharts.push_back(qvCountedPointer<qvSpectralChartData>(new qvSpectralChartData(spectral)));
        }
    }
    // Must be sized before the replicates are cleaned, which reads and sets one mark per patch.
    // The marks are not reset later, so a rejection also holds in the second cleaning.
    rejected.assign(first.GetPatchCount(), false);
    if (isSpectral) {
        spectralResult = AverageChartsSpectra(spectralCharts);
        result = spectralResult;
    } else {
        result = AverageChartsLab(charts);
    }
    if (result.IsEmpty()) return false;
    // Cleaned before the model is fitted, so that rejected replicates do not pull on the fit.
    CleanReplicates();
    return BuildModel();
}

// Starts from a copy of the first chart, which supplies the device space and coordinates. Charts
// are matched by patch number alone and therefore must list their patches in the same order. An
// empty pointer reports that the averages could not be stored.
qvCountedPointer<qvChartData> qvSmartChartFilter::AverageChartsLab(
    const std::vector<qvCountedPointer<qvChartData>>& list) {
    qvCountedPointer<qvChartData> average(new qvChartData(*list.at(0)));
    const uint32_t patches = average->GetPatchCount();
    std::vector<qvLabTriple> labs(patches);
    for (const qvCountedPointer<qvChartData>& chart : list) {
        const std::vector<qvLabTriple>& values = chart->GetLabValues();
        for (uint32_t i = 0; i < patches; ++i) QvSmartChartFilterAdd(labs[i], values.at(i));
    }
    for (qvLabTriple& lab : labs) {
        const double n = static_cast<double>(list.size());
        lab = {lab.L / n, lab.a / n, lab.b / n};
    }
    if (!average->SetLabData(average->GetDeviceSpace(), average->GetDeviceCoords(), labs)) {
        return qvCountedPointer<qvChartData>();
    }
    return average;
}

// Works like the Lab average, but sample by sample on the spectra.
qvCountedPointer<qvSpectralChartData> qvSmartChartFilter::AverageChartsSpectra(
    const std::vector<qvCountedPointer<qvSpectralChartData>>& list) {
    qvCountedPointer<qvSpectralChartData> average(new qvSpectralChartData(*list.at(0)));
    const uint32_t patches = average->GetPatchCount();
    std::vector<qvStdSpectrum> spectra(patches);
    for (const qvCountedPointer<qvSpectralChartData>& chart : list) {
        const std::vector<qvStdSpectrum>& values = chart->GetSpectra();
        for (uint32_t i = 0; i < patches; ++i) spectra[i] = spectra[i] + values.at(i);
    }
    for (qvStdSpectrum& spectrum : spectra) spectrum = spectrum / static_cast<double>(list.size());
    if (!average->SetSpectralData(average->GetDeviceSpace(), average->GetDeviceCoords(), spectra)) {
        return qvCountedPointer<qvSpectralChartData>();
    }
    return average;
}

// Finds the patches with this device coordinate and returns in kept those not rejected. The mean
// covers all replicates, rejected ones included, so repeating the call on unchanged values gives
// the same list. A coordinate that occurs once equals its own mean and does not deviate.
void qvSmartChartFilter::RejectReplicates(const qvDeviceCoord& device, std::vector<uint32_t>& kept) {
    const std::vector<qvDeviceCoord>& coords = result->GetDeviceCoords();
    const std::vector<qvLabTriple>& labs = result->GetLabValues();
    std::vector<uint32_t> replicates;
    qvLabTriple sum;
    for (uint32_t i = 0; i < coords.size(); ++i) {
        if (coords[i] == device) {
            replicates.push_back(i);
            QvSmartChartFilterAdd(sum, labs.at(i));
        }
    }
    qvLab mean(QvSmartChartFilterDivide(sum, replicates.size()));
    const qvLCh meanLCh = mean.GetLCh();
    const int solids = QvSmartChartFilterSolids(device);
    kept.clear();
    for (const uint32_t r : replicates) {
        // Only paper, single solids and three-colour solids can be newly rejected; replicates of
        // other patches are simply averaged.
        if (solids >= 0 && !rejected[r]) {
            qvLab replicate(labs[r]);
            const qvLCh lch = replicate.GetLCh();
            const bool deviates = std::fabs(lch.lightness - meanLCh.lightness) > lightnessTolerance ||
                                  std::fabs(lch.chroma - meanLCh.chroma) > chromaTolerance;
            // A replicate lighter than the mean and, for a single solid, not
            // more chromatic: a missing or thin ink film.
            if (deviates && lch.lightness >= meanLCh.lightness && !(solids == 1 && lch.chroma > meanLCh.chroma)) {
                rejected[r] = true;
            }
        }
        if (!rejected[r]) kept.push_back(r);
    }
}

qvLabTriple qvSmartChartFilter::AverageReplicateLab(const qvDeviceCoord& device) {
    std::vector<uint32_t> kept;
    RejectReplicates(device, kept);
    const std::vector<qvLabTriple>& labs = result->GetLabValues();
    qvLabTriple sum;
    for (const uint32_t r : kept) QvSmartChartFilterAdd(sum, labs[r]);
    return QvSmartChartFilterDivide(sum, kept.size());
}

qvStdSpectrum qvSmartChartFilter::AverageReplicateSpectra(const qvDeviceCoord& device) {
    std::vector<uint32_t> kept;
    RejectReplicates(device, kept);
    const std::vector<qvStdSpectrum>& spectra = spectralResult->GetSpectra();
    qvStdSpectrum sum;
    for (const uint32_t r : kept) sum = sum + spectra.at(r);
    return kept.size() > 1 ? sum / static_cast<double>(kept.size()) : sum;
}

// Gives all patches with the same device coordinate the average of their kept replicates, rejected
// ones included. The new values are gathered first and stored after the loop; storing inside it
// would make later replicates average values that had already been replaced.
void qvSmartChartFilter::CleanReplicates() {
    const std::vector<qvDeviceCoord>& coords = result->GetDeviceCoords();
    std::vector<qvLabTriple> labs;
    std::vector<qvStdSpectrum> spectra;
    for (const qvDeviceCoord& device : coords) {
        if (isSpectral) {
            spectra.push_back(AverageReplicateSpectra(device));
        } else {
            labs.push_back(AverageReplicateLab(device));
        }
    }
    Store(labs, spectra);
}

void qvSmartChartFilter::Store(const std::vector<qvLabTriple>& labs, const std::vector<qvStdSpectrum>& spectra) {
    // The chart's own lists are replaced: copy the device data first.
    const qvDeviceSpace space = result->GetDeviceSpace();
    const std::vector<qvDeviceCoord> coords = result->GetDeviceCoords();
    // Only the list that fits the chart's kind is read, so the other one may be empty.
    const bool stored = isSpectral ? spectralResult->SetSpectralData(space, coords, spectra)
                                   : result->SetLabData(space, coords, labs);
    if (!stored) throw qvInvalidOperationException("the filtered averages could not be stored in the chart", QV_HERE);
}

bool qvSmartChartFilter::BuildModel() {
    if (result.IsEmpty()) return false;
    channelCount = result->GetDeviceSpace().GetNumChannels();
    try {
        qvAscfModelBuilder builder;
        qvProgressFunction silent;
        model = builder.BuildForwardModel(*result, silent);
    } catch (const qvException& e) {
        // Engine errors leave as a plain qvException and anything else as qvUnknownException, so
        // foreign exception types do not reach the caller.
        throw qvException(e);
    } catch (...) {
        throw qvUnknownException("the ASCF model build failed", "ChartConditioning/qvSmartChartFilter",
                                 static_cast<uint32_t>(__LINE__));
    }
    return !model.IsEmpty();
}

// Averages each patch again from the readings near the model's prediction. A chart whose reading
// is too far off contributes the cleaned average instead, provided that is near enough, and
// otherwise nothing.
qvCountedPointer<qvChartData> qvSmartChartFilter::FilterAgainstModel() {
    if (result.IsEmpty() || model.IsEmpty()) return qvCountedPointer<qvChartData>();
    const std::vector<qvDeviceCoord>& coords = result->GetDeviceCoords();
    const std::vector<qvLabTriple>& average = result->GetLabValues();
    const uint32_t patches = static_cast<uint32_t>(coords.size());
    std::vector<qvLabTriple> labs(patches);
    std::vector<qvStdSpectrum> spectra(isSpectral ? patches : 0);
    double t = 10.0;
    for (uint32_t i = 0; i < patches; ++i) {
        labs[i] = average[i];
        if (isSpectral) spectra[i] = spectralResult->GetSpectra().at(i);
        // A rejected patch keeps the cleaned average copied just above, as its own readings are
        // not to be used again.
        if (rejected[i]) continue;
        qvLabTriple predicted;
        model->Evaluate(coords[i], predicted);
        const double dA = QvSmartChartFilterDeltaE(average[i], predicted);
        for (;;) {
            qvLabTriple sum;
            qvStdSpectrum spectrum;
            size_t count = 0;
            bool finite = std::isfinite(dA);
            for (size_t j = 0; j < charts.size(); ++j) {
                const qvLabTriple& measured = charts[j]->GetLabValues().at(i);
                const double dJ = QvSmartChartFilterDeltaE(measured, predicted);
                finite = finite && std::isfinite(dJ);
                // With a threshold of 10, readings 4, 6 and 25 away and a cleaned average 8 away,
                // the patch becomes the mean of the first two readings and the cleaned average.
                // That average counts once for every chart it stands in for.
                if (dJ < t) {
                    QvSmartChartFilterAdd(sum, measured);
                    if (isSpectral) spectrum = spectrum + spectralCharts[j]->GetSpectra().at(i);
                    ++count;
                } else if (dA < t) {
                    QvSmartChartFilterAdd(sum, average[i]);
                    if (isSpectral) spectrum = spectrum + spectralResult->GetSpectra().at(i);
                    ++count;
                }
            }
            if (count > 0) {
                labs[i] = QvSmartChartFilterDivide(sum, count);
                if (isSpectral) spectra[i] = spectrum / static_cast<double>(count);
                break;
            }
            // Differences that are not numbers never meet a threshold, and the
            // threshold stops growing at its bound: the patch keeps its
            // cleaned average.
            if (!finite || t >= kMaxThreshold) break;
            // Reached only when nothing was near enough. If every reading and the cleaned average
            // are 12.5 away, thresholds 10, 11 and 12 find nothing and 13 accepts them all.
            t += 1.0;
        }
    }
    // Stored only now, because average and coords refer to the chart's own lists and are read
    // throughout the loop.
    Store(labs, spectra);
    // Replicates were filtered one by one and may differ again, so a second pass brings them back
    // to a common value.
    CleanReplicates();
    return result;
}
