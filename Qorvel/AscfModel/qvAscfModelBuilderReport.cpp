// The ASCF builder's queries on an existing model: the channel nearest to a
// measured colour, the parameter report, the training-set results report;
// and the spectral builder's paper and solid colours.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AscfModel/qvAscfModel.h"
#include "AscfModel/qvAscfModelBuilder.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "SpectralModels/qvSpectralModelReport.h"
#include "SpectralModels/qvSpectralReflectanceModelBuilder.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "ICC/qvICCProfile.h"
#include "Utilities/qvAtomicFile.h"
#include "Utilities/qvCLocale.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

// Callers test this because a NaN or infinite Lab compares false with every distance: a search for
// the nearest colour would then silently answer its starting value.
bool AscfReportFinite(const qvLabTriple& lab) {
    return std::isfinite(lab.L) && std::isfinite(lab.a) && std::isfinite(lab.b);
}

// Report text, every number in the C locale.
class AscfReportText {
public:
    // Output beyond 511 characters is cut, so strings of open length, such as colorant names, go
    // through Text instead. The attribute counts the implicit this as argument 1, which is why the
    // format is number 2.
    void Put(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char buffer[512];
        // uselocale changes the calling thread only. The old locale is put back before the append,
        // so an allocation failure there cannot leave the thread in the C locale.
        const locale_t previous = uselocale(qvCLocale());
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
        va_end(args);
        uselocale(previous);
        // vsnprintf returns the length the full text would have had, not what it stored, so n is
        // clipped to the 511 characters in the buffer. A negative n is a formatting error and adds
        // nothing.
        if (n > 0) text_.append(buffer, static_cast<size_t>(std::min(n, static_cast<int>(sizeof(buffer)) - 1)));
    }
    // Takes any length and does not interpret the text, so a percent sign in a colorant name stays
    // as it is.
    void Text(const std::string& text) { text_ += text; }
    const std::string& Get() const { return text_; }

private:
    std::string text_;
};

// The reports go into a folder where a name may hold a link to a file
// elsewhere: a link at path is removed, not followed, so the report takes
// its name. False, logged, when the link cannot be removed.
bool AscfReportUnlinked(const std::string& path) {
    struct stat info;
    // lstat looks at the name itself, where stat would look at the link's target. The tests run
    // left to right, so unlink is reached only for a link; a missing name or an ordinary file
    // passes. When execution gets past this line, errno comes from unlink.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode) || ::unlink(path.c_str()) == 0) return true;
    qvLogger::Log(1, "qvAscfModelBuilder: report " + path + " could not be written: cannot remove the link there: " +
                         std::strerror(errno));
    return false;
}

// The text as the whole file at path, stored through the engine's writer: a
// private file beside it, synced and renamed over it, that keeps the old
// report's mode and access list (a new one gets what a plain create gives).
// False, logged with the reason, the old report left as it was, when it
// cannot be stored.
bool AscfReportPutText(const std::string& path, const std::string& text) {
    if (!AscfReportUnlinked(path)) return false;
    std::string message;
    if (qvWriteBytesAtomically(path, text, 0666, nullptr, &message)) return true;
    qvLogger::Log(1, "qvAscfModelBuilder: report " + path + " could not be written: " + message);
    return false;
}

// Count, sum and largest value of the differences of one patch group, and
// of their profile differences.
struct AscfResultsStats {
    uint32_t count = 0;
    double sum = 0.0;
    double max = 0.0;
    double sumIcc = 0.0;
    double maxIcc = 0.0;
    // Both maxima start at 0, which suits distances because they are never negative. Without a
    // profile the caller passes 0 as icc, so the profile figures stay 0.
    void Add(double e, double icc) {
        ++count;
        sum += e;
        max = std::max(max, e);
        sumIcc += icc;
        maxIcc = std::max(maxIcc, icc);
    }
    // A group without patches averages to 0.
    double Average() const { return count == 0 ? 0.0 : sum / count; }
    double AverageIcc() const { return count == 0 ? 0.0 : sumIcc / count; }
};

