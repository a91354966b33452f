/*
 * Takes table outputs back through the inverse B curves, the inverse matrix and the inverse M
 * curves.
 */
#include "ColorEditors/qvAMB_LutHandler.h"

#include <algorithm>

qvAMB_LutHandler::qvAMB_LutHandler(const qvICCLookupTableTagPtr& tag) { Initialize(tag); }

qvAMB_LutHandler::~qvAMB_LutHandler() {}

void qvAMB_LutHandler::InvertOutputStageAtoB(const std::vector<double>& in,
                                             std::vector<double>& out) {
    RequireSize(in.size() == m_OutputChannels && out.size() == in.size(), QV_HERE);
    // Matrix and M curves act on three channels, so any other count is refused.
    if (m_HasMatrix || m_HasMiddleCurves) RequireThree(in.size());
    // The work array lets in and out be the same list.
    double work[kMaxChannels];
    for (size_t i = 0; i < in.size(); ++i) work[i] = m_InverseOutputCurves[i]->Evaluate(in[i]);
    // The offsets come off before the inverse product, undoing M t + o.
    if (m_HasMatrix) ApplyInverseMatrix(work);
    if (m_HasMiddleCurves)
        for (size_t j = 0; j < 3; ++j) out[j] = m_InverseMiddleCurves[j]->Evaluate(work[j]);
    else
        std::copy(work, work + in.size(), out.begin());
}
