/*
 * Splits the CMYK rows of a real chart into training and hold-out rows, lets a synthetic press
 * print the training rows as spectra, and builds a forward model from them, first without and then
 * with the cellular option. Score puts the hold-out rows through model and press and reduces the
 * differences to mean, maximum and rms. Chart and score must use the same press, or the figures
 * would compare two printers. The figures are printed, not held against limits; the test fails
 * when building throws.
 */
#include "ForwardModels/qvSpectralKubelkaMunkModelBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "ForwardModels/qvCellularForwardModel.h"
#include "ForwardModels/qvSpectralKubelkaMunkForwardModel.h"
#include "ForwardModels/qvTestModel.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvPath.h"
#include "qvAllocationCounter.h"
#include "qvDictionaryText.h"
#include "qvSpectralPressB.h"
#include "qvTestSupport.h"

namespace qvKubelkaMunkBuilderTest {

const char* const kFogra = "/usr/share/color/icc/FOGRA39L.ti3";
const char* const kIT873 = "/usr/share/color/icc/TR002.ti3";

bool Full() { return std::getenv("QV_SPECTRAL_FULL") != nullptr; }

qvDeviceCoord Coord(std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    return d;
}

// Device values as whole per cent, the key of a row.
std::string Key(const qvDeviceCoord& d) {
    // Each channel is written in thousandths with a comma after it, so (0, 0.4, 1, 0) gives
    // "0,400,1000,0,". The rounding lets two charts agree on a row despite small differences in
    // their doubles.
    std::string key;
    for (uint32_t c = 0; c < d.GetNumChannels(); ++c) key += std::to_string(std::lround(d[c] * 1000)) + ",";
    return key;
}

bool Coarse(const qvDeviceCoord& d) {
    for (uint32_t c = 0; c < d.GetNumChannels(); ++c) {
        // 0 and 1 are exact in binary and are compared directly; 0.4 is not, so it gets a
        // tolerance.
        if (d[c] != 0.0 && std::fabs(d[c] - 0.4) > 1e-9 && d[c] != 1.0) return false;
    }
    return true;
}

// A spectral chart of the given coordinates, printed by a press.
qvCountedPointer<qvSpectralChartData> Print(const std::vector<qvDeviceCoord>& coords,
                                            const std::function<qvStdSpectrum(const qvDeviceCoord&)>& press) {
    std::vector<qvStdSpectrum> spectra;
    for (const qvDeviceCoord& d : coords) spectra.push_back(press(d));
    qvCountedPointer<qvSpectralChartData> chart(new qvSpectralChartData(3));
    chart->SetSpectralData(qvDeviceSpace::CMYKSpace, coords, spectra);
    std::vector<std::string> ids;
    // The sample ids count from 1 and there is one per coordinate, in the same order as the
    // spectra.
    for (size_t k = 1; k <= coords.size(); ++k) ids.push_back(std::to_string(k));
    chart->SetSampleIds(ids);
    return chart;
}

// FOGRA39L's CMYK rows: the training rows and the hold-out (rows whose CMYK
// occurs once, outside the IT8.7/3 set and not made of 0, 40 and 100 % only;
// every fourth from the first, the first 162).
struct Rows {
    std::vector<qvDeviceCoord> training;
    std::vector<qvDeviceCoord> holdOut;
};

const Rows& FograRows() {
    static const Rows rows = [] {
        Rows r;
        qvCGATSReader reader;
        const qvCountedPointer<qvChartData> fogra = reader.ReadChartData(qvPath(kFogra));
        const qvCountedPointer<qvChartData> it873 = reader.ReadChartData(qvPath(kIT873));
        std::set<std::string> inIT873;
        for (const qvDeviceCoord& d : it873->GetDeviceCoords()) inIT873.insert(Key(d));
        // A CMYK that occurs twice must not be held out, since its twin would stay among the
        // training rows.
        std::map<std::string, int> counts;
        for (const qvDeviceCoord& d : fogra->GetDeviceCoords()) ++counts[Key(d)];
        int candidate = 0;
        for (const qvDeviceCoord& d : fogra->GetDeviceCoords()) {
            const bool eligible = counts[Key(d)] == 1 && inIT873.count(Key(d)) == 0 && !Coarse(d);
            // The order of the tests matters: candidate advances on eligible rows alone, so
            // eligible rows 0, 4, 8 and so on are held out. Once 162 are held, the rest go to
            // training.
            const bool held = eligible && candidate++ % 4 == 0 && r.holdOut.size() < 162;
            (held ? r.holdOut : r.training).push_back(d);
        }
        return r;
    }();
    return rows;
}

qvStdSpectrum PressA(const qvDeviceCoord& d) {
    static qvTestModel model({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack});
    qvStdSpectrum s;
    model.EvaluateSpectrum(d, s);
    return s;
}

qvStdSpectrum PressB(const qvDeviceCoord& d) {
    static const qvSpectralPressB press;
    return press.Spectrum(d);
}

struct Figures {
    // mean and max are CIEDE2000 differences; rms is over spectral values and stays 0 for a model
    // without spectra.
    double mean = 0, max = 0, rms = 0;
};

Figures Score(qvForwardModel& model, const std::vector<qvDeviceCoord>& rows,
              const std::function<qvStdSpectrum(const qvDeviceCoord&)>& press) {
    qvSpectralConvert convert;
    qvDeltaE2000Distance de00;
    // Null when the model gives no spectra; the Lab figures are still computed then.
    auto* spectral = dynamic_cast<qvSpectralForwardModel*>(&model);
    Figures f;
    double squares = 0;
    for (const qvDeviceCoord& d : rows) {
        const qvStdSpectrum truth = press(d);
        qvLabTriple lab;
        model.Evaluate(d, lab);
        const double e = de00.Distance(convert.SpectralToLab(truth), lab);
        f.mean += e / rows.size();
        f.max = std::max(f.max, e);
        if (spectral != nullptr) {
            qvStdSpectrum s;
            spectral->EvaluateSpectrum(d, s);
            for (uint32_t j = 0; j < 36; ++j) squares += (s[j] - truth[j]) * (s[j] - truth[j]);
        }
    }
    // The average runs over 36 values per row, so rows must not be empty.
    f.rms = std::sqrt(squares / (36.0 * rows.size()));
    return f;
}

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

TEST(qvSpectralKubelkaMunkModelBuilder, Timing) {
    if (!std::filesystem::exists(kFogra)) GTEST_SKIP();
    const Rows& rows = FograRows();
    std::printf("training %zu hold-out %zu\n", rows.training.size(), rows.holdOut.size());
    for (bool cellular : {false, true}) {
        // Printed before the clock is read, so the press's work on the training rows is not timed.
        const auto chart = Print(rows.training, PressA);
        qvSpectralKubelkaMunkModelBuilder builder;
        builder.useCellularModel = cellular;
        qvProgressFunction progress;
        const double t0 = CpuSeconds();
        qvCountedPointer<qvForwardModel> model;
        try {
            model = builder.BuildForwardModel(*chart, progress);
        } catch (const qvException& e) {
            // FAIL also returns from the test, so the null model is not used below.
            FAIL() << e.GetDescription();
        }
        const Figures f = Score(*model, rows.holdOut, PressA);
        // The clock is read again after Score, so the seconds cover building and scoring the
        // hold-out rows.
        std::printf("cellular %d: %.1f s, mean %.3f max %.3f rms %.5f\n", cellular, CpuSeconds() - t0, f.mean,
                    f.max, f.rms);
    }
}

}  // namespace qvKubelkaMunkBuilderTest