// The character of a colorant name that labels it in a combination: the
// first, or the one at position 5 when no two consecutive names differ in
// their first character (the last of a shorter name).
size_t AscfReportLabelIndex(const qvDeviceSpace& space, uint32_t n) {
    for (uint32_t j = 0; j + 1 < n; ++j) {
        const std::string& a = space.GetColorantName(j);
        const std::string& b = space.GetColorantName(j + 1);
        // An empty name counts as a difference and ends the search with index 0.
        if (a.empty() || b.empty() || a[0] != b[0]) return 0;
    }
    return 5;
}

// "p", then "+" and the label character of every channel whose bit is set
// in combination k, lowest bit first.
std::string AscfReportLabel(const qvDeviceSpace& space, uint32_t n, uint32_t k, size_t index) {
    std::string label = "p";
    for (uint32_t i = 0; i < n && i < 32; ++i) {
        if (((k >> i) & 1u) == 0) continue;
        const std::string& name = space.GetColorantName(i);
        label += "+";
        if (!name.empty()) label += name[std::min(index, name.size() - 1)];
    }
    return label;
}

}  // namespace

// The measured colour is first moved onto the model's own paper, so that a difference between the
// two papers does not count as a difference in ink; then the solid with the smallest Lab distance
// wins. On false, channel is left untouched. The call replaces the model held by the builder, and
// it throws when no ASCF model is found inside the one passed.
bool qvAscfModelBuilder::SuggestBestChannel(const qvCountedPointer<qvForwardModel>& model, const qvLabTriple& colour,
                                            const qvLabTriple& paper, uint32_t& channel) {
    InitializeFromModel(model);
    // The builder's private copy serves as the reference model and, for an
    // ASCF model passed directly, predicts the paper too; a wrapped model
    // predicts it through a copy of the wrapping, with its own channel count
    // (it may take fewer channels than the ASCF model inside).
    const qvCountedPointer<qvAscfModel> original = m_Model->GetOriginalAscf();
    // If the model carries an original, its solids are the ones compared; otherwise the builder's
    // copy serves. The index returned counts the channels of this reference.
    const qvCountedPointer<qvForwardModel> reference =
        original.IsEmpty() ? qvCountedPointer<qvForwardModel>(m_Model) : original->Clone();
    const uint32_t n = reference->GetNumChannels();

    const qvXYZ measured = m_LabConvert.LabtoXYZ(colour);
    const qvXYZ measuredPaper = m_LabConvert.LabtoXYZ(paper);
    const bool wrapped = dynamic_cast<const qvAscfModel*>(model.Get()) == nullptr;
    const qvCountedPointer<qvForwardModel> own = wrapped ? model->Clone() : qvCountedPointer<qvForwardModel>(m_Model);
    qvXYZ modelPaper;
    own->EvaluateXYZ(qvDeviceCoord(own->GetNumChannels()), modelPaper);
    // These values are divisors below, so a paper with a zero component ends the search here.
    if (measuredPaper.x == 0.0 || measuredPaper.y == 0.0 || measuredPaper.z == 0.0) return false;
    qvXYZ target;
    // Each component is scaled by the ratio of the papers: a measured X of 40 on a paper of 80,
    // with a model paper of 84, becomes 40 * 84 / 80 = 42.
    target.x = measured.x * modelPaper.x / measuredPaper.x;
    target.y = measured.y * modelPaper.y / measuredPaper.y;
    target.z = measured.z * modelPaper.z / measuredPaper.z;
    const qvLabTriple goal = m_LabConvert.XYZtoLab(target);
    if (!AscfReportFinite(goal)) return false;

    uint32_t best = 0;
    // Only a solid closer than this start value can be chosen; if none is, channel 0 is the
    // answer.
    double distance = 1000.0;
    qvDeviceCoord solid(n);
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t c = 0; c < n; ++c) solid[c] = c == i ? 1.0 : 0.0;
        qvLabTriple lab;
        reference->Evaluate(solid, lab);
        const double d = std::sqrt((lab.L - goal.L) * (lab.L - goal.L) + (lab.a - goal.a) * (lab.a - goal.a) +
                                   (lab.b - goal.b) * (lab.b - goal.b));
        // The strict comparison keeps the lower channel index when two solids are equally near.
        if (d < distance) {
            best = i;
            distance = d;
        }
    }
    channel = best;
    return true;
}

