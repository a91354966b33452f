// Restores multidimensional interpolators from arbitrary dictionary text and
// evaluates them. A malformed table must be refused with an engine exception;
// nothing may crash, hang, read out of bounds or raise a library exception.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Interpolation/qvMDHermiteInterpolator.h"
#include "Interpolation/qvMDLinearInterpolator.h"
#include "Interpolation/qvMDSimplexInterpolator.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

template <class T>
void Restore(const qvDictionary& d, const uint8_t* data, size_t size) {
    T interp;
    try {
        interp.Load(d);
    } catch (const qvException&) {
        return;
    }
    // Keep the work bounded: skip tables whose set-up alone is large.
    if (interp.GetKnotValues().size() > (1u << 20)) return;
    const uint32_t inputs = interp.GetGrid().GetNumChannels();
    std::vector<double> in(inputs), out(interp.GetNumOutChannels());
    for (size_t round = 0; round < 4; ++round) {
        for (uint32_t c = 0; c < inputs; ++c)
            in[c] = size > 0 ? (double(data[(round * inputs + c) % size]) - 64.0) / 96.0 : 0.5;
        try {
            interp.Interpolate(in, out);
        } catch (const qvException&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    if (size > 0) stream->Write(data, static_cast<uint32_t>(size));
    stream->SetPosition(0);
    qvDictionary d;
    if (d.Load(stream) != 0) return 0;
    Restore<qvMDLinearInterpolator>(d, data, size);
    Restore<qvMDSimplexInterpolator>(d, data, size);
    Restore<qvMDHermiteInterpolator>(d, data, size);
    return 0;
}
