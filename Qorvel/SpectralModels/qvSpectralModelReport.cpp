/*
 * Writes tab-separated text reports about a fitted spectral reflectance model. One method lists
 * the model's curves, alpha spectra and predicted solid overprints; the other predicts the patches
 * of a measured chart and sums up the colour differences. Both collect their text in a
 * qvReportFile, which holds it in memory until Close stores it in one step, so an exception on the
 * way leaves no partial report. The model must be set before either call, and the error report
 * also reads m_Chart.
 */
#include "SpectralModels/qvSpectralModelReport.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "Interpolation/qvGridIndices.h"
#include "Utilities/qvAtomicFile.h"
#include "Utilities/qvCLocale.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

constexpr uint32_t kReportSamples = qvStdSpectrum::kNumSamples;

// A report's text, every number in the C locale, put in place whole by Close
// through the engine's writer: the old report stays as it was until the new
// one is complete and synced. A report that cannot be stored is logged with
// its path and the system's reason.
class qvReportFile {
public:
    explicit qvReportFile(const std::string& path) : path_(path) {}

    void Put(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        // The thread's locale is switched for the time of the formatting, so that the decimal sign
        // is a point whatever the program's locale is; the former locale is put back at the end.
        const locale_t previous = uselocale(qvCLocale());
        va_list args, again;
        va_start(args, format);
        // The first vsnprintf uses up args, so a second pass over the same arguments needs its own
        // copy.
        va_copy(again, args);
        char buffer[256];
        const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
        // vsnprintf returns the full length without the closing zero. A result of 255 still fits
        // the buffer, while 256 has been cut short and takes the second branch. A negative result,
        // a formatting error, adds nothing.
        if (n > 0 && static_cast<size_t>(n) < sizeof buffer) {
            text_.append(buffer, static_cast<size_t>(n));
        } else if (n > 0) {
            // A longer piece (a long colorant name) is formatted again in full.
            std::vector<char> longer(static_cast<size_t>(n) + 1);
            std::vsnprintf(longer.data(), longer.size(), format, again);
            text_.append(longer.data(), static_cast<size_t>(n));
        }
        va_end(again);
        va_end(args);
        uselocale(previous);
    }
    // Takes names and other ready text as they are, so a percent sign in a colorant name is not
    // read as a format.
    void Text(const std::string& text) { text_ += text; }
    bool Close() {
        std::string message;
        if (qvWriteBytesAtomically(path_, text_, 0666, nullptr, &message)) return true;
        qvLogger::Log(1, "qvSpectralModelReport: " + path_ + " could not be written: " + message);
        return false;
    }

private:
    std::string path_;
    std::string text_;
};

// The overprint grid: two nodes, 0 and 1, per channel.
qvGridIndices qvReportOverprints(uint32_t n) {
    qvGridIndices grid(n);
    grid.SetAllChannelsGridSpec({0.0, 1.0});
    return grid;
}

// "p" and, for every channel printing in overprint k, "+" and the character
// of its name at the index (the last character of a shorter name).
std::string qvReportLabel(const qvDeviceSpace& space, qvGridIndices& grid, uint64_t k, size_t index) {
    // With the names Cyan and Magenta, index 0 and both channels printing, the label is "p+C+M";
    // bare paper is just "p".
    std::string label = "p";
    const std::vector<uint32_t>& nodes = grid.GetNodeIndices(k);
    for (uint32_t j = 0; j < nodes.size(); ++j) {
        if (nodes[j] != 1) continue;
        const std::string& name = space.GetColorantName(j);
        label += "+";
        if (!name.empty()) label += name[std::min(index, name.size() - 1)];
    }
    return label;
}

// 5 when every pair of consecutive names shares its first character.
size_t qvReportLabelIndex(const qvDeviceSpace& space) {
    const uint32_t n = space.GetNumChannels();
    // First characters tell the inks apart as soon as one neighbouring pair differs. For Color1
    // and Color2 they do not, and index 5 picks the digits, giving "p+1+2". A single channel has
    // no pair to compare and also gets 5.
    for (uint32_t j = 0; j + 1 < n; ++j) {
        const std::string& a = space.GetColorantName(j);
        const std::string& b = space.GetColorantName(j + 1);
        if (a.empty() || b.empty() || a[0] != b[0]) return 0;
    }
    return 5;
}

void qvReportRowLabel(qvReportFile& out, const qvDeviceSpace& space, uint32_t c) {
    // Row 0 is the paper, so colorant j stands in row j + 1. The loops over rows therefore run to
    // n inclusive.
    if (c == 0) {
        out.Text("Paper\t");
    } else {
        out.Text(space.GetColorantName(c - 1) + "\t");
    }
}

}  // namespace

qvSpectralModelReport::qvSpectralModelReport() : m_Chart(3) {}

qvSpectralModelReport::~qvSpectralModelReport() = default;