// The whole text is built in memory and stored once, then a second report on the spectral model
// goes to the same path with ".reflectance.txt" added. True needs both files; a model without a
// spectral part yields false although the parameter report may already be stored.
bool qvAscfModelBuilder::WriteParameterReport(const std::string& path, const qvCountedPointer<qvForwardModel>& model) {
    InitializeFromModel(model);
    const qvAscfModel& m = *m_Model;
    const qvDeviceSpace space = m.m_DeviceSpace;
    const uint32_t n = m.GetNumSeps();
    m_NumChannels = n;
    m_NumCombinations = m.GetNumPermutations();
    const uint32_t p = m_NumCombinations;

    AscfReportText out;
    // Column 0 is the paper and channel c is column c + 1, matching the row index s that the
    // model's getters take. Each value line therefore has n + 1 entries.
    std::string header = "Paper\t";
    for (uint32_t c = 0; c < n; ++c) header += space.GetColorantName(c) + "\t";
    const auto valueLine = [&](const std::function<double(uint32_t)>& value) {
        for (uint32_t s = 0; s <= n; ++s) out.Put("%f\t", value(s));
        out.Put("\n");
    };

    out.Put("numColorants\t\n%u\t\nLaydownIndexToDevCoordIndex\t\n", n);
    out.Put("BaseN2Factor:\t%g\t\n", m.GetBaseN2Factor());
    out.Put("Dot_Gains\t\n");
    out.Text(header + "\n");
    valueLine([&](uint32_t s) { return m.GetDotGain(s); });
    out.Put("MinDots\t\n");
    out.Text(header + "\n");
    valueLine([&](uint32_t s) { return m.GetMinDot(s); });
    out.Put("MinDotBump\t\n");
    out.Text(header + "\n");
    valueLine([&](uint32_t s) { return m.GetMinDotBump(s); });

    // Chosen once from all the names, so every label in the report uses the same character
    // position.
    const size_t labelIndex = AscfReportLabelIndex(space, n);
    const char* corrections[4] = {"dotgainRCorr", "dotgainGCorr", "dotgainBCorr", "dotgainRGBCorrCenter"};
    // Sections 0 to 2 pick the red, green and blue component of the same correction triple;
    // section 3 prints its centre. Each section has one row per ink combination, from bare "p"
    // upwards.
    for (uint32_t section = 0; section < 4; ++section) {
        out.Put("%s\t\n", corrections[section]);
        out.Text("Overprints\t" + header + "\n");
        for (uint32_t k = 0; k < p; ++k) {
            out.Text(AscfReportLabel(space, n, k, labelIndex) + "\t");
            for (uint32_t s = 0; s <= n; ++s) {
                out.Put("%f\t", section == 3 ? m.GetDotGainRGBCorrCenter(s, k) : m.GetDotGainRGBCorr(s, k)[section]);
            }
            out.Put("\n");
        }
    }

    // The nodes of the dot-gain correction that the interpolator fit writes,
    // in linear order (last channel fastest), without their indices.
    out.Put("MDDotgainCorrection \t\n");
    const std::vector<double> knots = GetMDDotGainInterpKnots(m, 0);
    m_GridIndices = qvCountedPointer<qvGridIndices>(new qvGridIndices(n));
    m_GridIndices->SetAllChannelsGridSpec(knots);
    // Without knots the model has no such correction: the section then consists of its heading
    // alone and the grid is not queried.
    const uint64_t nodes = knots.empty() ? 0 : GetMDDotGainInterpGrid(m).GetNumElements();
    const uint32_t required = m_CheckInteriorNodes ? uint32_t{m_MinInteriorChannels} : 0u;
    const std::vector<uint32_t>& sizes = m_GridIndices->GetGridSizes();
    std::vector<double> values(n);
    for (uint64_t e = 0; e < nodes; ++e) {
        const std::vector<uint32_t> node = m_GridIndices->GetNodeIndices(e);
        uint32_t interior = 0;
        for (size_t c = 0; c < node.size(); ++c) {
            // A channel is interior when its index is neither the first nor the last knot: with 5
            // knots, indices 1 to 3 count, 0 and 4 do not. Adding 1 on the left avoids an unsigned
            // wrap that subtracting from a size of 0 would cause.
            if (node[c] >= 1 && node[c] + 1 < sizes[c]) ++interior;
        }
        // With the interior check switched off, required is 0 and every node is printed.
        if (interior < required) continue;
        m_Model->GetMDDotGainInterpKnotValue(node, values);
        for (double v : values) out.Put("%f\t", v);
        out.Put("\n");
    }

    const std::vector<double> xy = m.GetRGBChromaticities();
    out.Put("Chromaticities\tx\ty\t\n");
    const char* primaries[3] = {"Red", "Green", "Blue"};
    for (size_t i = 0; i < 3; ++i) {
        // The list holds x and y in turn, so Green reads entries 2 and 3. The size is tested
        // before each read, and a missing entry prints as 0.
        out.Put("%s\t%g\t%g\t\n", primaries[i], 2 * i < xy.size() ? xy[2 * i] : 0.0,
                2 * i + 1 < xy.size() ? xy[2 * i + 1] : 0.0);
    }

    out.Put("Splines\t\n");
    out.Text("xKnotPts\t" + header + "\n");
    std::vector<std::vector<double>> curveIn(size_t{n} + 1), curveOut(size_t{n} + 1);
    for (uint32_t s = 0; s <= n; ++s) m.GetChannelCurveValues(curveIn[s], curveOut[s], s);
    // Rows past a curve's last knot repeat its last value.
    const auto at = [](const std::vector<double>& v, size_t k) { return v.empty() ? 0.0 : v[std::min(k, v.size() - 1)]; };
    for (size_t k = 0; k < 8; ++k) {
        // The x column is taken from curve 0, the paper's; the other columns are the curves'
        // outputs at the same knot index. The table has eight rows whatever the number of knots.
        out.Put("%f\t", at(curveIn[0], k));
        for (uint32_t s = 0; s <= n; ++s) out.Put("%f\t", at(curveOut[s], k));
        out.Put("\n");
    }

    // Stored before the spectral report is tried, so a failure there leaves this file in place.
    const bool parameters = AscfReportPutText(path, out.Get());

    qvSpectralModelReport reflectance;
    reflectance.m_Model = m.GetSpectralReflectanceModel();
    if (reflectance.m_Model.IsEmpty()) return false;
    // The report works on its own copy of the spectral model instead of sharing the one inside the
    // ASCF model.
    reflectance.m_Model = qvCountedPointer<qvSpectralReflectanceModel>(new qvSpectralReflectanceModel(*reflectance.m_Model));
    // The spectral report stores itself through the same writer.
    const std::string spectralPath = path + ".reflectance.txt";
    bool spectral = false;
    try {
        // The link test comes first, so nothing is written when a link remains at that name. An
        // exception from the report is swallowed and only turns the result to false.
        spectral = AscfReportUnlinked(spectralPath) && reflectance.WriteModelParameters(spectralPath);
    } catch (...) {
    }
    return parameters && spectral;
}

