/*
 * Adds size checks to the shared handler's inverse output curves and leaves the other stages to
 * that handler.
 */
#include "ColorEditors/qvBMA_LutHandler.h"

qvBMA_LutHandler::qvBMA_LutHandler(const qvICCLookupTableTagPtr& tag) { Initialize(tag); }

qvBMA_LutHandler::~qvBMA_LutHandler() {}

void qvBMA_LutHandler::InvertOutputCurves(const std::vector<double>& in, std::vector<double>& out) {
    RequireSize(in.size() == out.size() && in.size() >= m_OutputChannels, QV_HERE);
    qvLutHandler::InvertOutputCurves(in, out);
}
