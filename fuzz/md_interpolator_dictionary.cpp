// Restores multidimensional interpolators from arbitrary dictionary text and
// evaluates them. A malformed table must be refused with an engine exception;
// nothing may crash, hang, read out of bounds or raise a library exception.
// A radial-basis-function fit or a quadratic dot-gain grid that loads must
// save and load again to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Interpolation/qvMDHermiteInterpolator.h"
#include "Interpolation/qvMDLinearInterpolator.h"
#include "Interpolation/qvMDQuadraticInterp.h"
#include "Interpolation/qvMDRadialBasisFunction.h"
#include "Interpolation/qvMDSimplexInterpolator.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "qvFuzzNonFinite.h"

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

void RestoreRadialBasis(const qvDictionary& d, const uint8_t* data, size_t size) {
    qvMDRadialBasisFunction rbf;
    try {
        rbf.Load(d);
    } catch (const qvException&) {
        return;
    }
    if (uint64_t(rbf.GetNumVertices()) * (rbf.GetNumInChannels() + rbf.GetNumOutChannels()) > (1u << 20)) return;
    qvDictionary saved;
    qvMDRadialBasisFunction again;
    rbf.Save(saved);
    again.Load(saved);  // what was saved must load
    if (again.GetScale() != rbf.GetScale() || again.GetLambda() != rbf.GetLambda() ||
        again.GetVertices() != rbf.GetVertices() || again.GetWeights() != rbf.GetWeights())
        std::abort();
    std::vector<double> in(rbf.GetNumInChannels()), a(rbf.GetNumOutChannels()), b(a.size());
    for (size_t round = 0; round < 4; ++round) {
        for (size_t c = 0; c < in.size(); ++c)
            in[c] = size > 0 ? (double(data[(round * in.size() + c) % size]) - 64.0) / 96.0 : 0.5;
        try {
            rbf.Evaluate(in, a);
        } catch (const qvException&) {
            return;
        }
        again.Evaluate(in, b);
        if (std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) != 0) std::abort();
    }
}

void RestoreQuadratic(const qvDictionary& d, const uint8_t* data, size_t size) {
    qvMDQuadraticInterp quad(2, 2);
    try {
        quad.Load(d);
    } catch (const qvException&) {
        return;
    }
    qvDictionary saved;
    qvMDQuadraticInterp again(2, 2);
    quad.Save(saved);
    again.Load(saved);  // what was saved must load
    if (again.GetKnotValues() != quad.GetKnotValues()) std::abort();
    std::vector<double> in(quad.GetNumInChannels()), a(quad.GetNumOutChannels()), b(a.size());
    for (size_t round = 0; round < 4; ++round) {
        for (size_t c = 0; c < in.size(); ++c)
            in[c] = size > 0 ? (double(data[(round * in.size() + c) % size]) - 64.0) / 96.0 : 0.5;
        quad.Evaluate(in, a);
        again.Evaluate(in, b);
        if (std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) != 0) std::abort();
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
    RestoreRadialBasis(d, data, size);
    RestoreQuadratic(d, data, size);
    return 0;
}