bool qvSpectralModelReport::WriteModelParameters(const std::string& path) {
    if (m_Model.IsEmpty()) throw qvArgumentNullException("No spectral reflectance model", QV_HERE);
    const qvSpectralReflectanceModel& model = *m_Model;
    const qvDeviceSpace space = model.GetDeviceSpace();
    const uint32_t n = space.GetNumChannels();
    qvGridIndices grid = qvReportOverprints(n);
    const size_t index = qvReportLabelIndex(space);
    qvReportFile out(path);

    out.Put("numColorants\t\n%u\t\n", n);
    out.Put("LaydownSequence\t\n");
    const std::vector<uint32_t> laydown = model.GetLaydownIndexToDevCoordIndex();
    // Up to n + 1 entries are written, the paper's place included; a shorter list simply ends the
    // line early.
    for (uint32_t c = 0; c <= n && c < laydown.size(); ++c) out.Put("%d\t", static_cast<int>(laydown[c]));
    out.Put("\n");
    const char* titles[2] = {"SpectralOpacity Knot Pts", "Spectral Trap Knot Pts"};
    // Both sections share one layout, a row for the paper and one for each colorant. Section 0
    // takes the opacity curves and section 1 the trap curves.
    for (int section = 0; section < 2; ++section) {
        out.Put("%s\t\n", titles[section]);
        for (uint32_t c = 0; c <= n; ++c) {
            qvReportRowLabel(out, space, c);
            const qv1DHermiteInterpolator curve =
                section == 0 ? model.GetSpectralOpacityCurve(c) : model.GetTrapCurve(c);
            for (double y : curve.GetYArray()) out.Put("%3.5f\t", y);
            out.Put("\n");
        }
    }
    out.Put("Ink Film Thickness Correction 3pt Splines\t\nOverprints\t");
    // Three tabs follow each name because each curve below fills three columns when it has three
    // points.
    for (uint32_t j = 0; j < n; ++j) out.Text(space.GetColorantName(j) + "\t\t\t");
    out.Put("\n");
    // The grid has 2^n elements, one for each combination of solids, and the element number also
    // selects the thickness curve. The grid's numbering must therefore agree with the model's
    // numbering of overprints.
    for (uint64_t k = 0; k < grid.GetNumElements(); ++k) {
        out.Text(qvReportLabel(space, grid, k, index) + "\t");
        for (uint32_t j = 0; j < n; ++j) {
            const qv1DHermiteInterpolator curve = model.GetInkFilmThicknessCorrCurve(j, static_cast<uint32_t>(k));
            for (double y : curve.GetYArray()) out.Put("%f\t", y);
        }
        out.Put("\n");
    }
    out.Put("Alphas\t\nColorant\t");
    // Samples are 10 nm apart starting at 380, so sample 0 is headed 380_NM and sample 5 is headed
    // 430_NM.
    for (uint32_t s = 0; s < kReportSamples; ++s) out.Put("%d_NM\t", static_cast<int>(380 + 10 * s));
    out.Put("\n");
    for (uint32_t c = 0; c <= n; ++c) {
        qvReportRowLabel(out, space, c);
        const qvStdSpectrum alpha = model.GetAlphaSpectrum(c);
        for (uint32_t s = 0; s < kReportSamples; ++s) out.Put("%f\t", alpha[s]);
        out.Put("\n");
    }
    out.Put("Predicted Neug Primaries\t\nOverprints\t");
    for (uint32_t j = 0; j < n; ++j) out.Text(space.GetColorantName(j) + "\t");
    out.Put("L*\ta*\tb*\tX\tY\tZ\t");
    for (uint32_t s = 0; s < kReportSamples; ++s) out.Put("%d_NM_Calc\t", static_cast<int>(380 + 10 * s));
    out.Put("\n");
    for (uint64_t k = 0; k < grid.GetNumElements(); ++k) {
        out.Text(qvReportLabel(space, grid, k, index) + "\t");
        const std::vector<uint32_t> nodes = grid.GetNodeIndices(k);
        qvDeviceCoord d(n);
        for (uint32_t j = 0; j < n; ++j) {
            out.Put("%d\t", static_cast<int>(nodes[j]));
            // The nodes of this grid lie at 0 and 1, so a node's index is also its device amount.
            d[j] = static_cast<double>(nodes[j]);
        }
        const qvStdSpectrum spectrum = model.ComputeSpectrum(d);
        const qvLabTriple lab = m_SpectralConvert.SpectralToLab(spectrum);
        const qvXYZ xyz = m_SpectralConvert.SpectralToXYZ(spectrum);
        out.Put("%.5f\t%.5f\t%.5f\t%.5f\t%.5f\t%.5f\t", lab.L, lab.a, lab.b, xyz.x, xyz.y, xyz.z);
        for (uint32_t s = 0; s < kReportSamples; ++s) out.Put("%.5f\t", spectrum[s]);
        out.Put("\n");
    }
    return out.Close();
}

