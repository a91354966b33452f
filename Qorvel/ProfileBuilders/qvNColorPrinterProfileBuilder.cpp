#include "ProfileBuilders/qvNColorPrinterProfileBuilder.h"

#include <algorithm>
#include <cmath>

#include "ColorSpaces/qvDistanceMeasure.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ProfileBuilders/qvPrinterProfileBuildingFactory.h"
#include "Separators/qvNColorSeparator.h"
#include "Utilities/qvException.h"

namespace {

const bool qvNColorPrinterProfileBuilderRegistered = [] {
    qvRegisterPrinterProfileBuilder(qvPrinterBuilderKind::NColor, []() {
        return qvCountedPointer<qvDeviceProfileBuilder>(new qvNColorPrinterProfileBuilder());
    });
    return true;
}();

// Options this builder never passes on.
const char* const kNColorIgnoredOptions[] = {"YellowGreenBalance", "RedYellowBalance", "CyanMagentaBalance",
                                             "RestrictedGamutSurface", "BendPosition"};

// A channel that differs from a neighbour's by more than this marks a jump
// between kinds of separation.
constexpr double kNColorJump = 0.15;
// A separation reaches its colour within this distance (Lab).
constexpr double kNColorReached = 0.01;
// Layers of this L* and darker continue from the layer above, on whose inks
// a node's colour may be missed by up to kNColorShadowMiss (Lab) more than
// by the node's own separation.
constexpr double kNColorShadow = 30.0;
constexpr double kNColorShadowMiss = 0.25;
// A separation nearer to a mapped node's colour counts when it comes closer
// than the mapped colour by this much (Lab).
constexpr double kNColorCloser = 0.05;
// The weight of the summed squared differences from the neighbours' device
// values against the squared colour difference (Lab).
constexpr double kNColorSpreadWeight = 0.6;
constexpr int kNColorSweeps = 4;
// A node that moves by more than this in a channel has its neighbourhood
// revisited by the next sweep.
constexpr double kNColorMoved = 0.01;

}  // namespace

// The BToA grid clean-up stays off: it replaces every node at which one
// channel peaks by the mean of its neighbours, and with the extra inks
// switching on and off between neighbouring nodes that moves in-gamut
// colours by up to several dE00. Without it nothing else holds the ink
// limit between the nodes.
qvNColorPrinterProfileBuilder::qvNColorPrinterProfileBuilder() { m_LimitInkBetweenNodes = true; }

qvNColorPrinterProfileBuilder::~qvNColorPrinterProfileBuilder() = default;

void qvNColorPrinterProfileBuilder::SetForwardModel(const qvForwardModelPtr& model) {
    if (!model.IsEmpty()) {
        const uint32_t space = model->m_DeviceSpace.GetICCDeviceSpace();
        if (space != qvICCSignature("5CLR") && space != qvICCSignature("6CLR") && space != qvICCSignature("7CLR"))
            throw qvArgumentInvalidException("Forward model color space incompatible with N-color profile builder",
                                             QV_HERE);
    }
    qvPrinterProfileBuilder::SetForwardModel(model);
}

void qvNColorPrinterProfileBuilder::SetParameters(const qvDictionary& options) {
    qvDictionary copy(options);
    for (const char* key : kNColorIgnoredOptions) copy.RemoveItem(key);
    copy.RemoveItem("BuildSaturationA2B");
    copy.RemoveItem("BuildSaturationB2A");
    copy.AddSInt32("BuildSaturationA2B", 0);
    copy.AddSInt32("BuildSaturationB2A", 0);
    qvPrinterProfileBuilder::SetParameters(copy);
    double& tac = m_ColorantSelectionSettings.TAC;
    tac = std::clamp(tac, 0.5, 7.0);
}

void qvNColorPrinterProfileBuilder::SetCurves(const qvCurveList& curves) {
    qvProfileBuilder::SetCurves(curves);
    PrepareInkSpaceCurves(false);
}

