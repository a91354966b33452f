/*
 * Builds transfer curves that make a destination process reproduce the colours of a source
 * process. The entry reads and checks the options, samples both models into table models, chooses
 * knots and patches, fits a per-channel correction, and turns it into curves, optionally composed
 * with existing ones. Curve type 2 leaves early for the neutral grey routine. The steps hand
 * results on through members: the patches and start values need the calibration models, and the
 * start values for type 0 need the knots too. This state belongs to one run, so one object cannot
 * serve two calls at once.
 */
#include "Calibration/qvColorimetricCurveCalibration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "Calibration/qvCalibrationAlgorithm.h"
#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "Connectors/qvCompositeConnector.h"
#include "Connectors/qvVisualCorrectionConnector.h"
#include "CoordinateTransforms/qv1DBezierTransformation.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ForwardModels/qvContinuousForwardModel.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "GamutGeometry/qvPolytope.h"
#include "GamutMapping/qvGamutMappingBuilder.h"
#include "GamutMapping/qvVisualCorrection.h"
#include "ProfileBuilders/qvDeviceProfileBuilder.h"
#include "Separators/qvSearchBasedSeparator.h"
#include "Utilities/qvException.h"
#include "Utilities/qvFormatString.h"
#include "Utilities/qvLogger.h"

namespace {

[[noreturn]] void CalibRefuse(const std::string& message) {
    throw qvArgumentInvalidException(message, QV_HERE);
}

// The order of the colorants matters as much as their presence: later steps address channels 0 to
// 2 as cyan, magenta and yellow, and hold channel 3 at zero while they search for a separation.
bool CalibIsCMYK(const qvForwardModel& model) {
    const qvDeviceSpace& space = model.m_DeviceSpace;
    if (space.GetNumChannels() != 4) return false;
    return space.GetColorant(0) == qvColorantCyan && space.GetColorant(1) == qvColorantMagenta &&
           space.GetColorant(2) == qvColorantYellow && space.GetColorant(3) == qvColorantBlack;
}

}  // namespace

qvColorimetricCurveCalibration::qvColorimetricCurveCalibration() = default;

// The transformation is a raw owned pointer. A run that fails after creating it leaves it here, to
// be freed by the next run or by this destructor.
qvColorimetricCurveCalibration::~qvColorimetricCurveCalibration() { delete correctionTransformation; }

// ---------------------------------------------------------------------------
// Trace file.

