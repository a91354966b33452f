/*
 * Loads an 8-bit or 16-bit BToA table and maps PCS values into its grid and back. The inverse
 * input stage undoes the forward one in the opposite order, with inverse curves and an inverse
 * matrix that are built once at loading.
 */
#include "ColorEditors/qvBA_LutHandler.h"

#include <algorithm>

qvBA_LutHandler::qvBA_LutHandler(const qvICCLookupTableTagPtr& tag) { Initialize(tag); }

qvBA_LutHandler::~qvBA_LutHandler() {}

void qvBA_LutHandler::Initialize(const qvICCLookupTableTagPtr& tag) {
    SetInputChannelCount(tag->GetNumInputs());
    SetOutputChannelCount(tag->GetNumOutputs());
    LoadInputCurves(tag);
    LoadOutputCurves(tag);
    LoadGrid(tag);
    LoadMatrix(tag);
    // The inverses come last because they are derived from the matrix and curves loaded above.
    ComputeInverseMatrix();
    BuildInverseOutputCurves();
    BuildInverseInputCurves();
}

void qvBA_LutHandler::ApplyInputStageBtoA(const std::vector<double>& in, std::vector<double>& out) {
    RequireSize(in.size() == m_InputChannels && out.size() == in.size(), QV_HERE);
    // The matrix is 3 by 3, so it can only serve a table with three inputs.
    if (m_HasMatrix) RequireThree(in.size());
    // Working on a copy leaves the input untouched.
    double work[kMaxChannels];
    std::copy(in.begin(), in.end(), work);
    // The matrix of an 8-bit or 16-bit table comes before its input tables.
    if (m_HasMatrix) ApplyMatrix(work);
    for (size_t i = 0; i < in.size(); ++i) out[i] = m_InputCurves[i]->Evaluate(work[i]);
}

// Extra entries beyond the output channels are accepted, but fewer are refused, as are vectors of
// unequal length.
void qvBA_LutHandler::InvertOutputCurves(const std::vector<double>& in, std::vector<double>& out) {
    RequireSize(in.size() == out.size() && in.size() >= m_OutputChannels, QV_HERE);
    qvLutHandler::InvertOutputCurves(in, out);
}

void qvBA_LutHandler::InvertInputStageBtoA(std::vector<double>& first,
                                           const std::vector<double>& second) {
    RequireSize(first.size() == m_InputChannels && second.size() == first.size(), QV_HERE);
    if (m_HasMatrix) RequireThree(second.size());
    double work[kMaxChannels];
    for (size_t i = 0; i < second.size(); ++i) work[i] = m_InverseInputCurves[i]->Evaluate(second[i]);
    // These tables' matrices have no offsets; the inverse follows the tables.
    if (m_HasMatrix) ApplyInverseMatrix(work);
    std::copy(work, work + second.size(), first.begin());
}
