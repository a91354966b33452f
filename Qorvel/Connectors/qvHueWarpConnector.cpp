/*
 * Turns a Lab colour's a* and b* into chroma and hue angle, adds to the hue what a function of
 * that hue returns, and rebuilds a* and b* with lightness and chroma unchanged. The function is
 * held by counted pointer and may be empty, in which case Convert and Save throw. Load replaces it
 * from a dictionary in the form that Save writes.
 */
#include "Connectors/qvHueWarpConnector.h"

#include <cmath>

#include "Interpolation/qv1DFunctionFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"


qvHueWarpConnector::qvHueWarpConnector(const qvCountedPointer<qv1DFunction>& function)
    : hueWarpingFunction(function) {}

qvHueWarpConnector::qvHueWarpConnector(const qvDictionary& dictionary) {
    qvHueWarpConnector::Load(dictionary);
}

qvHueWarpConnector::~qvHueWarpConnector() = default;

qvCountedPointer<qvConnector> qvHueWarpConnector::CloneReference() const {
    return qvCountedPointer<qvConnector>(new qvHueWarpConnector(*this));
}

void qvHueWarpConnector::SetHueWarpingFunction(const qvCountedPointer<qv1DFunction>& function) {
    if (&function != &hueWarpingFunction) hueWarpingFunction = function;
}

bool qvHueWarpConnector::Convert(const qvDeviceCoord&, const qvLabTriple& in, qvLabTriple& out) {
    if (hueWarpingFunction.IsEmpty())
        throw qvInvalidOperationException("qvHueWarpConnector has no hue-warping function", QV_HERE);
    const double c = std::sqrt(in.a * in.a + in.b * in.b);
    const double h = std::atan2(in.b, in.a);
    // The function returns an offset in radians, not the new hue. A hue of 3.0 with an offset of
    // 0.5 gives 3.5, which one turn brings back to about -2.78; cosine and sine give the same
    // colour for either angle.
    double warped = h + hueWarpingFunction->Evaluate(h);
    if (warped < -M_PI) warped += 2.0 * M_PI;
    if (warped > M_PI) warped -= 2.0 * M_PI;
    out = qvLabTriple{in.L, c * std::cos(warped), c * std::sin(warped)};
    return true;
}

void qvHueWarpConnector::Save(qvDictionary& dictionary) const {
    if (hueWarpingFunction.IsEmpty())
        throw qvInvalidOperationException("qvHueWarpConnector has no hue-warping function", QV_HERE);
    qvDictionary base;
    qvConnector::Save(base);
    qvDictionary function;
    hueWarpingFunction->Save(function);
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    // Each Add runs only while the ones before it succeeded, so the status thrown below is that of
    // the first failure.
    if (status == 0) status = dictionary.AddUInt32("version", kVersion);
    if (status == 0) status = dictionary.AddDictionary("base", base);
    if (status == 0) status = dictionary.AddDictionary("hueWarpingFunction", function);
    if (status != 0) throw qvException(status, QV_HERE);
}

void qvHueWarpConnector::Load(const qvDictionary& dictionary) {
    uint32_t id = 0, version = 0;
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", version) != 0) version = 0;
    if (id != kClassCode || version != kVersion)
        throw qvFileFormatException("Invalid qvHueWarpConnector dictionary version", QV_HERE);
    const qvDictionary* base = nullptr;
    const qvDictionary* function = nullptr;
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetDictionary("hueWarpingFunction", function) != 0 || function == nullptr)
        throw qvFileFormatException("qvHueWarpConnector dictionary malformed", QV_HERE);
    // The function is built before the base is loaded and stored last, so a failure in either step
    // leaves the function held so far in place.
    qvCountedPointer<qv1DFunction> restored = qv1DFunctionFactory::CreateFromDictionary(*function);
    qvConnector::Load(*base);
    hueWarpingFunction = restored;
}