void qvColorimetricCurveCalibration::Trace(const std::string& text, bool restart) const {
    // Tracing is best effort: a failure below returns quietly, so it cannot stop a calibration.
    if (verbose <= 0 || traceFilePath.empty() || text.empty()) return;
    // A symbolic link as the last path component makes the open fail, and a newly created file
    // gets owner access only.
    const int fd = ::open(traceFilePath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st;
    // Checked on the open descriptor, so the test and the writes concern the same file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    // A restart empties the file only once it has outgrown the limit; below that, new text follows
    // the old. In append mode the first write after the truncation lands at offset 0.
    if (restart && st.st_size > kTraceRestartSize) {
        if (::ftruncate(fd, 0) != 0) {
            ::close(fd);
            return;
        }
    }
    size_t done = 0;
    while (done < text.size()) {
        // One write may take only part of the text, so the loop goes on from the bytes already
        // written. An error ends it and leaves the text cut short.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

// A model that gives no colour, or one that is not a number, on its paper,
// its single-channel ramps or its greys is refused before any work: sampled
// into a calibration table such colours would pass for real ones.
void qvColorimetricCurveCalibration::CheckModelColours(const qvCountedPointer<qvForwardModel>& model,
                                                       const char* which) {
    // The probing runs on a clone, so it leaves the caller's model object alone.
    const qvCountedPointer<qvForwardModel> copy = model->Clone();
    const uint32_t n = copy->GetNumChannels();
    qvDeviceCoord d(n);
    qvLabTriple lab;
    const auto check = [&] {
        if (!copy->Evaluate(d, lab) || !std::isfinite(lab.L) || !std::isfinite(lab.a) || !std::isfinite(lab.b)) {
            throw qvInvalidOperationException(qvFormatString("The %s model gives no colour for some tints", which),
                                              QV_HERE);
        }
    };
    // The first probe is the bare paper. Ten levels of n single ramps and one grey follow, so a
    // four-channel model is probed 1 + 10 * 5 = 51 times.
    check();
    for (int step = 1; step <= 10; ++step) {
        const double v = step / 10.0;
        for (uint32_t c = 0; c < n; ++c) {
            d = qvDeviceCoord(n);
            d[c] = v;
            check();
        }
        d = qvDeviceCoord(n);
        // The grey uses equal amounts of the first three channels at most; in a four-channel model
        // black stays at zero.
        for (uint32_t c = 0; c < n && c < 3; ++c) d[c] = v;
        check();
    }
}

// ---------------------------------------------------------------------------
// Preparation.

qvCountedPointer<qvForwardModel> qvColorimetricCurveCalibration::MakeCalibrationModel(
    const qvCountedPointer<qvForwardModel>& model, int32_t intent,
    const qvCountedPointer<qvProgressFunction>& progress) {
    if (model.IsEmpty()) throw qvArgumentNullException("Calibration model not specified", QV_HERE);
    const uint32_t n = model->GetNumChannels();
    const qvCountedPointer<qvPolytopeBounds> bounds(
        new qvPolytopeBounds(std::vector<double>(n, 0.0), std::vector<double>(n, 1.0), n, 4.0));
    qvCountedPointer<qvCompositeConnector> composite(new qvCompositeConnector());
    // The white conversion is appended first, for both intents; the perceptual links come after it
    // and so belong to colours already relative to the media white.
    composite->AppendChild(qvCountedPointer<qvConnector>(new qvAbsoluteToRelativeConnector(
        model->m_ConvertXYZLab.GetReferenceWhite(), model->m_MediaWhite)));
    if (intent == 0) {
        qvGamutMappingBuilder builder;
        // The builder and both correction connectors share this one object, so the mapping and the
        // steps around it use the same correction.
        const qvVisualCorrectionPtr correction(new qvVisualCorrection());
        builder.visualCorrection = correction;
        builder.ClearMappings();
        builder.perceptualSettings = perceptualSettings;
        builder.SetGamutDefinition(model, bounds);
        composite->AppendChild(qvCountedPointer<qvConnector>(new qvVisualCorrectionConnector(correction, 0)));
        // The inverse mapping has to stay between the two correction connectors, which differ only
        // in their last argument, 0 before it and 1 after it.
        composite->AppendChild(builder.GetInversePerceptualMapping(progress));
        composite->AppendChild(qvCountedPointer<qvConnector>(new qvVisualCorrectionConnector(correction, 1)));
    }
    qvConnectedForwardModel connected(model, qvCountedPointer<qvConnector>(composite));
    // Sampled in place: the perceptual chain cannot be copied, so the table is
    // made from the connected model itself rather than from a clone of it.
    const qvICCLookupTableTagPtr tag = qvCreateAToBTagFromModel(connected, 0x02000000u);
    qvLutAtoBForwardModel* table = new qvLutAtoBForwardModel(model->m_DeviceSpace, qvConnectSpace::LabSpace);
    // The counted pointer takes the table at once, so an exception in the calls below still frees
    // it. The raw pointer remains only for access to the table's own members.
    const qvCountedPointer<qvForwardModel> result(table);
    const qvXYZ illuminant = connected.m_ConvertXYZLab.GetReferenceWhite();
    table->SetLutTag(illuminant, illuminant, tag);
    // The table model is built new from a device space and a tag, so the media white and the
    // discontinuity data are copied over by hand.
    table->m_MediaWhite = connected.m_MediaWhite;
    table->m_DiscontinuityType = connected.m_DiscontinuityType;
    table->m_XDiscontinuities = connected.m_XDiscontinuities;
    return result;
}

void qvColorimetricCurveCalibration::MakeKnotCoordinates(int32_t levels, std::vector<qvDeviceCoord>& knots,
                                                         bool discontinuity,
                                                         const qvDeviceCoord& discontinuityCoordinate,
                                                         const qvCountedPointer<qvForwardModel>& model) const {
    knots.clear();
    if (model.IsEmpty()) throw qvArgumentNullException("Calibration model not specified", QV_HERE);
    const uint32_t n = model->GetNumChannels();
    std::vector<double> list;
    // An unlisted value, 0 included, gives the six default levels. Each level becomes one knot
    // with the same amount in all channels.
    switch (levels) {
        case 1: list = {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0}; break;
        case 2: list = {0.0, 0.03, 0.1, 0.25, 0.5, 0.75, 1.0}; break;
        case 3: list = {0.0, 0.03, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0}; break;
        default: list = {0.0, 0.1, 0.25, 0.5, 0.75, 1.0}; break;
    }
    if (discontinuity) knots.push_back(discontinuityCoordinate);
    for (double level : list) {
        // The discontinuity knot takes the place of the levels below 0.1; the comparison is
        // strict, so 0.1 itself stays. The default list then gives the discontinuity followed by
        // 0.1, 0.25, 0.5, 0.75 and 1, again six knots.
        if (discontinuity && level < 0.1) continue;
        qvDeviceCoord knot(n);
        for (uint32_t c = 0; c < n; ++c) knot[c] = level;
        knots.push_back(knot);
    }
}

void qvColorimetricCurveCalibration::ReleaseCalibrationModels() {
    sourceCalibrationModel = qvCountedPointer<qvForwardModel>();
    destinationCalibrationModel = qvCountedPointer<qvForwardModel>();
}

// ---------------------------------------------------------------------------
// Patches and optimisation.

void qvColorimetricCurveCalibration::MakeCalibrationPatches(int32_t mode) {
    curveGenMode = mode;
    GenerateCalibrationPatches(curveGenMode, calibrationPatches, patchWeights, weightingFactor);
}

void qvColorimetricCurveCalibration::GenerateCalibrationPatches(int32_t mode, std::vector<qvDeviceCoord>& patches,
                                                                std::vector<double>& weights, double w) {
    // Another mode leaves both lists as they were.
    if (mode != 0 && mode != 1) return;
    if (sourceCalibrationModel.IsEmpty()) {
        throw qvArgumentNullException("Calibration source model not made", QV_HERE);
    }
    const uint32_t ng = mode == 0 ? 52 : 33;
    // The 231 are 33 levels of four single ramps (132) and of three two-colour overprints (99),
    // which makes 283 patches in mode 0 and 264 in mode 1. The loops below write through a running
    // index without a bounds check, so this number must change with them.
    const uint32_t count = ng + 231;
    if (mode == 1) {
        weights.resize(count, 1.0);
    } else {
        weights.resize(count, 1.0 - w);
        // The greys come first in the patch list, so their weights do as well. A w of 0 takes them
        // out of the sum, since the weight multiplies the patch's distance.
        for (uint32_t i = 0; i < ng; ++i) weights[i] = w;
    }
    patches.resize(count);
    qvLabTriple lab;
    qvDeviceCoord probe(4);
    // The lightness of the paper and of the solid three-colour overprint mark the ends of the grey
    // scale.
    sourceCalibrationModel->Evaluate(probe, lab);
    const double lw = lab.L;
    probe[0] = probe[1] = probe[2] = 1.0;
    sourceCalibrationModel->Evaluate(probe, lab);
    const double ls = lab.L;
    qvSearchBasedSeparator separator(sourceCalibrationModel, false);
    qvParameterVector space(4);
    for (uint32_t c = 0; c < 3; ++c) space.SetParameter(c, 0.5, qvParameterBounded, 0.0, 1.0);
    // Black is fixed at zero, so the greys are built from cyan, magenta and yellow alone. That is
    // why the separator works on three values although the model has four channels.
    space.SetParameter(3, 0.0, qvParameterFixed, 0.0, 1.0);
    separator.SetParameterVector(space);
    // Runs from the darkest grey towards the paper and stops one short, because the last slot is
    // filled separately below. With ls 25, lw 95 and 33 greys, i = 16 gives t = 0.5, a target L of
    // 60 and a starting amount of 0.5 for each ink.
    for (uint32_t i = 0; i + 1 < ng; ++i) {
        const double t = static_cast<double>(i) / (ng - 1);
        qvLabTriple target;
        target.L = ls + (lw - ls) * t;
        target.a = 0.0;
        target.b = 0.0;
        qvDeviceCoord found(3);
        found[0] = found[1] = found[2] = 1.0 - t;
        separator.Separate(target, found);
        qvDeviceCoord patch(4);
        for (uint32_t c = 0; c < 3; ++c) patch[c] = found[c];
        patches[i] = patch;
    }
    // The light end is the discontinuity coordinate if the destination has one, otherwise the
    // blank patch.
    patches[ng - 1] = hasDiscontinuity ? discontinuityCoord : qvDeviceCoord(4);
    uint32_t k = ng;
    // Levels start at 1/33, so the ramps add no blank patch; the last level is the full solid.
    for (uint32_t v = 1; v <= 33; ++v) {
        const double x = v / 33.0;
        for (uint32_t c = 0; c < 4; ++c) {
            qvDeviceCoord patch(4);
            patch[c] = x;
            patches[k++] = patch;
        }
    }
    // Cyan with magenta, cyan with yellow, and magenta with yellow, in equal amounts. Black is not
    // overprinted here.
    static const uint32_t kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (uint32_t v = 1; v <= 33; ++v) {
        const double x = v / 33.0;
        for (const auto& pair : kPairs) {
            qvDeviceCoord patch(4);
            patch[pair[0]] = x;
            patch[pair[1]] = x;
            patches[k++] = patch;
        }
    }
}

bool qvColorimetricCurveCalibration::OptimizeCorrection(qvCompositeParameterVector& parameters,
                                                        double& objectiveValue,
                                                        qvCountedPointer<qvProgressFunction>& progress,
                                                        int32_t minimizerKind) {
    // The objective keeps only plain pointers to these two. They are declared before it and so are
    // destroyed after it.
    qvDistanceMeasure measure;
    qvAccumulator accumulator;
    qvCalibrationAlgorithm objective;
    // The correction is applied ahead of the destination model while the source model sets the
    // targets, so the fit bends the destination towards the source.
    objective.SetModel(destinationCalibrationModel);
    objective.SetPatches(calibrationPatches);
    objective.SetTargetModel(sourceCalibrationModel);
    objective.SetWeights(patchWeights);
    objective.useWeights = true;
    objective.SetDistanceMeasure(&measure);
    objective.SetAccumulator(&accumulator);
    objective.SetTransformation(correctionTransformation);
    objective.minimizerKind = minimizerKind;
    objective.SetProgress(progress);
    // Reset once for all stages, so the reported progress does not jump back when a new stage
    // begins.
    objective.evaluationCount = 0;
    if (correctionTransformation == nullptr) return false;
    if (curveType == 1) {
        const uint32_t n = parameters.GetParameterCount();
        for (uint32_t stage = 0; stage < 5; ++stage) {
            for (uint32_t i = 0; i < n; ++i) {
                // There are two parameters per channel. Stages 0 to 3 free one channel's pair, so
                // parameter 5 moves in stage 2 (5 / 2 = 2). Stage 4 refines the six parameters of
                // the first three channels together, with black held at the result of stage 3.
                const bool free = stage < 4 ? (i / 2 == stage) : (i < 6);
                parameters.SetStatus(i, free ? qvParameterBounded : qvParameterFixed);
            }
            // Each stage starts from the values the one before left in parameters. A failing stage
            // ends the run with the statuses as that stage set them.
            if (!objective.Minimize(parameters, &objectiveValue)) return false;
        }
    } else if (!objective.Minimize(parameters, &objectiveValue)) {
        return false;
    }
    // The transformation still holds whatever the last evaluation tried, which need not be the
    // best point, so the final values are set again.
    correctionTransformation->SetParameters(parameters);
    return true;
}

void qvColorimetricCurveCalibration::BuildInitialParameterVectors(std::vector<qvParameterVector>& parameterVectors) {
    // Filled first and appended at the end, so an exception leaves the caller's list unchanged.
    std::vector<qvParameterVector> made;
    if (curveType == 0) {
        const uint32_t n = static_cast<uint32_t>(knotCoordinates.size());
        std::vector<qvDeviceCoord> formulated;
        formulated.reserve(n);
        for (const qvDeviceCoord& knot : knotCoordinates) {
            if (knot.GetNumChannels() < 4) CalibRefuse("Knot coordinates need four channels");
            qvDeviceCoord c(4);
            // Black is left at zero, so the formulation matches the three-colour part of the knot
            // alone.
            for (uint32_t i = 0; i < 3; ++i) c[i] = knot[i];
            formulated.push_back(c);
        }
        cmyColorantFormulation(formulated);
        for (uint32_t c = 0; c < 4; ++c) {
            // One vector per channel: the first n entries are the knot inputs, the next n the
            // outputs. The inputs are fixed, so the fit moves knots only up and down.
            qvParameterVector vector(2 * n);
            for (uint32_t i = 0; i < n; ++i) {
                const double p = knotCoordinates[i][c];
                vector.SetParameter(i, p, qvParameterFixed, p, p);
            }
            for (uint32_t i = 0; i < n; ++i) {
                const double p = knotCoordinates[i][c];
                // The last knot is pinned to its input, and so is a first knot at 0. A first knot
                // from a discontinuity is not 0 in a channel that has ink there, and its output
                // stays free.
                if ((i == 0 && p == 0.0) || i == n - 1) {
                    vector.SetParameter(n + i, p, qvParameterFixed, p, p);
                } else {
                    // Black has no formulated value, so it starts on the identity. An output may
                    // move 0.6 either way within 0 to 1: input 0.25 allows 0 to 0.85, input 0.75
                    // allows 0.15 to 1.
                    const double start = c < 3 ? formulated[i][c] : p;
                    vector.SetParameter(n + i, start, qvParameterBounded, std::max(0.0, p - 0.6),
                                        std::min(1.0, p + 0.6));
                }
            }
            made.push_back(vector);
        }
    } else if (curveType == 1) {
        std::vector<qvDeviceCoord> formulated(4, qvDeviceCoord(4));
        // Coordinate c holds 0.5 in channel c alone, so the diagonal read below is the amount the
        // destination needs to match a half tint of that channel. The formulation does not write
        // channel 3, so black stays at 0.5.
        for (uint32_t c = 0; c < 4; ++c) formulated[c][c] = 0.5;
        cmyColorantFormulation(formulated);
        qvParameterVector vector(2);
        vector.SetParameter(0, 0.5, qvParameterBounded, 0.1, 0.9);
        vector.SetParameter(1, 0.5, qvParameterBounded, 0.0, 1.0);
        for (uint32_t c = 0; c < 4; ++c) {
            const double v = formulated[c][c];
            // Only the second parameter differs between the channels; the first starts at 0.5 for
            // all four, and each push stores its own copy of the vector.
            vector.SetParameter(1, BezierStartValue(v), qvParameterBounded, 0.0, 1.0);
            made.push_back(vector);
        }
    }
    parameterVectors.insert(parameterVectors.end(), made.begin(), made.end());
}

// Replaces the first three amounts of each coordinate by those with which the destination should
// show the colour the source gives for it. A fourth amount counts in the source colour but comes
// back unchanged.
void qvColorimetricCurveCalibration::cmyColorantFormulation(std::vector<qvDeviceCoord>& coordinates) {
    if (sourceCalibrationModel.IsEmpty() || destinationCalibrationModel.IsEmpty()) {
        throw qvArgumentNullException("Calibration models not made", QV_HERE);
    }
    qvSearchBasedSeparator separator(destinationCalibrationModel, false);
    qvParameterVector space(4);
    for (uint32_t c = 0; c < 3; ++c) space.SetParameter(c, 0.5, qvParameterBounded, 0.0, 1.0);
    space.SetParameter(3, 0.0, qvParameterFixed, 0.0, 1.0);
    separator.SetParameterVector(space);
    // Works on a copy that is swapped in at the end, so an exception leaves the caller's
    // coordinates as they were.
    std::vector<qvDeviceCoord> result = coordinates;
    for (qvDeviceCoord& coordinate : result) {
        if (coordinate.GetNumChannels() < 4) CalibRefuse("Formulation needs four-channel coordinates");
        qvLabTriple lab;
        if (!sourceCalibrationModel->Evaluate(coordinate, lab)) {
            throw qvInvalidOperationException("Calibration source model cannot evaluate a colour", QV_HERE);
        }
        qvDeviceCoord found(3);
        // The search starts from the source amounts.
        for (uint32_t c = 0; c < 3; ++c) found[c] = coordinate[c];
        separator.Separate(lab, found);
        for (uint32_t c = 0; c < 3; ++c) coordinate[c] = found[c];
    }
    coordinates.swap(result);
}

bool qvColorimetricCurveCalibration::MakeOutputCurves(
    const std::vector<qvCountedPointer<qvCurve>>& inExistingTransferCurveSet, qv1DTransformation* correctionCurve,
    std::vector<qvCountedPointer<qvCurve>>& outCurves) {
    if (!outCurves.empty()) CalibRefuse("Cannot handle existing outCurves, must be empty");
    if (correctionCurve == nullptr) throw qvArgumentNullException("Correction not specified", QV_HERE);
    // With nothing to compose, the correction's own curves are the result.
    if (inExistingTransferCurveSet.empty()) return correctionCurve->GetCurves(outCurves);
    const uint32_t n = correctionCurve->inputDeviceSpace.GetNumChannels();
    if (n != inExistingTransferCurveSet.size()) CalibRefuse("incorrect number of existing curves");
    for (const auto& curve : inExistingTransferCurveSet) {
        // An empty pointer is refused here, before the sampling loop calls through it.
        if (curve.IsEmpty()) CalibRefuse("incorrect number of existing curves");
    }
    std::vector<qvDeviceCoord> samples(64, qvDeviceCoord(n));
    std::vector<double> xs(64);
    qvDeviceCoord in(n);
    for (uint32_t i = 0; i < 64; ++i) {
        xs[i] = i / 63.0;
        // The existing curve comes first and the correction acts on its output. If it gives 0.4 at
        // x = 21/63 and the correction turns 0.4 into 0.45, the new curve gets the knot (1/3,
        // 0.45).
        for (uint32_t c = 0; c < n; ++c) in[c] = inExistingTransferCurveSet[c]->Evaluate(xs[i]);
        if (!correctionCurve->DeviceToDevice(in, samples[i])) {
            throw qvInvalidOperationException("Correction cannot transform a sample", QV_HERE);
        }
    }
    std::vector<qvCountedPointer<qvCurve>> made;
    std::vector<double> ys(64);
    for (uint32_t c = 0; c < n; ++c) {
        qvCountedPointer<qvCurve> curve(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0));
        for (uint32_t i = 0; i < 64; ++i) ys[i] = samples[i][c];
        curve->SetKnots(xs, ys);
        curve->EnforceMinimumSlope(0.02);
        made.push_back(curve);
    }
    // Handed over only when every channel is done, so a failure leaves outCurves empty.
    outCurves.swap(made);
    return true;
}

// ---------------------------------------------------------------------------
// The entry.

void qvColorimetricCurveCalibration::CreateTransferCurveSetByColorimetry(
    const qvCountedPointer<qvForwardModel>& source, const qvCountedPointer<qvForwardModel>& destination,
    const std::vector<qvCountedPointer<qvCurve>>& inExistingTransferCurveSet,
    const qvCountedPointer<qvDictionary>& options, std::vector<qvCountedPointer<qvCurve>>& outCurves,
    qvCountedPointer<qvProgressFunction> progress) {
    // A stand-by progress object spares the code below a test before each use. The pointer came by
    // value, so the caller's own pointer does not change.
    if (progress.IsEmpty()) progress = qvCountedPointer<qvProgressFunction>(new qvProgressFunction(0.0, 100.0));
    if (!outCurves.empty()) CalibRefuse("Cannot handle existing outCurves, must be empty");
    if (source.IsEmpty() || destination.IsEmpty()) {
        throw qvArgumentNullException("Forward model not specified", QV_HERE);
    }

    // Options, all checked before any work.
    int32_t rawGenMode = 0;
    std::string vctPath;
    // Without options the settings kept in members hold the values they had before the call.
    if (!options.IsEmpty()) {
        const qvDictionary& d = *options;
        d.GetSInt32("CalibrationCurveGenMode", rawGenMode);
        d.GetSInt32("CalibrationCurveType", curveType);
        d.GetDouble("CalibrationWeightingFactor", weightingFactor);
        d.GetString("VCTFilePath", vctPath);
        d.GetSInt32("UseAdditionalKnots", useAdditionalKnots);
        d.GetSInt32("RenderingIntent", renderingIntent);
        d.GetSInt32("verbose", verbose);
        const std::string folder = qvLogger::GetLogFolder();
        // Without a log folder the path stays empty, which turns Trace off.
        traceFilePath = folder.empty() ? std::string() : folder + "/" + kTraceFileName;
    }
    // Any value but 1 becomes mode 0, so patch generation gets a mode it knows; the trace shows
    // the raw value.
    curveGenMode = rawGenMode == 1 ? 1 : 0;
    // Traced before the range checks, so refused settings are on record as well.
    if (verbose > 0) {
        Trace(qvFormatString("qvKey_CalibrationCurveGenMode: %d\n", rawGenMode) +
              qvFormatString("qvKey_CalibrationCurveType: %d\n", curveType) +
              qvFormatString("qvKey_CalibrationWeightingFactor: %f\n", weightingFactor) +
              "qvKey_VCTFilePath: " + vctPath + "\n" +
              qvFormatString("qvKey_UseAdditionalKnots: %d\n", useAdditionalKnots) +
              qvFormatString("qvKey_RenderingIntent: %d\n", renderingIntent));
    }
    if (!options.IsEmpty()) perceptualSettings = qvPerceptualSettings(*options);
    // Written as a negation so that NaN, which fails both comparisons, is refused too.
    if (!(weightingFactor >= 0.0 && weightingFactor <= 1.0)) {
        CalibRefuse(qvFormatString("CalibrationWeightingFactor must lie in 0..1 (%g)", weightingFactor));
    }
    if (curveType < 0 || curveType > 2) {
        CalibRefuse(qvFormatString("CalibrationCurveType must be 0, 1 or 2 (%d)", curveType));
    }

    // Discontinuity of the destination.
    hasDiscontinuity = destination->m_DiscontinuityType != 0;
    if (hasDiscontinuity) {
        discontinuityCoord = destination->m_XDiscontinuities;
        transformedDiscontinuityCoord = qvDeviceCoord(discontinuityCoord.GetNumChannels());
        const auto* transformed = dynamic_cast<const qvTransformedForwardModel*>(destination.Get());
        // Only a destination that carries a transform gives the discontinuity a transformed
        // position; otherwise that coordinate stays as constructed.
        if (transformed != nullptr && !transformed->GetTransform().IsEmpty()) {
            transformed->GetTransform()->DeviceToDevice(discontinuityCoord, transformedDiscontinuityCoord);
        }
    }

    // Leaves before the intent, channel and CMYK checks, so none of them applies to this type.
    if (curveType == 2) {
        const qvCountedPointer<qvDictionary> neutralOptions =
            options.IsEmpty() ? qvCountedPointer<qvDictionary>(new qvDictionary()) : options;
        CreateTransferCurveSetForNeutralGrays(source, destination, inExistingTransferCurveSet, neutralOptions,
                                              outCurves);
        progress->Update(progress->m_RangeEnd);
        return;
    }

    // The optimisation works on four-channel CMYK processes.
    if (source->GetNumChannels() != destination->GetNumChannels()) {
        CalibRefuse("mismatch on forward model number of channels");
    }
    // The cast turns a negative intent into a very large number, so one comparison refuses it
    // along with 2 and above.
    if (static_cast<uint32_t>(renderingIntent) > 1) {
        CalibRefuse("Can only handle perceptual (0) or relative (1) intents");
    }
    if (!CalibIsCMYK(*source) || !CalibIsCMYK(*destination)) {
        CalibRefuse(qvFormatString("CalibrationCurveType %d needs cyan, magenta, yellow and black models",
                                   curveType));
    }
    // Checked here as well as in MakeOutputCurves, so that a wrong count does not surface only
    // after the whole optimisation.
    if (!inExistingTransferCurveSet.empty() && inExistingTransferCurveSet.size() != 4) {
        CalibRefuse("incorrect number of existing curves");
    }
    if (hasDiscontinuity && discontinuityCoord.GetNumChannels() != 4) {
        CalibRefuse("Destination discontinuities do not match its channels");
    }

    CheckModelColours(source, "source");
    CheckModelColours(destination, "destination");

    // Only discontinuity type 1 is replaced by a continuous model. If none can be made, the run
    // goes on with a plain clone and a log entry.
    if (destination->m_DiscontinuityType == 1) {
        qvForwardModelPtr continuous;
        qvCreateContinuousForwardModel(destination, continuous, 0);
        if (continuous.IsEmpty()) {
            qvLogger::Log(2, "Danger ===  ====  could not create a continuous forward model");
            continuous = destination->Clone();
        }
        continuousDestinationModel = continuous;
    } else {
        continuousDestinationModel = destination->Clone();
    }

    // A perceptual run spends longer on the models because it builds a gamut mapping for each, so
    // they get half of the progress range; otherwise they get 2 percent.
    const double first = renderingIntent == 0 ? 25.0 : 1.0;
    const double second = renderingIntent == 0 ? 50.0 : 2.0;
    progress->m_RangeStart = 0.0;
    progress->m_RangeEnd = first;
    progress->Update(progress->m_RangeStart);
    sourceCalibrationModel = MakeCalibrationModel(source, renderingIntent, progress);
    progress->m_RangeStart = first;
    progress->m_RangeEnd = second;
    progress->Update(progress->m_RangeStart);
    destinationCalibrationModel = MakeCalibrationModel(continuousDestinationModel, renderingIntent, progress);
    // The objective reports inside this range. For a perceptual run, its first report of 0.5
    // percent becomes 50 + 50 * 0.005 = 50.25.
    progress->m_RangeStart = second;
    progress->m_RangeEnd = 100.0;
    progress->Update(progress->m_RangeStart);

    MakeKnotCoordinates(useAdditionalKnots, knotCoordinates, hasDiscontinuity, discontinuityCoord,
                        destinationCalibrationModel);
    MakeCalibrationPatches(curveGenMode);

    delete correctionTransformation;
    // Cleared at once, so that an exception from the allocation below does not leave a freed
    // pointer for the destructor.
    correctionTransformation = nullptr;
    if (curveType == 1) {
        correctionTransformation = new qv1DBezierTransformation(qvDeviceSpace::CMYKSpace, qvDeviceSpace::CMYKSpace);
    } else {
        correctionTransformation = new qv1DTransformation(qvDeviceSpace::CMYKSpace, qvDeviceSpace::CMYKSpace);
        correctionTransformation->m_BuildType = 1;
    }
    std::vector<qvParameterVector> vectors;
    BuildInitialParameterVectors(vectors);
    qvCompositeParameterVector parameters(vectors);
    double objectiveValue = -1.0;
    // Kind 0 selects BFGS.
    if (!OptimizeCorrection(parameters, objectiveValue, progress, 0)) {
        // The table models are dropped before the exception leaves, and outCurves is still empty
        // at this point.
        ReleaseCalibrationModels();
        qvLogger::Log(2, qvFormatString("Failed to generate correction curves, code = %d", kCorrectionFailed));
        throw qvException(kCorrectionFailed, "Failed to generate correction curves", QV_HERE);
    }
    std::vector<qvCountedPointer<qvCurve>> curves;
    // Collected in a local list, so the caller's list changes only after everything has succeeded.
    MakeOutputCurves(inExistingTransferCurveSet, correctionTransformation, curves);
    delete correctionTransformation;
    correctionTransformation = nullptr;
    outCurves.swap(curves);
    progress->Update(progress->m_RangeEnd);
}