void qvNColorPrinterProfileBuilder::Initialize(const qvProgressFunctionPtr& progress) {
    // A build that failed after the swap left the table model in place: the
    // caller's models come back before they are saved again.
    if (m_Building) {
        SetForwardModel(m_OriginalForwardModel);
        SetGamutDefinitionModel(m_OriginalSeparationModel);
    }
    m_OriginalForwardModel = m_ForwardModel;
    m_OriginalSeparationModel = m_SeparationModel;
    m_Building = true;
    if (m_ForwardModel.IsEmpty()) throw qvArgumentNullException("Forward model not specified", QV_HERE);
    if (dynamic_cast<const qvLutAtoBForwardModel*>(m_ForwardModel.Get()) == nullptr) {
        qvReportProgress(progress, 1.0);
        SetForwardModel(SampleAsTableModel(m_ForwardModel));
    }
    qvPrinterProfileBuilder::Initialize(progress);

    const uint32_t n = m_SeparationModel->GetNumChannels();
    std::vector<double> minimum(n, 0.0), maximum(n, 1.0);
    uint32_t black = 3;
    if (!m_SeparationModel->m_DeviceSpace.FindColorant(qvColorantBlack, black)) black = 3;
    if (black < n) maximum[black] = m_ColorantSelectionSettings.BlackMax;
    double& tac = m_ColorantSelectionSettings.TAC;
    tac = std::clamp(tac < 0.0 ? 0.0 : std::min(tac, static_cast<double>(n)), 0.5, 7.0);
    const qvCountedPointer<qvPolytopeBounds> bounds(new qvPolytopeBounds(minimum, maximum, n, tac));

    if (m_BuildPerceptualB2A || m_BuildColorimetricB2A || m_BuildSaturationB2A) {
        qvCountedPointer<qvNColorSeparator> separator(new qvNColorSeparator(m_ForwardModel->m_DeviceSpace));
        separator->settings = m_ColorantSelectionSettings;
        separator->Initialize(m_SeparationModel);
        m_Separator = qvCountedPointer<qvSeparator>(separator);
    }
    m_DeviceBounds = bounds;
    qvReportProgress(progress, 100.0);
}

void qvNColorPrinterProfileBuilder::Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) {
    qvPrinterProfileBuilder::Build(profile, progress);
    // The printer tables link the saturation signatures to the perceptual
    // tables; this profile has no saturation tables at all.
    profile->RemoveTag(qvICCSignature("A2B2"));
    profile->RemoveTag(qvICCSignature("B2A2"));
    qvDictionary build;
    m_ColorantSelectionSettings.Write(build);
    build.RemoveItem("RestrictedGamutSurface");
    build.RemoveItem("BendPosition");
    m_PerceptualSettings.Write(build);
    build.RemoveItem("YellowGreenBalance");
    build.RemoveItem("RedYellowBalance");
    build.RemoveItem("CyanMagentaBalance");
    m_GamutMappingSettings.Write(build);
    build.AddString("Version", "Auto 1.1.0.4561");
    SetDictionaryTag(profile, kBuildInfoTag, build);
    SetMachineInfoTag(profile);
}

