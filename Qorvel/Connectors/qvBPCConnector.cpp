/*
 * Compensates black points by scaling each colour's XYZ distance from the reference white with a
 * single factor. Update derives that factor from the two black lightness values and the converter,
 * so it has to run after a change to any of them; the constructor taking blacks and Load both end
 * with it. Convert only reads the factor, and ConvertXYZ wraps Convert in a trip through Lab.
 */
#include "Connectors/qvBPCConnector.h"

#include <algorithm>

#include "Connectors/qvConnectorFactory.h"
#include "Connectors/qvLocalLabConvert.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

QV_REGISTER_CONNECTOR(qvBPCConnector);

// No Update is needed: with both blacks at 0 the numerator and denominator of the scale are equal,
// which gives the initial 1.
qvBPCConnector::qvBPCConnector() = default;

qvBPCConnector::qvBPCConnector(const qvXYZ& referenceWhite, const double& srcBlack,
                               const double& dstBlack, const bool& limitBlackL)
    : qvConnector(referenceWhite) {
    // With limitBlackL a black of 70 is used as 50; without it 70 stays. Negative values become 0
    // either way.
    const double limit = limitBlackL ? 50.0 : 100.0;
    srcBlackL = srcBlack < 0.0 ? 0.0 : std::min(srcBlack, limit);
    dstBlackL = dstBlack < 0.0 ? 0.0 : std::min(dstBlack, limit);
    Update();
}

qvBPCConnector::qvBPCConnector(const qvDictionary& dictionary) { qvBPCConnector::Load(dictionary); }

qvBPCConnector::~qvBPCConnector() = default;

qvCountedPointer<qvConnector> qvBPCConnector::CloneReference() const {
    // The copy constructor leaves the conversion without its visual
    // correction; the assignment gives the copy a clone of it.
    qvBPCConnector* copy = new qvBPCConnector(*this);
    qvCountedPointer<qvConnector> result(copy);
    copy->convertXYZLab = convertXYZLab;
    return result;
}

void qvBPCConnector::Update() {
    // Both blacks are neutral, so Y alone fixes the scale. With the source black at 0.2 of the
    // white's Y and the destination black at 0, it is 1 / 0.8 = 1.25.
    const double ySource = convertXYZLab.LabtoXYZ(qvLabTriple{srcBlackL, 0.0, 0.0}).y;
    const double yDestination = convertXYZLab.LabtoXYZ(qvLabTriple{dstBlackL, 0.0, 0.0}).y;
    const double yWhite = convertXYZLab.GetReferenceWhite().y;
    const double denominator = yWhite - ySource;
    // A source black with the white's own Y has no distance from white left to scale, so no factor
    // could move it.
    if (denominator == 0.0)
        throw qvDivideByZeroException(
            "Black point compensation with a source black as light as the white", QV_HERE);
    blackScale = (yWhite - yDestination) / denominator;
}

bool qvBPCConnector::Convert(const qvDeviceCoord&, const qvLabTriple& in, qvLabTriple& out) {
    // Local conversions: a shared chain converts on several threads at once.
    const qvXYZ xyz = qvLocalLabtoXYZ(convertXYZLab, in);
    const qvXYZ& white = convertXYZLab.GetReferenceWhite();
    const double k = blackScale;
    // With k = 1.25, a Y of 0.2 of the white becomes 1 - 1.25 * 0.8 = 0, and a Y of 0.6 becomes 1
    // - 1.25 * 0.4 = 0.5.
    const qvXYZ scaled(white.x - k * (white.x - xyz.x), white.y - k * (white.y - xyz.y),
                       white.z - k * (white.z - xyz.z));
    out = qvLocalXYZtoLab(convertXYZLab, scaled);
    return true;
}

bool qvBPCConnector::ConvertXYZ(const qvDeviceCoord& device, const qvXYZ& in, qvXYZ& out) {
    const qvLabTriple lab = convertXYZLab.XYZtoLab(in);
    qvLabTriple converted;
    Convert(device, lab, converted);
    out = convertXYZLab.LabtoXYZ(converted);
    // Colours darker than the source black can be scaled below 0, which the lower bound removes.
    out.x = std::clamp(out.x, 0.0, 999.0);
    out.y = std::clamp(out.y, 0.0, 999.0);
    out.z = std::clamp(out.z, 0.0, 999.0);
    return true;
}

void qvBPCConnector::Load(const qvDictionary& dictionary) {
    uint32_t id = 0;
    uint32_t version = 0;
    // A missing or unreadable entry counts as 0, which matches neither expected value and so is
    // rejected like a wrong one.
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", version) != 0) version = 0;
    if (id != kClassCode || version != kVersion)
        throw qvFileFormatException("Invalid qvBPCConnector dictionary version", QV_HERE);
    const qvDictionary* base = nullptr;
    double source = 0.0;
    double destination = 0.0;
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetDouble("srcBlackL", source) != 0 ||
        dictionary.GetDouble("dstBlackL", destination) != 0)
        throw qvFileFormatException("qvBPCConnector dictionary malformed", QV_HERE);
    // The white has to be restored before Update, which measures both blacks against it.
    qvConnector::Load(*base);
    srcBlackL = source;
    dstBlackL = destination;
    Update();
}

void qvBPCConnector::Save(qvDictionary& dictionary) const {
    // The base part gets a dictionary of its own because it also writes the keys id and version.
    qvDictionary base;
    qvConnector::Save(base);
    // The first failing status skips the remaining additions and is the one thrown.
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    if (status == 0) status = dictionary.AddUInt32("version", kVersion);
    if (status == 0) status = dictionary.AddDictionary("base", base);
    if (status == 0) status = dictionary.AddDouble("srcBlackL", srcBlackL, false);
    if (status == 0) status = dictionary.AddDouble("dstBlackL", dstBlackL, false);
    if (status != 0) throw qvException(status, QV_HERE);
}