// Writes the spectral model's prediction errors to a side file, then a table of predicted against
// measured colour for the chart, with summary lines by ink group. The chart must hold spectra and
// the model must not be empty; both are checked before the builder's state changes. True needs
// both files, so a model without a spectral part gives false.
bool qvAscfModelBuilder::WriteTrainingSetReport(const std::string& reportName, const qvChartData& chart,
                                                const qvCountedPointer<qvForwardModel>& model,
                                                const qvCountedPointer<qvICCProfile>& profile) {
    const auto* spectral = dynamic_cast<const qvSpectralChartData*>(&chart);
    if (spectral == nullptr) {
        throw qvArgumentInvalidException("The training-set report needs a chart of spectral measurements", QV_HERE);
    }
    if (model.IsEmpty()) throw qvArgumentInvalidException("invalid inForwardModel", QV_HERE);
    m_NumChartPatches = chart.GetPatchCount();
    m_Chart = qvCountedPointer<qvChartData>(new qvSpectralChartData(*spectral));
    m_SpectralChart = qvCountedPointer<qvSpectralChartData>(new qvSpectralChartData(*spectral));
    InitializeFromModel(model);

    qvSpectralModelReport reflectance;
    reflectance.m_Model = m_Model->GetSpectralReflectanceModel();
    bool spectralWritten = false;
    if (!reflectance.m_Model.IsEmpty()) {
        reflectance.m_Model =
            qvCountedPointer<qvSpectralReflectanceModel>(new qvSpectralReflectanceModel(*reflectance.m_Model));
        reflectance.m_Chart = *m_SpectralChart;
        const std::string spectralPath = reportName + ".reflectance.txt";
        double average = 0.0, maximum = 0.0, deviation = 0.0;
        try {
            spectralWritten = AscfReportUnlinked(spectralPath) &&
                              reflectance.WritePredictionErrors(spectralPath, average, maximum, deviation);
        } catch (...) {
        }
    }

    qvCountedPointer<qvForwardModel> profileModel;
    if (!profile.IsEmpty()) profileModel = qvCountedPointer<qvForwardModel>(new qvLutAtoBForwardModel(*profile, 3));
    // The model is evaluated as passed, including device transformations around it, which the
    // builder's own copy has dropped.
    const qvCountedPointer<qvForwardModel> evaluated = model->Clone();

    const qvDeviceSpace& space = chart.GetDeviceSpace();
    const uint32_t n = space.GetNumChannels();
    std::string titles = "Paper\t";
    for (uint32_t c = 0; c < n; ++c) titles += space.GetColorantName(c) + "\t";
    // InitializeFromModel set these limits from the model; from here on they follow the chart's
    // channel count.
    m_NumChannels = n;
    m_MaxTotalCoverage = static_cast<double>(n);

    // The table: kept patches, their measured colour taken at the exact
    // device values and their device values rounded to 1/255.
    std::vector<qvDeviceCoord> table;
    std::vector<qvLabTriple> measured;
    const std::vector<qvDeviceCoord>& coords = chart.GetDeviceCoords();
    for (uint32_t i = 0; i < m_NumChartPatches && i < coords.size(); ++i) {
        const qvDeviceCoord& d = coords[i];
        // A patch with every channel within 1e-6 of 0 or 1 is kept whatever its ink sum. The
        // others must pass the coverage limit, and the negated comparison also drops a patch whose
        // sum is NaN.
        bool corner = true;
        double sum = 0.0;
        for (uint32_t c = 0; c < d.GetNumChannels(); ++c) {
            corner = corner && (d[c] <= 1e-6 || d[c] >= 0.999999);
            sum += d[c];
        }
        if (!corner && !(sum <= m_MaxTotalCoverage)) continue;
        measured.push_back(GetAverageMeasuredLab(d));
        qvDeviceCoord rounded(d.GetNumChannels());
        // 0.5 becomes floor(128.0) / 255 = 0.50196. A near-solid such as 0.9999995 becomes exactly
        // 1, and 1e-6 becomes exactly 0, which the exact solid test further down depends on.
        for (uint32_t c = 0; c < d.GetNumChannels(); ++c) rounded[c] = std::floor(d[c] * 255.0 + 0.5) / 255.0;
        table.push_back(rounded);
    }

    AscfReportText out;
    out.Put("Results for Training Data Set\t\n");
    out.Text(titles);
    // The order of these titles must match the order in which the row loop prints its values,
    // including the optional profile block.
    out.Put("L*\ta*\tb*\tC*\tX\tY\tZ\tL* meas\ta* meas\tb* meas\tC* meas\tX meas\tY meas\tZ meas\tDelta E\t");
    if (!profileModel.IsEmpty()) {
        out.Put("L* Pred ICC\ta* Pred ICC\tb* Pred ICC\tC* Pred ICC\tX Pred ICC\tY Pred ICC\tZ Pred ICC\tDelta E ICC\t");
    }
    out.Put("\n");

    // Whole table, then the four channel groups; each with its solids.
    AscfResultsStats all, allSolids;
    std::array<AscfResultsStats, 4> groups, groupSolids;
    const auto distance = [](const qvLabTriple& a, const qvLabTriple& b) {
        return std::sqrt((a.L - b.L) * (a.L - b.L) + (a.a - b.a) * (a.a - b.a) + (a.b - b.b) * (a.b - b.b));
    };
    for (size_t i = 0; i < table.size(); ++i) {
        const qvDeviceCoord& d = table[i];
        qvLabTriple lab;
        qvXYZ xyz;
        evaluated->Evaluate(d, lab);
        evaluated->EvaluateXYZ(d, xyz);
        const qvLabTriple& meas = measured[i];
        const qvXYZ measXYZ = m_LabConvert.ConvertLabtoXYZ(meas);
        const double e = distance(meas, lab);
        qvLabTriple iccLab;
        qvXYZ iccXYZ;
        double eIcc = 0.0;
        if (!profileModel.IsEmpty()) {
            profileModel->EvaluateXYZ(d, iccXYZ);
            profileModel->Evaluate(d, iccLab);
            // This compares the profile's prediction with the model's prediction, not with the
            // measurement.
            eIcc = distance(iccLab, lab);
        }

        bool solid = true;
        std::array<bool, 8> ink{};
        for (uint32_t c = 0; c < d.GetNumChannels(); ++c) {
            // Solid means every channel is exactly 0 or 1, so bare paper and overprints of full
            // inks count as well as single inks.
            solid = solid && (d[c] <= 0.0 || d[c] >= 1.0);
            // Channels from index 7 upwards share the last flag, which keeps the index inside the
            // array.
            if (d[c] > 0.0) ink[std::min<uint32_t>(c, 7)] = true;
        }
        all.Add(e, eIcc);
        if (solid) allSolids.Add(e, eIcc);
        if (n >= 5) {
            // Group 0 takes patches with no ink beyond the first four channels; groups 1, 2 and 3
            // admit channel 4, 5 and 6 in turn. A patch inked in channels 0 and 5 falls in group 2
            // alone, while one using only the first four channels counts in all four groups.
            const bool member[4] = {!ink[4] && !ink[5] && !ink[6] && !ink[7], !ink[5] && !ink[6],
                                    !ink[4] && !ink[6], !ink[4] && !ink[5]};
            for (size_t g = 0; g < 4; ++g) {
                if (!member[g]) continue;
                groups[g].Add(e, eIcc);
                if (solid) groupSolids[g].Add(e, eIcc);
            }
        }

        // The Paper column of the table is a constant 1.
        out.Put("%f\t", 1.0);
        for (uint32_t c = 0; c < d.GetNumChannels(); ++c) out.Put("%f\t", d[c]);
        out.Put("%g\t%g\t%g\t%g\t%g\t%g\t%g\t", lab.L, lab.a, lab.b, std::sqrt(lab.a * lab.a + lab.b * lab.b), xyz.x,
                xyz.y, xyz.z);
        out.Put("%g\t%g\t%g\t%g\t%g\t%g\t%g\t", meas.L, meas.a, meas.b, std::sqrt(meas.a * meas.a + meas.b * meas.b),
                measXYZ.x, measXYZ.y, measXYZ.z);
        out.Put("%g\t", e);
        if (!profileModel.IsEmpty()) {
            out.Put("%g\t%g\t%g\t%g\t%g\t%g\t%g\t%g\t", iccLab.L, iccLab.a, iccLab.b,
                    std::sqrt(iccLab.a * iccLab.a + iccLab.b * iccLab.b), iccXYZ.x, iccXYZ.y, iccXYZ.z, eIcc);
        }
        out.Put("\n");
    }

    const bool icc = !profileModel.IsEmpty();
    out.Put("ave Delta E =\t%g\tmax Delta E =\t%g\tave Delta E Solids=\t%g\tmax Delta E Solids=\t%g\t", all.Average(),
            all.max, allSolids.Average(), allSolids.max);
    if (icc) out.Put("ave Delta E ICC=\t%g\tmax Delta E ICC=\t%g\t", all.AverageIcc(), all.maxIcc);
    out.Put("\n");
    if (n > 4) {
        out.Put("ave Delta E CMYK=\t%g\tmax Delta E CMYK =\t%g\tave Delta E CMYK Solids=\t%g\t"
                "max Delta E CMYK Solids=\t%g\t",
                groups[0].Average(), groups[0].max, groupSolids[0].Average(), groupSolids[0].max);
        if (icc) out.Put("ave Delta E CMYK ICC=\t%g\tmax Delta E CMYK ICC=\t%g\t", groups[0].AverageIcc(), groups[0].maxIcc);
        out.Put("\n");
    }
    for (uint32_t g = 1; g <= 3; ++g) {
        // Group g needs channel 3 + g to exist: with six channels, groups 1 and 2 are printed and
        // g = 3 ends the loop. Charts of up to four channels print none.
        if (n <= 3 + g) break;
        out.Put("ave Delta E CMYK%u =\t%g\tmax Delta E CMYK%u =\t%g\tave Delta E CMYK%u Solids=\t%g\t"
                "max Delta E CMYK%u Solids=\t%g\t",
                g, groups[g].Average(), g, groups[g].max, g, groupSolids[g].Average(), g, groupSolids[g].max);
        if (icc) {
            out.Put("ave Delta E CMYK%u ICC=\t%g\tmax Delta E CMYK%u ICC=\t%g\t", g, groups[g].AverageIcc(), g,
                    groups[g].maxIcc);
        }
        out.Put("\n");
    }
    const bool results = AscfReportPutText(reportName, out.Get());
    // The warning is only logged, after the report has been stored, and does not change the
    // result.
    if (all.max > 25.0) {
        AscfReportText warning;
        warning.Put("Large Maximum deltaE=%f - recommend sorting results by deltaE and check for bad measurment values",
                    all.max);
        qvLogger::Log(2, warning.Get());
    }
    return results && spectralWritten;
}

// The paper is the spectrum with all channels at 0, each solid the spectrum with one channel at 1,
// both converted to Lab. Solids are appended in channel order without clearing the vector, so a
// caller wanting index c to mean channel c passes it empty. False means at least one colour is not
// finite; the outputs are filled even then.
bool qvSpectralReflectanceModelBuilder::ComputePaperAndSolidLabs(const ModelPtr& model, qvLabTriple& paper,
                                                                 std::vector<qvLabTriple>& solids) {
    if (model.IsEmpty()) throw qvArgumentNullException("No spectral reflectance model", QV_HERE);
    const uint32_t n = model->GetNumChannels();
    qvDeviceCoord device(n);
    paper = m_SpectralConvert.SpectralToLab(model->ComputeSpectrum(device));
    bool finite = AscfReportFinite(paper);
    for (uint32_t c = 0; c < n; ++c) {
        for (uint32_t i = 0; i < n; ++i) device[i] = i == c ? 1.0 : 0.0;
        solids.push_back(m_SpectralConvert.SpectralToLab(model->ComputeSpectrum(device)));
        finite = finite && AscfReportFinite(solids.back());
    }
    return finite;
}
