/*
 * Loads the curves, grid and matrix of an ICC lookup table tag and runs channel values through
 * them. AtoB goes through input curves, grid, middle curves, matrix and output curves; BtoA
 * through input curves, matrix, middle curves, grid and output curves. Initialize loads these
 * stages and then derives the inverse curves and matrix, which the Invert methods use to undo the
 * stages around the grid, not the grid itself. Several evaluators share the work vectors sized in
 * LoadGrid, so such calls on one handler must not overlap.
 */
#include "ColorEditors/qvLutHandler.h"

#include <algorithm>

#include "ColorEditors/qvInvertCurve.h"
#include "ICCSupport/qvICCCurveFactory.h"
#include "Interpolation/qvLutAtoBInterpolator.h"

// The nine coefficients are taken row by row, the order ApplyMatrix uses, and inverted without the
// offsets, which are kept apart.
qvInverseMatrix::qvInverseMatrix(const qvICCMatrix& matrix) {
    std::vector<double> m(9);
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 3; ++c) m[3 * r + c] = matrix.GetElement(r, c);
    m_Inverse.Invert3x3(m);
    m_Offsets = {matrix.GetOffset(0), matrix.GetOffset(1), matrix.GetOffset(2)};
}

qvInverseMatrix::~qvInverseMatrix() {}

qvICCMatrix qvInverseMatrix::ToICCMatrix() const {
    std::vector<double> values = m_Inverse.GetValues();
    // The offsets become zeros because undoing y = M x + o takes the inverse of M times (y - o),
    // and ApplyInverseMatrix subtracts the forward offsets itself. The returned matrix alone is
    // only the linear part.
    if (m_Offsets.size() == 3) values.insert(values.end(), 3, 0.0);
    return qvICCMatrix(values);
}

qvLutHandler::qvLutHandler() {}

qvLutHandler::qvLutHandler(const qvICCLookupTableTagPtr& tag) { qvLutHandler::Initialize(tag); }

qvLutHandler::~qvLutHandler() {}

void qvLutHandler::Initialize(const qvICCLookupTableTagPtr& tag) {
    // The counts come first because the loaders size their vectors by them, and the inverses last
    // because they are made from the loaded stages. A curve that InvertCurve rejects stops the
    // load even if only forward evaluation is wanted.
    m_InputChannels = tag->GetNumInputs();
    m_OutputChannels = tag->GetNumOutputs();
    LoadInputCurves(tag);
    LoadOutputCurves(tag);
    LoadMiddleCurves(tag);
    LoadGrid(tag);
    LoadMatrix(tag);
    ComputeInverseMatrix();
    BuildInverseMiddleCurves();
    BuildInverseOutputCurves();
    BuildInverseInputCurves();
}

namespace {
// The member pointer get lets one routine serve input, output and middle curves. A stage absent
// from the tag is filled with identity curves, so later code finds a curve in every slot; a stage
// that is present must supply all of its curves.
void LoadCurves(bool present, uint8_t count, std::vector<qv1DFunctionPtr>& curves,
                const qvICCLookupTableTag& tag,
                qvICCConstCurveFunctionTagPtr (qvICCLookupTableTag::*get)(uint8_t) const) {
    curves.assign(count, qv1DFunctionPtr());
    for (uint8_t i = 0; i < count; ++i) {
        if (!present) {
            curves[i] = qvLutHandler::MakeIdentityCurve();
            continue;
        }
        const qvICCConstCurveFunctionTagPtr curve = (tag.*get)(i);
        if (curve.IsEmpty()) throw qvNullPointerException(QV_HERE);
        curves[i] = qvICCCurveFactory::CreateFunction(*curve);
    }
}

// Collects the results in made and swaps them in at the end, so a throw leaves the former inverses
// in place. The size check catches a call made before the curves are loaded.
void InvertCurves(const std::vector<qv1DFunctionPtr>& curves, size_t count, const char* missing,
                  std::vector<qv1DFunctionPtr>& inverses) {
    if (curves.size() != count) throw qvArgumentInvalidException(missing, QV_HERE);
    std::vector<qv1DFunctionPtr> made;
    made.reserve(count);
    for (const qv1DFunctionPtr& curve : curves) {
        if (curve.IsEmpty()) throw qvNullPointerException(QV_HERE);
        made.push_back(InvertCurve(*curve));
    }
    inverses.swap(made);
}
}  // namespace