bool qvSpectralModelReport::WritePredictionErrors(const std::string& path, double& average,
                                                  double& maximum, double& deviation) {
    if (m_Model.IsEmpty()) throw qvArgumentNullException("No spectral reflectance model", QV_HERE);
    const qvSpectralReflectanceModel& model = *m_Model;
    // The colorant columns follow the chart's device space here, not the model's, because the
    // device values written in each row are the chart's.
    const qvDeviceSpace space = m_Chart.GetDeviceSpace();
    const uint32_t n = space.GetNumChannels();
    // Without a path the same loop runs for the statistics alone, and Close is never reached, so
    // no file is touched.
    const bool write = !path.empty();
    qvReportFile out(write ? path : std::string());
    if (write) {
        out.Put("Paper\t");
        for (uint32_t j = 0; j < n; ++j) out.Text(space.GetColorantName(j) + "\t");
        // These 13 headings must keep the order of the values array in the patch loop: six
        // predicted values, six measured ones and the difference.
        out.Put("L*\ta*\tb*\tX\tY\tZ\tL* meas\ta* meas\tb* meas\tX meas\tY meas\tZ meas\tDelta E\t");
        for (uint32_t s = 0; s < kReportSamples; ++s) out.Put("%d_NM_Calc\t", static_cast<int>(380 + 10 * s));
        for (uint32_t s = 0; s < kReportSamples; ++s) out.Put("%d_NM_Meas\t", static_cast<int>(380 + 10 * s));
        out.Put("\n");
    }
    // The results are cleared before the loop, since average serves as the running sum and a chart
    // without patches must give zeros.
    average = maximum = deviation = 0.0;
    std::vector<double> differences;
    for (uint32_t i = 0; i < m_Chart.GetPatchCount(); ++i) {
        const qvDeviceCoord& d = m_Chart.GetDeviceCoords().at(i);
        const qvStdSpectrum& measured = m_Chart.GetSpectra().at(i);
        // The measured Lab is the value stored in the chart, while the measured XYZ is computed
        // from the patch's spectrum.
        const qvLabTriple measuredLab = m_Chart.GetLabValues().at(i);
        const qvXYZ measuredXYZ = m_SpectralConvert.SpectralToXYZ(measured);
        const qvStdSpectrum predicted = model.ComputeSpectrum(d);
        const qvXYZ predictedXYZ = m_SpectralConvert.SpectralToXYZ(predicted);
        const qvLabTriple lab = m_SpectralConvert.SpectralToLab(predicted);
        // The plain Euclidean distance in Lab: differences of 1, 2 and 2 give 3.
        const double e = std::sqrt((lab.L - measuredLab.L) * (lab.L - measuredLab.L) +
                                   (lab.a - measuredLab.a) * (lab.a - measuredLab.a) +
                                   (lab.b - measuredLab.b) * (lab.b - measuredLab.b));
        differences.push_back(e);
        average += e;
        if (e > maximum) maximum = e;
        if (!write) continue;
        // The Paper column is the constant 1 in every row.
        out.Put("%f\t", 1.0);
        for (uint32_t j = 0; j < n; ++j) out.Put("%f\t", d[j]);
        const double values[13] = {lab.L, lab.a, lab.b, predictedXYZ.x, predictedXYZ.y, predictedXYZ.z,
                                   measuredLab.L, measuredLab.a, measuredLab.b, measuredXYZ.x, measuredXYZ.y,
                                   measuredXYZ.z, e};
        for (double v : values) out.Put("%g\t", v);
        for (uint32_t s = 0; s < kReportSamples; ++s) out.Put("%.5f\t", predicted[s]);
        for (uint32_t s = 0; s < kReportSamples; ++s) out.Put("%.5f\t", measured[s]);
        out.Put("\n");
    }
    // Keeps the divisions below from running with a count of zero.
    if (differences.empty()) {
        qvLogger::Log(2, "qvSpectralModelReport: the chart has no patches; the prediction errors are 0");
    } else {
        average /= static_cast<double>(differences.size());
        double squares = 0.0;
        // A second pass is needed because the average is known only now. Differences of 1 and 3
        // have the average 2, the squares sum to 2, and dividing by the count of 2 gives a
        // deviation of 1.
        for (double e : differences) squares += (e - average) * (e - average);
        deviation = std::sqrt(squares / static_cast<double>(differences.size()));
    }
    if (write) {
        // The summary closes the report, also for an empty chart, where it shows three zeros. The
        // three results are already set for the caller even when storing the file fails.
        out.Put("ave Delta E =\t%g\nStd-Dev =\t%g\nmax Delta E =\t%g\t\n", average, deviation, maximum);
        return out.Close();
    }
    return true;
}
