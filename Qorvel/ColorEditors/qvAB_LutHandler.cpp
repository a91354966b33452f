/*
 * Fills the base handler's counts, curves and grid from a tag, then runs colours through the grid
 * and the output curves, or undoes the output curves alone.
 */
#include "ColorEditors/qvAB_LutHandler.h"

qvAB_LutHandler::qvAB_LutHandler(const qvICCLookupTableTagPtr& tag) { Initialize(tag); }

qvAB_LutHandler::~qvAB_LutHandler() {}

void qvAB_LutHandler::Initialize(const qvICCLookupTableTagPtr& tag) {
    // Counts come first: the evaluation methods check list lengths against them.
    SetInputChannelCount(tag->GetNumInputs());
    SetOutputChannelCount(tag->GetNumOutputs());
    LoadInputCurves(tag);
    LoadOutputCurves(tag);
    LoadGrid(tag);
    BuildInverseOutputCurves();
    BuildInverseInputCurves();
}

void qvAB_LutHandler::EvaluateAtoB(const std::vector<double>& in, std::vector<double>& out) {
    // out is not resized here, so the caller must size it first.
    RequireSize(in.size() == m_InputChannels && out.size() == m_OutputChannels, QV_HERE);
    EvaluateGridAtoB(in, m_GridOutputWork);
    for (size_t i = 0; i < out.size(); ++i) out[i] = m_OutputCurves[i]->Evaluate(m_GridOutputWork[i]);
}

void qvAB_LutHandler::InvertOutputStageAtoB(const std::vector<double>& in, std::vector<double>& out) {
    RequireSize(in.size() == m_OutputChannels && out.size() >= in.size(), QV_HERE);
    for (size_t i = 0; i < in.size(); ++i) out[i] = m_InverseOutputCurves[i]->Evaluate(in[i]);
}