void qvLutHandler::LoadInputCurves(const qvICCLookupTableTagPtr& tag) {
    LoadCurves(tag->HasInputCurves(), m_InputChannels, m_InputCurves, *tag,
               &qvICCLookupTableTag::GetInputCurve);
}

void qvLutHandler::LoadOutputCurves(const qvICCLookupTableTagPtr& tag) {
    LoadCurves(tag->HasOutputCurves(), m_OutputChannels, m_OutputCurves, *tag,
               &qvICCLookupTableTag::GetOutputCurve);
}

void qvLutHandler::LoadMiddleCurves(const qvICCLookupTableTagPtr& tag) {
    // There are three middle curves whatever the channel counts. The flag lets the evaluators skip
    // them when they are only identities.
    m_HasMiddleCurves = tag->HasMCurves() ? 1 : 0;
    LoadCurves(m_HasMiddleCurves != 0, 3, m_MiddleCurves, *tag, &qvICCLookupTableTag::GetMCurve);
}

void qvLutHandler::LoadGrid(const qvICCLookupTableTagPtr& tag) {
    const qvICCLookupTableTag& constTag = *tag;
    // Curves and matrix fall back to an identity, but a missing grid ends the load.
    if (!constTag.HasCLUT() || constTag.GetCLUT().IsEmpty())
        throw qvArgumentOutOfRangeException(
            "Multidimensional grid is not present in the profile lut tag", QV_HERE);
    // The table's channel counts must be the tag's (at most 16 each).
    qvLutPipeline::BuildCLUT(constTag, m_Grid, "Invalid lookup table");
    // The lengths must equal the channel counts, because the evaluators pass these vectors to
    // methods that check them with RequireSize.
    m_GridInputWork.assign(m_InputChannels, 0.0);
    m_GridOutputWork.assign(m_OutputChannels, 0.0);
}

void qvLutHandler::LoadMatrix(const qvICCLookupTableTagPtr& tag) {
    const qvICCLookupTableTag& constTag = *tag;
    if (constTag.HasMatrix()) {
        m_HasMatrix = 1;
        m_Matrix = constTag.GetMatrix();
    } else {
        m_HasMatrix = 0;
        // Gives ComputeInverseMatrix something to invert; the evaluators test m_HasMatrix and skip
        // the multiplication.
        SetIdentityMatrix();
    }
}