void qvNColorPrinterProfileBuilder::RefineB2AGrid(const qvCountedPointer<qvSeparator>& separator, uint32_t G,
                                                  uint32_t nOut, const std::vector<qvLabTriple>& colours,
                                                  const std::vector<qvLabTriple>& targets,
                                                  const std::vector<bool>& mapped, std::vector<double>& grid) {
    auto* nColor = dynamic_cast<qvNColorSeparator*>(separator.Get());
    const uint64_t plane = uint64_t(G) * G, nodes = plane * G;
    if (nColor == nullptr || G < 3 || colours.size() != nodes || targets.size() != nodes || mapped.size() != nodes ||
        grid.size() != nodes * nOut)
        return;
    qvForwardModel& model = *nColor->forwardModel;
    const qvDistanceMeasure deltaE76;
    const uint32_t mid = (G - 1) / 2;
    // The stored values back as device values.
    const auto decode = [&](uint64_t e, qvDeviceCoord& d) {
        for (uint32_t c = 0; c < nOut; ++c) d[c] = std::clamp(grid[e * nOut + c], 0.0, 1.0);
    };
    const auto store = [&](uint64_t e, const qvDeviceCoord& d) { EncodeSeparatedNode(d, &grid[e * nOut], false); };
    qvLabTriple printed;
    const auto miss = [&](const qvDeviceCoord& d, const qvLabTriple& colour) {
        model.Evaluate(d, printed);
        return deltaE76.Distance(printed, colour);
    };
    // The up to six nodes beside a node along the grid's axes.
    const auto eachNeighbour = [G, plane](uint64_t e, auto&& take) {
        const uint64_t steps[3] = {plane, G, 1};
        const uint32_t at[3] = {uint32_t(e / plane), uint32_t((e / G) % G), uint32_t(e % G)};
        for (int axis = 0; axis < 3; ++axis) {
            if (at[axis] > 0) take(e - steps[axis]);
            if (at[axis] + 1 < G) take(e + steps[axis]);
        }
    };
    // The black and white nodes keep their own rules.
    const auto ownRule = [&](uint64_t e) {
        const uint64_t L = e / plane;
        return e % plane == uint64_t(mid) * G + mid && (L == 0 || L == G - 1);
    };
    // Separated nodes, and mapped ones next to a separated node: those
    // hold device values interpolated over the gamut's surface mesh, and
    // print the colours between them and the separated nodes. Mapped nodes
    // farther out print no colour of the gamut.
    const auto separated = [&](uint64_t f) { return !mapped[f] && !std::isnan(targets[f].L); };
    std::vector<bool> revisited(nodes, false);
    for (uint64_t e = 0; e < nodes; ++e) {
        if (separated(e)) {
            revisited[e] = true;
            continue;
        }
        if (!mapped[e]) continue;
        eachNeighbour(e, [&](uint64_t f) { revisited[e] = revisited[e] || separated(f); });
    }
    // What each node is to print: a mapped node the colorimetric pass moves
    // prints the colour it reached.
    std::vector<qvLabTriple> goal(targets);
    qvDeviceCoord own(nOut), trial(nOut), start(nOut);

    // Shadows, from the lighter layers down.
    for (uint64_t L = G - 1; L-- > 0;) {
        for (uint64_t e = L * plane; e < (L + 1) * plane; ++e) {
            const uint64_t above = e + plane;
            if (!(colours[e].L <= kNColorShadow) || !separated(e) || !revisited[above] || ownRule(e)) continue;
            decode(e, own);
            const double reach = std::max(kNColorReached, miss(own, goal[e])) + kNColorShadowMiss;
            decode(above, start);
            if (std::fabs(nColor->SeparateNear(start, goal[e], trial)) <= reach) store(e, trial);
        }
    }

    // Colorimetric tables: mapped nodes toward their own colours.
    if (m_TableIntent == 1 || m_TableIntent == 3) {
        std::vector<bool> moved(nodes, false);
        qvDeviceCoord chosen(nOut);
        for (uint64_t e = 0; e < nodes; ++e) {
            if (!mapped[e] || !revisited[e]) continue;
            double best = deltaE76.Distance(goal[e], colours[e]) - kNColorCloser;
            bool found = false;
            const auto attempt = [&](const qvDeviceCoord& from) {
                const double reached = std::fabs(nColor->SeparateNear(from, colours[e], trial));
                if (reached < best) {
                    best = reached;
                    chosen = trial;
                    found = true;
                }
            };
            decode(e, own);
            attempt(own);
            uint32_t count = 0;
            for (uint32_t c = 0; c < nOut; ++c) start[c] = 0.0;
            eachNeighbour(e, [&](uint64_t f) {
                if (!separated(f)) return;
                decode(f, trial);
                for (uint32_t c = 0; c < nOut; ++c) start[c] += trial[c];
                ++count;
            });
            if (count > 0) {
                for (uint32_t c = 0; c < nOut; ++c) start[c] /= double(count);
                attempt(start);
            }
            eachNeighbour(e, [&](uint64_t f) {
                if (!moved[f]) return;
                decode(f, start);
                attempt(start);
            });
            if (!found) continue;
            store(e, chosen);
            model.Evaluate(chosen, goal[e]);
            moved[e] = true;
        }
    }

    // Sweeps toward the neighbours' inks.
    std::vector<qvDeviceCoord> neighbours(7, qvDeviceCoord(nOut));
    const auto spread = [&](const qvDeviceCoord& x, size_t count, double& jump) {
        double sum = 0.0;
        jump = 0.0;
        for (size_t k = 0; k < count; ++k) {
            for (uint32_t c = 0; c < nOut; ++c) {
                const double d = x[c] - neighbours[k][c];
                sum += d * d;
                jump = std::max(jump, std::fabs(d));
            }
        }
        return sum;
    };
    std::vector<bool> visit(nodes, true), changed(nodes, false);
    for (int sweep = 0; sweep < kNColorSweeps; ++sweep) {
        for (uint64_t e = 0; e < nodes; ++e) {
            if (!visit[e] || !revisited[e] || ownRule(e)) continue;
            size_t count = 0;
            eachNeighbour(e, [&](uint64_t f) {
                if (revisited[f]) decode(f, neighbours[count++]);
            });
            if (count == 0) continue;
            decode(e, own);
            double jump = 0.0;
            const double ownSpread = spread(own, count, jump);
            if (!(jump > kNColorJump)) continue;
            // The neighbours' mean is a start too, between their kinds of
            // separation.
            for (uint32_t c = 0; c < nOut; ++c) {
                double sum = 0.0;
                for (size_t k = 0; k < count; ++k) sum += neighbours[k][c];
                neighbours[count][c] = sum / double(count);
            }
            const double ownMiss = miss(own, goal[e]);
            double best = ownMiss * ownMiss + kNColorSpreadWeight * ownSpread;
            start = own;
            for (size_t k = 0; k <= count; ++k) {
                // Neighbours on the node's own inks start where it is.
                double apart = 0.0;
                for (uint32_t c = 0; c < nOut && k < count; ++c)
                    apart = std::max(apart, std::fabs(neighbours[k][c] - start[c]));
                if (k < count && !(apart > kNColorJump)) continue;
                const double reached = std::fabs(nColor->SeparateNear(neighbours[k], goal[e], trial));
                double trialJump = 0.0;
                const double cost = reached * reached + kNColorSpreadWeight * spread(trial, count, trialJump);
                if (cost < best) {
                    best = cost;
                    own = trial;
                }
            }
            double moved = 0.0;
            for (uint32_t c = 0; c < nOut; ++c) moved = std::max(moved, std::fabs(own[c] - start[c]));
            if (moved > 0.0) store(e, own);
            // A node that hardly moved leaves its neighbours as they were.
            changed[e] = moved > kNColorMoved;
        }
        // The next sweep revisits the changed nodes' neighbourhoods.
        std::fill(visit.begin(), visit.end(), false);
        bool any = false;
        for (uint64_t e = 0; e < nodes; ++e) {
            if (!changed[e]) continue;
            any = true;
            visit[e] = true;
            eachNeighbour(e, [&](uint64_t f) { visit[f] = true; });
        }
        if (!any) break;
        std::fill(changed.begin(), changed.end(), false);
    }
}

void qvNColorPrinterProfileBuilder::Finish(const qvProgressFunctionPtr& progress) {
    FinishWithCallerModels(progress, m_OriginalForwardModel, m_OriginalSeparationModel);
    m_Building = false;
}
