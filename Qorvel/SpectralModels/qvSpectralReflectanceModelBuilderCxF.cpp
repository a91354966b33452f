// The spectral reflectance model builder's work on CxF data: reading one
// ink's measurements (an object collection of one colour, or a spot-ink
// characterisation of tints on the substrate and over black), refitting one
// channel of a model from them, putting the black under a refitted ink back
// as it was, and extending a model by the CxF ink.
//
// CxF patches carry five device values (cyan, magenta, yellow, black, ink);
// the fourth goes to model channel 3 and the fifth to the refitted channel.
// Files are untrusted: every list is checked for its length and its values
// for being finite before anything is built from it.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ChartReaders/qvCXFFile.h"
#include "SpectralModels/qvSpectralReflectanceModelBuilder.h"
#include "Utilities/qvException.h"
#include "Utilities/qvUtility.h"

namespace {

// A CxF patch has its own five-value layout, separate from the model's channels. The black index 3
// serves for both, whereas the ink index 4 has to be mapped to the channel being refitted.
constexpr uint32_t kCxFChannels = 5;
constexpr uint32_t kCxFBlack = 3;
constexpr uint32_t kCxFInk = 4;

const char* const kCxFNoPaper = "No paper measurement in data";
const char* const kCxFNoInk = "Missing ink measurement in data";

// Cyan, magenta and yellow stay at zero. The results are compared exactly with the patches of a
// file, so a patch with a trace of another ink matches neither paper, ink nor ink over black.
qvDeviceCoord CxFCoord(double black, double ink) {
    qvDeviceCoord d(kCxFChannels);
    d[kCxFBlack] = black;
    d[kCxFInk] = ink;
    return d;
}

qvDeviceCoord CxFUnit(uint32_t n, uint32_t channel) {
    qvDeviceCoord d(n);
    d[channel] = 1.0;
    return d;
}

// The spectra of the file when it has usable ones: status 0 with spectra,
// 1 without any, 2 when they are there but refused (grid, length, values).
int CxFSpectra(const CXFFile& file, std::vector<qvStdSpectrum>& spectra) {
    CXFValueList values;
    double start = 0.0;
    double step = 0.0;
    spectra.clear();
    const int32_t status = file.GetSpectrumValues(values, start, step);
    if (status == 1) return 1;
    // The grid must start at exactly 380 with a step of 10, because samples are taken over by
    // position and nothing is resampled.
    if (status != 0 || start != 380.0 || step != 10.0) return 2;
    for (const std::vector<double>& v : values) {
        // A refusal can leave the spectra read so far in the output, so the list may be used only
        // with status 0.
        if (v.size() != qvStdSpectrum::kNumSamples || !qvAllFinite(v)) return 2;
        spectra.emplace_back(v);
    }
    return 0;
}

// The Lab values of the file (the first three values of each); false when
// the file has none or an entry is short or not finite.
bool CxFLabs(const CXFFile& file, std::vector<qvLabTriple>& labs) {
    CXFValueList values;
    labs.clear();
    if (file.GetLabValues(values) != 0) return false;
    for (const std::vector<double>& v : values) {
        // The length is tested before the range of three is formed, which would otherwise run past
        // a short entry. Values after the third are ignored, finite or not.
        if (v.size() < 3 || !qvAllFinite(std::vector<double>(v.begin(), v.begin() + 3))) return false;
        qvLabTriple lab;
        lab.L = v[0];
        lab.a = v[1];
        lab.b = v[2];
        labs.push_back(lab);
    }
    return true;
}

// The spot-ink patches: five finite values each.
bool CxFSpotDevices(const CXFFile& file, CXFValueList& values) {
    if (file.GetSpotColorDeviceValues(values) != 0) return false;
    for (const std::vector<double>& v : values) {
        if (v.size() != kCxFChannels || !qvAllFinite(v)) return false;
    }
    return true;
}

// Moves a colour from one paper to another by scaling X, Y and Z separately. The divisor must have
// no zero component, so callers pass it through CxFPositive first.
qvXYZ CxFScale(const qvXYZ& xyz, const qvXYZ& to, const qvXYZ& from) {
    qvXYZ out;
    out.x = xyz.x * to.x / from.x;
    out.y = xyz.y * to.y / from.y;
    out.z = xyz.z * to.z / from.z;
    return out;
}

bool CxFPositive(const qvXYZ& xyz) {
    // One test of the sum is enough: the components are known to be positive here, so an infinity
    // cannot be cancelled by another term.
    return xyz.x > 0.0 && xyz.y > 0.0 && xyz.z > 0.0 && std::isfinite(xyz.x + xyz.y + xyz.z);
}

bool CxFPositive(const qvStdSpectrum& s) {
    for (uint32_t k = 0; k < qvStdSpectrum::kNumSamples; ++k) {
        // Written as a negated comparison so that NaN, which fails it, is refused along with zero
        // and negative samples.
        if (!(s[k] > 0.0) || !std::isfinite(s[k])) return false;
    }
    return true;
}

// The laydown position (1 to n) of a model channel (from 0).
uint32_t CxFPosition(const std::vector<uint32_t>& order, uint32_t channel) {
    // The search starts at entry 1 because entry 0 is not a position, so the list must not be
    // empty. In {0, 4, 1, 2, 3}, channel 0 is stored as 1 and has position 2.
    const auto it = std::find(order.begin() + 1, order.end(), channel + 1);
    if (it == order.end()) throw qvArgumentInvalidException("Invalid laydown order", QV_HERE);
    return static_cast<uint32_t>(it - order.begin());
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

bool qvSpectralReflectanceModelBuilder::ReadCxFObjectCollection(const CXFFile& file) {
    std::vector<std::string> names;
    file.GetObjectNames(names);
    if (names.size() != 1) return false;
    m_SpotColorName = names.front();
    std::vector<qvStdSpectrum> spectra;
    const int spectral = CxFSpectra(file, spectra);
    qvLabTriple lab;
    if (spectral == 0) {
        if (spectra.size() != 1) return false;
        qvSpectralConvert convert;
        lab = convert.SpectralToLab(spectra.front());
    } else if (spectral == 1) {
        std::vector<qvLabTriple> labs;
        if (!CxFLabs(file, labs) || labs.size() != 1) return false;
        lab = labs.front();
    } else {
        return false;
    }
    m_CxFDeviceCoords.push_back(CxFCoord(0.0, 1.0));
    m_CxFLabs.push_back(lab);
    qvLabTriple paper;
    // The collection brings no paper, so a neutral one of L 95 is added. Coordinates and Lab
    // values are pushed in pairs, which keeps the two lists parallel.
    paper.L = 95.0;
    paper.a = 0.0;
    paper.b = 0.0;
    m_CxFDeviceCoords.push_back(CxFCoord(0.0, 0.0));
    m_CxFLabs.push_back(paper);
    return true;
}

// Reads the patches as parallel lists: one Lab value per device value, and spectra either for
// every patch or not at all. The coordinates are appended, so the caller must have cleared them.
bool qvSpectralReflectanceModelBuilder::ReadCxFSpotInkCharacterisation(const CXFFile& file) {
    if (file.version != 1) return false;
    std::string name;
    if (file.GetSpotColorName(name) != 0) return false;
    m_SpotColorName = name;
    CXFValueList devices;
    if (!CxFSpotDevices(file, devices)) return false;
    std::vector<qvStdSpectrum> spectra;
    std::vector<qvLabTriple> labs;
    const int spectral = CxFSpectra(file, spectra);
    if (spectral == 2) return false;
    if (spectral == 0) {
        if (spectra.size() != devices.size()) return false;
        qvSpectralConvert convert;
        // Lab values are derived even when spectra exist, so the code that works on Lab finds an
        // entry for every patch.
        for (const qvStdSpectrum& s : spectra) labs.push_back(convert.SpectralToLab(s));
    } else if (!CxFLabs(file, labs) || labs.size() != devices.size()) {
        return false;
    }
    for (const std::vector<double>& v : devices) {
        qvDeviceCoord d(kCxFChannels);
        for (uint32_t k = 0; k < kCxFChannels; ++k) d[k] = v[k];
        m_CxFDeviceCoords.push_back(d);
    }
    m_CxFLabs = labs;
    m_CxFSpectra = spectra;
    return true;
}

// Replaces the stored measurements by those of the file and, unless the measured paper is to be
// kept, moves them onto the model's paper. Returns false when the file is refused; the lists may
// then still hold what was read.
bool qvSpectralReflectanceModelBuilder::LoadCxFMeasurements(const CXFFile& file, const ModelPtr& model,
                                                            bool keepMeasuredPaper) {
    m_CxFDeviceCoords.clear();
    m_CxFSpectra.clear();
    m_CxFLabs.clear();
    bool read = false;
    if (file.version == 1) {
        read = ReadCxFSpotInkCharacterisation(file);
    } else if (file.version == 0) {
        read = ReadCxFObjectCollection(file);
    }
    if (!read) return false;
    const qvDeviceCoord paper = CxFCoord(0.0, 0.0);
    const bool spectral = !m_CxFSpectra.empty();
    size_t papers = 0;
    qvLabTriple meanLab;
    meanLab.L = meanLab.a = meanLab.b = 0.0;
    qvStdSpectrum meanSpectrum;
    for (size_t i = 0; i < m_CxFDeviceCoords.size(); ++i) {
        // Exact comparison: only patches with all five values at zero count as paper. Several of
        // them are averaged.
        if (!(m_CxFDeviceCoords[i] == paper)) continue;
        ++papers;
        meanLab.L += m_CxFLabs[i].L;
        meanLab.a += m_CxFLabs[i].a;
        meanLab.b += m_CxFLabs[i].b;
        if (spectral) meanSpectrum = meanSpectrum + m_CxFSpectra[i];
    }
    // Without a paper patch there is no ratio to scale by, so the measurements are accepted as
    // they stand, just as when the measured paper is kept.
    if (papers == 0 || keepMeasuredPaper) return true;
    const double count = static_cast<double>(papers);
    meanLab.L /= count;
    meanLab.a /= count;
    meanLab.b /= count;
    meanSpectrum = meanSpectrum / count;
    const qvStdSpectrum modelPaper = model->ComputeSpectrum(qvDeviceCoord(model->GetNumChannels()));
    qvSpectralConvert convert;
    const qvXYZ modelXYZ = convert.SpectralToXYZ(modelPaper);
    const qvXYZ measuredXYZ = m_LabConvert.LabtoXYZ(meanLab);
    // A paper that reflects nothing somewhere cannot carry the measurements
    // onto another paper: the file is refused.
    if (!CxFPositive(measuredXYZ) || !CxFPositive(modelXYZ)) return false;
    if (spectral && !CxFPositive(meanSpectrum)) return false;
    // Ratio per wavelength from the measured paper to the model's. Where the model paper reflects
    // 0.9 and the measured one 0.75 the factor is 1.2, and a patch of 0.5 becomes 0.6.
    const qvStdSpectrum factor = spectral ? modelPaper / meanSpectrum : qvStdSpectrum(1.0);
    for (size_t i = 0; i < m_CxFDeviceCoords.size(); ++i) {
        // Lab values are scaled in XYZ, as ratios of light make sense there but not in Lab. They
        // are scaled separately from the spectra, so after this the two agree only approximately.
        m_CxFLabs[i] = m_LabConvert.XYZtoLab(CxFScale(m_LabConvert.LabtoXYZ(m_CxFLabs[i]), modelXYZ, measuredXYZ));
        if (spectral) m_CxFSpectra[i] = m_CxFSpectra[i] * factor;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Refit of one channel

qvSpectralReflectanceModelBuilder::ModelPtr qvSpectralReflectanceModelBuilder::UpdateFromCxF(
    const ModelPtr& model, const CXFFile& file, uint32_t channel, bool keepMeasuredPaper) {
    if (model.IsEmpty()) throw qvArgumentNullException("No model to refit", QV_HERE);
    const uint32_t n = model->GetNumChannels();
    if (n <= kCxFBlack || channel >= n) throw qvArgumentOutOfRangeException("Invalid channel", QV_HERE);
    ReportProgress(0.0);
    m_KeepMeasuredPaper = keepMeasuredPaper;
    m_Model = model->Clone();
    m_CorrectionGrid = MakeCorrectionGrid(n);
    // A second clone that the refit does not touch. RestoreBlackBackground takes the original
    // black and its trap curve from it, so that method needs this one to have run on the same
    // builder.
    m_RefitModel = model->Clone();
    if (m_Model->GetOriginalSpectralReflectanceModel().IsEmpty()) m_Model->SetOriginalSpectralReflectanceModel(ModelPtr());
    m_CxFDeviceCoords.clear();
    m_CxFSpectra.clear();
    m_CxFLabs.clear();
    // LoadCxFMeasurements clears the lists but not the name, so a name from an earlier file is
    // dropped here.
    m_SpotColorName.clear();
    if (!LoadCxFMeasurements(file, m_Model, keepMeasuredPaper)) return ModelPtr();
    // An ink without a name leaves the channel's colorant name as it was.
    if (!m_SpotColorName.empty()) {
        qvDeviceSpace space = m_Model->GetDeviceSpace();
        space.SetColorant(channel, space.GetColorant(channel), m_SpotColorName);
        m_Model->SetDeviceSpace(space);
    }

    const qvDeviceCoord paper = CxFCoord(0.0, 0.0);
    const qvDeviceCoord ink = CxFCoord(0.0, 1.0);
    const qvDeviceCoord overBlack = CxFCoord(1.0, 1.0);
    size_t paperAt = m_CxFDeviceCoords.size();
    size_t inkAt = paperAt;
    bool black = false;
    for (size_t i = 0; i < m_CxFDeviceCoords.size(); ++i) {
        // With repeated patches the last one wins. Unlike the paper average in
        // LoadCxFMeasurements, one patch is used here.
        if (m_CxFDeviceCoords[i] == paper) paperAt = i;
        if (m_CxFDeviceCoords[i] == ink) inkAt = i;
        // Only a spot-ink characterisation can set this, since an object collection yields just
        // the ink and the paper. BuildChartFromCxF depends on that, because it reads spot-ink
        // device values and throws when there are none.
        black = black || m_CxFDeviceCoords[i] == overBlack;
    }
    if (inkAt == m_CxFDeviceCoords.size()) throw qvArgumentInvalidException(kCxFNoInk, QV_HERE);
    // A paper that reflects nothing somewhere carries no ink onto another.
    const qvStdSpectrum modelPaper = model->ComputeSpectrum(qvDeviceCoord(n));
    if (m_CxFSpectra.empty()) {
        const qvLabTriple paperLab =
            paperAt < m_CxFLabs.size() ? m_CxFLabs[paperAt] : m_SpectralConvert.SpectralToLab(modelPaper);
        if (!CxFPositive(m_LabConvert.LabtoXYZ(paperLab))) throw qvArgumentInvalidException(kCxFNoPaper, QV_HERE);
        SetSolidFromLab(channel, paperLab, m_CxFLabs[inkAt]);
    } else {
        // A file without a paper patch falls back on the model's paper, so the ink is then taken
        // as measured on that paper.
        const qvStdSpectrum& paperSpectrum = paperAt < m_CxFSpectra.size() ? m_CxFSpectra[paperAt] : modelPaper;
        if (!CxFPositive(paperSpectrum)) throw qvArgumentInvalidException(kCxFNoPaper, QV_HERE);
        SetSolidFromSpectra(channel, paperSpectrum, m_CxFSpectra[inkAt]);
    }
    if (black) {
        const qvCountedPointer<qvChartData> chart = BuildChartFromCxF(file, channel);
        m_Chart = *chart;
        // Emptied first, because FitOverprintOnBlack decides between spectra and Lab by whether
        // this chart holds spectra. Those of an earlier file would otherwise decide for a file
        // with Lab values only. The assignment to m_Chart above copies just the base part, so the
        // spectra have to be fetched through the cast.
        m_SpectralChart = qvSpectralChartData(3);
        const auto* spectral = dynamic_cast<const qvSpectralChartData*>(chart.Get());
        if (spectral != nullptr) m_SpectralChart = *spectral;
        m_SelectedChannels.assign(m_Chart.GetDeviceSpace().GetNumChannels(), true);
        FitOverprintOnBlack(channel);
    }
    return m_Model;
}

// Reads the file again and does not use the stored lists, since those may already be scaled to the
// model's paper and would be scaled twice. Errors that the loaders report as false are exceptions
// here. The result is a spectral chart when the file has usable spectra, otherwise a Lab chart.
qvCountedPointer<qvChartData> qvSpectralReflectanceModelBuilder::BuildChartFromCxF(const CXFFile& file,
                                                                                  uint32_t channel) {
    const uint32_t n = m_Model->GetNumChannels();
    if (n <= kCxFBlack || channel >= n) throw qvArgumentOutOfRangeException("Invalid channel", QV_HERE);
    CXFValueList devices;
    if (!CxFSpotDevices(file, devices)) throw qvFileFormatException("", QV_HERE);
    std::vector<qvStdSpectrum> spectra;
    std::vector<qvLabTriple> labs;
    const int status = CxFSpectra(file, spectra);
    const bool spectral = status == 0;
    // The order of the tests matters: refused spectra throw at once, and Lab values are read only
    // when the file has no spectra.
    if (!spectral && (status == 2 || !CxFLabs(file, labs))) throw qvFileFormatException("", QV_HERE);
    if ((spectral ? spectra.size() : labs.size()) != devices.size()) throw qvFileFormatException("", QV_HERE);

    const qvStdSpectrum modelPaper = m_Model->ComputeSpectrum(qvDeviceCoord(n));
    qvSpectralConvert convert;
    const qvXYZ modelXYZ = convert.SpectralToXYZ(modelPaper);
    qvXYZ paperXYZ;
    paperXYZ.x = paperXYZ.y = paperXYZ.z = 0.0;
    qvStdSpectrum paperSpectrum;
    size_t papers = 0;
    for (size_t i = 0; i < devices.size(); ++i) {
        if (std::any_of(devices[i].begin(), devices[i].end(), [](double v) { return v != 0.0; })) continue;
        ++papers;
        if (spectral) {
            paperSpectrum = paperSpectrum + spectra[i];
        } else {
            // Paper patches are summed in XYZ and averaged there, whereas LoadCxFMeasurements
            // averages their Lab values. With differing paper patches the two means are not quite
            // the same.
            const qvXYZ xyz = m_LabConvert.LabtoXYZ(labs[i]);
            paperXYZ.x += xyz.x;
            paperXYZ.y += xyz.y;
            paperXYZ.z += xyz.z;
        }
    }
    // Without a paper patch the measurements stay as they are; so does a
    // paper that reflects nothing somewhere.
    bool move = !m_KeepMeasuredPaper && papers > 0;
    if (move) {
        const double count = static_cast<double>(papers);
        paperSpectrum = paperSpectrum / count;
        paperXYZ.x /= count;
        paperXYZ.y /= count;
        paperXYZ.z /= count;
        // Only the kind of data in use is tested. For spectra the measured paper is the sole
        // divisor; for Lab values the model's XYZ must be usable too, or the patches would
        // collapse to zero.
        move = spectral ? CxFPositive(paperSpectrum) : CxFPositive(paperXYZ) && CxFPositive(modelXYZ);
    }
    const qvStdSpectrum factor = move && spectral ? modelPaper / paperSpectrum : qvStdSpectrum(1.0);
    std::vector<qvDeviceCoord> coords;
    std::vector<qvStdSpectrum> keptSpectra;
    std::vector<qvLabTriple> keptLabs;
    for (size_t i = 0; i < devices.size(); ++i) {
        const std::vector<double>& v = devices[i];
        // Drops any patch with a value strictly between 0 and 1, so only paper, solids and
        // overprints of solids enter the chart.
        if (std::any_of(v.begin(), v.end(), [](double x) { return x > 0.0 && x < 1.0; })) continue;
        qvDeviceCoord d(n);
        d[kCxFBlack] = v[kCxFBlack];
        // For channel 5 of a six-channel model, the patch (0, 0, 0, 1, 1) becomes (0, 0, 0, 1, 0,
        // 1).
        d[channel] = v[kCxFInk];
        coords.push_back(d);
        if (spectral) {
            keptSpectra.push_back(spectra[i] * factor);
        } else if (move) {
            keptLabs.push_back(m_LabConvert.XYZtoLab(CxFScale(m_LabConvert.LabtoXYZ(labs[i]), modelXYZ, paperXYZ)));
        } else {
            keptLabs.push_back(labs[i]);
        }
    }
    const qvDeviceSpace space = m_Model->GetDeviceSpace();
    if (spectral) {
        qvCountedPointer<qvSpectralChartData> chart(new qvSpectralChartData(3));
        if (!chart->SetSpectralData(space, coords, keptSpectra)) throw qvFileFormatException("", QV_HERE);
        return qvCountedPointer<qvChartData>(chart);
    }
    qvCountedPointer<qvChartData> chart(new qvChartData());
    if (!chart->SetLabData(space, coords, keptLabs)) throw qvFileFormatException("", QV_HERE);
    return chart;
}

// Prepares the working model for an opacity fit and runs it: the ink is placed above its base, the
// base takes the measured black as its solid, and the base's trap is set to 1. It works on m_Model
// and on the charts that UpdateFromCxF stores just before the call.
void qvSpectralReflectanceModelBuilder::FitOverprintOnBlack(uint32_t channel) {
    const uint32_t n = m_Model->GetNumChannels();
    if (n <= kCxFBlack || channel >= n) throw qvArgumentOutOfRangeException("Invalid channel", QV_HERE);
    const uint32_t base = channel == kCxFBlack ? 2 : kCxFBlack;
    std::vector<uint32_t> order = m_Model->GetLaydownIndexToDevCoordIndex();
    const uint32_t inkPosition = CxFPosition(order, channel);
    const uint32_t basePosition = CxFPosition(order, base);
    // The ink goes over its base: laid down first, they change places, and
    // the ink's opacity is fitted at its new position.
    uint32_t fitted = inkPosition;
    if (inkPosition < basePosition) {
        // With the ink at position 1 and black at 4, the two trade places and the ink is fitted at
        // 4. Inks between them keep their positions.
        std::swap(order[inkPosition], order[basePosition]);
        m_Model->SetLaydownIndexToDevCoordIndex(order);
        fitted = basePosition;
    }
    // The mask is ordered by laydown position, not by channel, and false marks what may change.
    // Position 4 is therefore entry 3.
    std::vector<bool> opacityMask(n, true);
    opacityMask[fitted - 1] = false;

    // The base's solid from the chart's black over its paper; the model's
    // paper stands in for a missing paper, and without a black solid the
    // base keeps its own.
    const qvDeviceCoord paper(n);
    const qvDeviceCoord blackSolid = CxFUnit(n, kCxFBlack);
    const qvStdSpectrum modelPaper = m_Model->ComputeSpectrum(paper);
    const std::vector<qvDeviceCoord>& coords = m_SpectralChart.GetDeviceCoords();
    const bool spectral = !m_SpectralChart.GetSpectra().empty();
    if (spectral) {
        const bool hasPaper = std::find(coords.begin(), coords.end(), paper) != coords.end();
        // FindPatchSpectrum is called only for a patch already found among the coordinates, for
        // the paper here and for the black solid below.
        const qvStdSpectrum measuredPaper = hasPaper ? FindPatchSpectrum(paper) : modelPaper;
        if (std::find(coords.begin(), coords.end(), blackSolid) != coords.end()) {
            // A measured paper with a zero or non-finite sample is replaced by the model's,
            // because the solid is set relative to its paper.
            SetSolidFromSpectra(base, CxFPositive(measuredPaper) ? measuredPaper : modelPaper,
                                FindPatchSpectrum(blackSolid));
        }
    } else {
        qvLabTriple paperLab;
        qvLabTriple blackLab;
        // The lookup runs first, so paperLab is examined only once it has been filled. A failure
        // of either test leads to the model's paper.
        if (!FindPatchLab(paper, paperLab) || !CxFPositive(m_LabConvert.LabtoXYZ(paperLab))) {
            paperLab = m_SpectralConvert.SpectralToLab(modelPaper);
        }
        if (FindPatchLab(blackSolid, blackLab)) SetSolidFromLab(base, paperLab, blackLab);
    }
    qv1DHermiteInterpolator trap = m_Model->GetTrapCurve(base + 1);
    // Knot positions stay and the values become 1, so the base's own trap has no part in the
    // fitted opacity. RestoreBlackBackground later puts the input's curve back.
    trap.SetKnots(trap.GetXArray(), std::vector<double>(trap.GetNumKnots(), 1.0));
    trap.SetNoOvershoot(true);
    m_Model->SetTrapCurve(base + 1, trap);
    m_FitColorimetric = true;
    m_FitLightnessOnly = false;
    // The fit uses spectra only when the chart has them; a file with Lab values alone is fitted by
    // colour.
    m_FitSpectral = spectral;
    FitParameters(std::vector<bool>(), opacityMask, std::vector<bool>());
}

// ---------------------------------------------------------------------------
// Models derived from CxF data

qvSpectralReflectanceModelBuilder::ModelPtr qvSpectralReflectanceModelBuilder::RestoreBlackBackground(
    const ModelPtr& model, uint32_t separation, bool keepMeasuredPaper) {
    const uint32_t base = separation == kCxFBlack ? 2 : kCxFBlack;
    ReportProgress(0.0);
    m_KeepMeasuredPaper = keepMeasuredPaper;
    m_Model = model->Clone();
    const uint32_t n = m_Model->GetNumChannels();
    m_CorrectionGrid = MakeCorrectionGrid(n);
    if (m_Model->GetOriginalSpectralReflectanceModel().IsEmpty() || m_RefitModel.IsEmpty()) return ModelPtr();
    const qvDeviceCoord paper = CxFCoord(0.0, 0.0);
    const qvDeviceCoord overBlack = CxFCoord(1.0, 1.0);
    const bool spectral = !m_CxFSpectra.empty();
    bool found = false;
    bool measured = false;
    qvStdSpectrum measuredPaper;
    for (size_t i = 0; i < m_CxFDeviceCoords.size(); ++i) {
        // Spectra may be absent, in which case no measured paper is recorded. With several paper
        // patches the last one is taken.
        if (spectral && i < m_CxFSpectra.size() && m_CxFDeviceCoords[i] == paper) {
            measuredPaper = m_CxFSpectra[i];
            measured = true;
        }
        found = found || m_CxFDeviceCoords[i] == overBlack;
    }
    // Without a patch of ink over black the refit did not touch the base, so the clone goes back
    // as it is.
    if (!found) return m_Model;
    const ModelPtr& input = m_RefitModel;
    const uint32_t m = input->GetNumChannels();
    // The input model and the working model can differ in channel count, so the separation is
    // checked against both before either is indexed.
    if (base >= m || separation >= m || separation >= n) {
        throw qvArgumentOutOfRangeException("Invalid channel", QV_HERE);
    }
    const qvStdSpectrum inputPaper = input->ComputeSpectrum(qvDeviceCoord(m));
    // The input's paper is a divisor when the black is moved to another paper below.
    if (!CxFPositive(inputPaper)) throw qvArgumentInvalidException(kCxFNoPaper, QV_HERE);
    qvStdSpectrum usePaper = inputPaper;
    qvStdSpectrum useSolid = input->ComputeSpectrum(CxFUnit(m, base));
    if (keepMeasuredPaper) {
        // Without a measured paper spectrum the working model's paper, which
        // the refit kept or took from the measurements, stands in.
        usePaper = measured ? measuredPaper : m_Model->ComputeSpectrum(qvDeviceCoord(n));
        // Keeps the black's reflectance relative to its paper. A solid of 0.02 on a paper of 0.8
        // becomes 0.0225 on a paper of 0.9.
        useSolid = useSolid * usePaper / inputPaper;
    }
    SetSolidFromSpectra(base, usePaper, useSolid);
    qv1DHermiteInterpolator trap = input->GetTrapCurve(base + 1);
    trap.SetNoOvershoot(true);
    m_Model->SetTrapCurve(base + 1, trap);
    // The base goes under the separation. The positions are the working
    // model's own: the refit may have changed them from the input's.
    std::vector<uint32_t> order = m_Model->GetLaydownIndexToDevCoordIndex();
    const uint32_t a = CxFPosition(order, base);
    const uint32_t b = CxFPosition(order, separation);
    // A higher position is laid down later, so here the base lies over the separation and the two
    // are exchanged. If the base is already underneath, the order stays.
    if (a > b) {
        std::swap(order[a], order[b]);
        m_Model->SetLaydownIndexToDevCoordIndex(order);
    }
    // The separation's opacity was fitted over a base of trap 1 and of the
    // measured black; over the base as it now stands its layer is fitted
    // again, opacity and trap (the trap of an ink over the base multiplies
    // with the base's own, which the base kept from the input), so that the
    // tints over black stay met. The other layers stay as they are.
    if (m_Chart.GetDeviceSpace().GetNumChannels() == n && !m_Chart.GetDeviceCoords().empty()) {
        std::vector<bool> opacityMask(n, true), trapMask(n, true);
        // The position is looked up again, since the exchange above may have moved the separation.
        const uint32_t at = CxFPosition(m_Model->GetLaydownIndexToDevCoordIndex(), separation);
        opacityMask.at(at - 1) = false;
        trapMask.at(at - 1) = false;
        m_SelectedChannels.assign(n, true);
        FitParameters(std::vector<bool>(), opacityMask, trapMask);
    }
    return m_Model;
}

qvSpectralReflectanceModelBuilder::ModelPtr qvSpectralReflectanceModelBuilder::AddChannelFromCxF(
    const ModelPtr& model, const CXFFile& file, bool keepMeasuredPaper) {
    if (model.IsEmpty()) throw qvArgumentNullException("No model to extend", QV_HERE);
    const uint32_t n = model->GetNumChannels();
    if (n >= qvSpectralReflectanceModel::kMaxChannels) {
        throw qvArgumentOutOfRangeException("The model holds as many channels as it can", QV_HERE);
    }
    ReportProgress(0.0);
    m_KeepMeasuredPaper = keepMeasuredPaper;
    m_CxFDeviceCoords.clear();
    m_CxFLabs.clear();
    m_CxFSpectra.clear();
    m_SpotColorName.clear();
    // The loader takes a non-const model, so it receives a clone, which it uses for its paper
    // only.
    if (!LoadCxFMeasurements(file, model->Clone(), keepMeasuredPaper)) return ModelPtr();

    const qvDeviceSpace given = model->GetDeviceSpace();
    qvDeviceSpace space(n + 1);
    for (uint32_t c = 0; c < n; ++c) space.SetColorant(c, given.GetColorant(c), given.GetColorantName(c));
    // The colorant set at index n keeps its kind and takes only the name from the file.
    if (!m_SpotColorName.empty()) space.SetColorant(n, space.GetColorant(n), m_SpotColorName);

    const qvStdSpectrum modelPaper = model->ComputeSpectrum(qvDeviceCoord(n));
    std::vector<qvStdSpectrum> solids(n);
    for (uint32_t c = 0; c < n; ++c) solids[c] = model->ComputeSpectrum(CxFUnit(n, c));
    const qvDeviceCoord paper = CxFCoord(0.0, 0.0);
    const qvDeviceCoord ink = CxFCoord(0.0, 1.0);
    size_t paperAt = m_CxFDeviceCoords.size();
    size_t inkAt = paperAt;
    for (size_t i = 0; i < m_CxFDeviceCoords.size(); ++i) {
        if (m_CxFDeviceCoords[i] == paper) {
            paperAt = i;
        } else if (m_CxFDeviceCoords[i] == ink) {
            inkAt = i;
        }
    }
    // Unlike UpdateFromCxF, the model's paper is no substitute here. Object collections pass,
    // because their reader adds a paper itself.
    if (paperAt == m_CxFDeviceCoords.size()) throw qvArgumentInvalidException(kCxFNoPaper, QV_HERE);
    if (inkAt == m_CxFDeviceCoords.size()) throw qvArgumentInvalidException(kCxFNoInk, QV_HERE);
    qvStdSpectrum measuredPaper;
    qvStdSpectrum measuredInk;
    if (!m_CxFSpectra.empty()) {
        measuredPaper = m_CxFSpectra.at(paperAt);
        measuredInk = m_CxFSpectra.at(inkAt);
    } else {
        // With Lab values only, the paper and the ink are both estimated, so the ratio between
        // them comes from the same method.
        measuredPaper = EstimateSpectrumFromLab(m_CxFLabs.at(paperAt));
        measuredInk = EstimateSpectrumFromLab(m_CxFLabs.at(inkAt));
    }
    // Which of the two papers is the divisor depends on keepMeasuredPaper, so both are tested.
    if (!CxFPositive(measuredPaper) || !CxFPositive(modelPaper)) {
        throw qvArgumentInvalidException(kCxFNoPaper, QV_HERE);
    }
    ReportProgress(0.0);
    qvStdSpectrum newPaper = modelPaper;
    if (keepMeasuredPaper) {
        newPaper = measuredPaper;
        // Keeping the measured paper means moving the existing solids onto it: 0.4 on a paper of
        // 0.8 becomes 0.45 on a paper of 0.9. The new ink was measured on that paper and is added
        // unchanged.
        for (qvStdSpectrum& s : solids) s = s * measuredPaper / modelPaper;
        solids.push_back(measuredInk);
    } else {
        // The loader has already moved the measurements, so with one paper patch and spectra this
        // ratio is close to 1. With several differing patches it removes what is left between the
        // last patch and the average. Adding the ink at the end gives it index n, as in the device
        // space.
        solids.push_back(measuredInk * modelPaper / measuredPaper);
    }
    MakeWorkingModel(space);
    m_Model->SetPrimarySpectra(newPaper, solids);
    m_Model->ResetAdjustments();
    const ModelPtr original = TakeOriginalModel(model, m_Model);

    // The original's ink-film-thickness corrections, each at the overprint
    // of the same inks in the larger model.
    const uint32_t m = original->GetNumChannels();
    // Node lists of the original are copied into a buffer of n + 1 entries, so an original with
    // more channels than the new model is skipped.
    if (m <= n + 1) {
        qvGridIndices originalGrid = MakeCorrectionGrid(m);
        std::vector<uint32_t> nodes(n + 1, 0);
        const uint64_t elements = originalGrid.GetNumElements();
        for (uint64_t e = 0; e < elements; ++e) {
            const std::vector<uint32_t>& own = originalGrid.GetNodeIndices(e);
            std::fill(nodes.begin(), nodes.end(), 0);
            // Channels that the original does not have keep node 0. With four channels extended to
            // five, the overprint (1, 0, 0, 1) becomes (1, 0, 0, 1, 0), and its element number is
            // looked up in the larger grid because the numbering need not agree.
            std::copy(own.begin(), own.end(), nodes.begin());
            const uint32_t target = static_cast<uint32_t>(m_CorrectionGrid.GetElementIndex(nodes));
            for (uint32_t c = 0; c < m; ++c) {
                m_Model->SetInkFilmThicknessCorrCurve(
                    c, target, original->GetInkFilmThicknessCorrCurve(c, static_cast<uint32_t>(e)));
            }
        }
    }
    return m_Model;
}
