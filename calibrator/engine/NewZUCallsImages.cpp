// The engine client's device links over whole images: flat buffers of
// doubles, handed to the engine as they are.
#include "NewZUCalls.h"

bool NewZUCalls::ApplyLinkToBuffer(zuHandle* link, const double* in, uint32_t channels, uint32_t points,
                                   double* out) {
    if (!link || !in || !out || channels == 0 || points == 0) return false;
    // The engine reads the input list and never writes it.
    const zuDoubleList input{channels, points, const_cast<double*>(in)};
    zuDoubleList output{3, points, out};
    return zuApplyDeviceLink(m_key, &input, link, &output) == ZU_OK;
}

bool NewZUCalls::ApplyProofLinkToBuffer(const double* in, uint32_t channels, uint32_t points, double* out) {
    return ApplyLinkToBuffer(m_proofLink, in, channels, points, out);
}

bool NewZUCalls::ApplyMonitorLinkToBuffer(const double* in, uint32_t channels, uint32_t points, double* out) {
    return ApplyLinkToBuffer(m_monitorLink, in, channels, points, out);
}