void qvLutHandler::SetIdentityMatrix() {
    // Nine coefficients by rows, then three offsets, as ApplyMatrix indexes them.
    m_Matrix = qvICCMatrix(std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
}

void qvLutHandler::ComputeInverseMatrix() {
    m_InverseMatrix = qvInverseMatrix(m_Matrix).ToICCMatrix();
}

void qvLutHandler::BuildInverseMiddleCurves() {
    InvertCurves(m_MiddleCurves, 3, "Missing Middle Curves", m_InverseMiddleCurves);
}

void qvLutHandler::BuildInverseOutputCurves() {
    InvertCurves(m_OutputCurves, m_OutputChannels, "Missing Output Curves", m_InverseOutputCurves);
}

void qvLutHandler::BuildInverseInputCurves() {
    InvertCurves(m_InputCurves, m_InputChannels, "Missing Input Curves", m_InverseInputCurves);
}

qv1DFunctionPtr qvLutHandler::MakeIdentityCurve() {
    // Two entries, 0 and 1, describe a straight line. It goes through the same factory as the
    // tag's own curves, so InvertCurves can treat it like them.
    const qvICCCurveTagPtr line = qvICCCurveTag::Create(std::vector<double>{0.0, 1.0});
    return qvICCCurveFactory::CreateFunction(*line);
}

// Callers pass QV_HERE as file and line, so the exception reports their position and not this one.
void qvLutHandler::RequireSize(bool condition, const char* file, uint32_t line) {
    if (!condition) throw qvArgumentOutOfRangeException("Unmatched size", file, line);
}

void qvLutHandler::RequireThree(size_t count) {
    if (count != 3) throw qvArgumentInvalidException(QV_HERE);
}

void qvLutHandler::ApplyMatrix(double* t) const {
    const auto& e = m_Matrix.GetValues();
    // Each row needs all three inputs, so they are copied before t is overwritten. A row 2, 0, 0
    // with offset 0.1 turns 0.3 into 0.7.
    const double x0 = t[0], x1 = t[1], x2 = t[2];
    for (int r = 0; r < 3; ++r) t[r] = e[3 * r] * x0 + e[3 * r + 1] * x1 + e[3 * r + 2] * x2 + e[9 + r];
}

void qvLutHandler::ApplyInverseMatrix(double* t) const {
    const auto& o = m_Matrix.GetValues();
    const auto& e = m_InverseMatrix.GetValues();
    // The offsets come off before the multiplication, the reverse of ApplyMatrix: (0.7 - 0.1) *
    // 0.5 gives back 0.3.
    const double x0 = t[0] - o[9], x1 = t[1] - o[10], x2 = t[2] - o[11];
    for (int r = 0; r < 3; ++r) t[r] = e[3 * r] * x0 + e[3 * r + 1] * x1 + e[3 * r + 2] * x2;
}

// Each result depends only on the element at its own index, so in and out may be the same vector.
void qvLutHandler::ApplyInputCurves(const std::vector<double>& in, std::vector<double>& out) {
    RequireSize(in.size() == m_InputChannels && out.size() == in.size(), QV_HERE);
    for (size_t i = 0; i < in.size(); ++i) out[i] = m_InputCurves[i]->Evaluate(in[i]);
}

void qvLutHandler::InterpolateGrid(const std::vector<double>& in, std::vector<double>& out) {
    RequireSize(in.size() == m_InputChannels && out.size() == m_OutputChannels, QV_HERE);
    Grid(in.data(), out.data());
}

// The first part of EvaluateAtoB, up to and including the grid. Its result is what
// ApplyOutputStageAtoB expects as input.
void qvLutHandler::EvaluateGridAtoB(const std::vector<double>& in, std::vector<double>& out) {
    RequireSize(in.size() == m_InputChannels && out.size() == m_OutputChannels, QV_HERE);
    double t[kMaxChannels];
    for (size_t i = 0; i < in.size(); ++i) t[i] = m_InputCurves[i]->Evaluate(in[i]);
    Grid(t, out.data());
}

void qvLutHandler::EvaluateBtoA(const std::vector<double>& in, std::vector<double>& out) {
    RequireSize(in.size() == m_InputChannels && out.size() == m_OutputChannels, QV_HERE);
    // The grid result waits in m_GridOutputWork, the vector EvaluateAtoB also works in, while
    // m_GridInputWork is filled inside this call.
    EvaluateGridBtoA(in, m_GridOutputWork);
    for (size_t i = 0; i < out.size(); ++i) out[i] = m_OutputCurves[i]->Evaluate(m_GridOutputWork[i]);
}

void qvLutHandler::EvaluateAtoB(const std::vector<double>& in, std::vector<double>& out) {
    RequireSize(in.size() == m_InputChannels && out.size() == m_OutputChannels, QV_HERE);
    // The matrix and the middle curves work on exactly three channels, so another output count
    // passes only when the tag has neither.
    if (m_HasMatrix || m_HasMiddleCurves) RequireThree(out.size());
    std::vector<double>& t = m_GridOutputWork;
    EvaluateGridAtoB(in, t);
    // Middle curves come before the matrix here but after it in ApplyInputStageBtoA.
    // InvertOutputStageAtoB relies on this order and undoes it step by step.
    if (m_HasMiddleCurves)
        for (size_t k = 0; k < 3; ++k) t[k] = m_MiddleCurves[k]->Evaluate(t[k]);
    if (m_HasMatrix) ApplyMatrix(t.data());
    for (size_t i = 0; i < out.size(); ++i) out[i] = m_OutputCurves[i]->Evaluate(t[i]);
}

void qvLutHandler::ApplyInputStageBtoA(const std::vector<double>& in, std::vector<double>& out) {
    RequireSize(in.size() == m_InputChannels && out.size() == in.size(), QV_HERE);
    if (m_HasMatrix || m_HasMiddleCurves) RequireThree(in.size());
    // Everything is read into t before out is written, so in and out may be the same vector.
    double t[kMaxChannels];
    for (size_t i = 0; i < in.size(); ++i) t[i] = m_InputCurves[i]->Evaluate(in[i]);
    if (m_HasMatrix) ApplyMatrix(t);
    if (m_HasMiddleCurves)
        for (size_t i = 0; i < in.size(); ++i) out[i] = m_MiddleCurves[i]->Evaluate(t[i]);
    else
        std::copy(t, t + in.size(), out.begin());
}

void qvLutHandler::EvaluateGridBtoA(const std::vector<double>& in, std::vector<double>& out) {
    RequireSize(in.size() == m_InputChannels && out.size() == m_OutputChannels, QV_HERE);
    ApplyInputStageBtoA(in, m_GridInputWork);
    Grid(m_GridInputWork.data(), out.data());
}

// Sizes are not checked here: in and out must each hold at least m_OutputChannels values.
void qvLutHandler::InvertOutputCurves(const std::vector<double>& in, std::vector<double>& out) {
    for (size_t i = 0; i < m_OutputChannels; ++i) out[i] = m_InverseOutputCurves[i]->Evaluate(in[i]);
}

void qvLutHandler::InvertOutputStageAtoB(const std::vector<double>& in, std::vector<double>& out) {
    // Three output channels are required even without matrix or middle curves. Longer vectors are
    // accepted, and the values of out past the third stay as they were.
    RequireSize(m_OutputChannels == 3 && out.size() == in.size() && in.size() >= 3, QV_HERE);
    double t[3];
    for (size_t i = 0; i < 3; ++i) t[i] = m_InverseOutputCurves[i]->Evaluate(in[i]);
    // With the output curves undone, the matrix goes next and the middle curves last, which leaves
    // the values the grid had produced.
    if (m_HasMatrix) ApplyInverseMatrix(t);
    if (m_HasMiddleCurves)
        for (size_t k = 0; k < 3; ++k) out[k] = m_InverseMiddleCurves[k]->Evaluate(t[k]);
    else
        std::copy(t, t + 3, out.begin());
}

void qvLutHandler::ApplyOutputStageAtoB(const std::vector<double>& in, std::vector<double>& out) {
    RequireSize(out.size() == m_OutputChannels, QV_HERE);
    // With neither matrix nor middle curves the stage is only the output curves and takes any
    // channel count the tag has; otherwise in and out must both hold three values.
    const bool plain = !m_HasMiddleCurves && !m_HasMatrix;
    RequireSize(in.size() == (plain ? size_t(m_OutputChannels) : size_t(3)), QV_HERE);
    if (!plain) RequireThree(out.size());
    double t[kMaxChannels];
    std::copy(in.begin(), in.end(), t);
    if (m_HasMiddleCurves)
        for (size_t k = 0; k < 3; ++k) t[k] = m_MiddleCurves[k]->Evaluate(in[k]);
    if (m_HasMatrix) ApplyMatrix(t);
    for (size_t i = 0; i < out.size(); ++i) out[i] = m_OutputCurves[i]->Evaluate(t[i]);
}

// The source is second and the result goes to first. Undoes ApplyInputStageBtoA from its end:
// middle curves, then matrix, then input curves, turning grid coordinates back into the values
// that entered the stage.
void qvLutHandler::InvertInputStageBtoA(std::vector<double>& first,
                                        const std::vector<double>& second) {
    RequireSize(first.size() == m_InputChannels && second.size() == first.size(), QV_HERE);
    if (m_HasMatrix || m_HasMiddleCurves) RequireThree(second.size());
    double t[kMaxChannels];
    std::copy(second.begin(), second.end(), t);
    if (m_HasMiddleCurves)
        for (size_t i = 0; i < second.size(); ++i) t[i] = m_InverseMiddleCurves[i]->Evaluate(second[i]);
    if (m_HasMatrix) ApplyInverseMatrix(t);
    for (size_t i = 0; i < first.size(); ++i) first[i] = m_InverseInputCurves[i]->Evaluate(t[i]);
}

// Also reads second and writes first. It reverses ApplyInputCurves, which is all that comes before
// the grid in AtoB, so neither matrix nor middle curves take part.
void qvLutHandler::InvertInputCurves(std::vector<double>& first, const std::vector<double>& second) {
    RequireSize(first.size() == m_InputChannels && second.size() == first.size(), QV_HERE);
    for (size_t i = 0; i < first.size(); ++i) first[i] = m_InverseInputCurves[i]->Evaluate(second[i]);
}
