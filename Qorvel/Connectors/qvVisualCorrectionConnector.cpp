/*
 * Converts a Lab colour by handing it to a held visual correction, with the direction choosing the
 * forward or the inverse mapping. The two ways to fill the object, SetVisualCorrection and Load,
 * end in the same two members, and Convert only reads them. Convert calls through the correction
 * without testing it, which is why SetVisualCorrection refuses an empty one. Setting shares the
 * caller's correction, while copying, and so CloneReference, makes a separate one.
 */
#include "Connectors/qvVisualCorrectionConnector.h"

#include "Connectors/qvConnectorFactory.h"
#include "GamutMapping/qvVisualCorrectionFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

QV_REGISTER_CONNECTOR(qvVisualCorrectionConnector);

qvVisualCorrectionConnector::qvVisualCorrectionConnector(const qvVisualCorrectionPtr& correction,
                                                         const uint32_t& direction_) {
    qvVisualCorrectionConnector::SetVisualCorrection(correction, direction_);
}

// Clone is called through the pointer, so an empty correction is tested for first and copied as an
// empty pointer.
qvVisualCorrectionConnector::qvVisualCorrectionConnector(const qvVisualCorrectionConnector& other)
    : qvConnector(other),
      direction(other.direction),
      visualCorrection(other.visualCorrection.IsEmpty() ? qvVisualCorrectionPtr()
                                                        : other.visualCorrection->Clone()) {}

qvVisualCorrectionConnector::qvVisualCorrectionConnector(const qvDictionary& dictionary) {
    qvVisualCorrectionConnector::Load(dictionary);
}

qvVisualCorrectionConnector::~qvVisualCorrectionConnector() = default;

qvCountedPointer<qvConnector> qvVisualCorrectionConnector::CloneReference() const {
    return qvCountedPointer<qvConnector>(new qvVisualCorrectionConnector(*this));
}

void qvVisualCorrectionConnector::SetVisualCorrection(const qvVisualCorrectionPtr& correction,
                                                      const uint32_t& direction_) {
    if (correction.IsEmpty())
        throw qvArgumentNullException("Visual correction not specified", QV_HERE);
    visualCorrection = correction;
    direction = direction_;
}

bool qvVisualCorrectionConnector::Convert(const qvDeviceCoord&, const qvLabTriple& in,
                                          qvLabTriple& out) {
    // The device coordinate plays no part in the result. Direction 2, for example, takes the
    // inverse branch just as 1 does.
    out = direction == 0 ? visualCorrection->Correct(in) : visualCorrection->InverseCorrect(in);
    return true;
}

void qvVisualCorrectionConnector::Load(const qvDictionary& dictionary) {
    uint32_t id = 0;
    uint32_t version = 0;
    // A failed read counts as 0, which matches neither the class code nor version 1, so a missing
    // entry is refused like a wrong one.
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", version) != 0) version = 0;
    if (id != kClassCode || version != kVersion)
        throw qvFileFormatException("Invalid qvVisualCorrectionConnector dictionary version",
                                    QV_HERE);
    const qvDictionary* base = nullptr;
    const qvDictionary* correction = nullptr;
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetDictionary("visualCorrection", correction) != 0 || correction == nullptr)
        throw qvFileFormatException("qvVisualCorrectionConnector dictionary malformed", QV_HERE);
    uint32_t savedDirection = 0;
    // The entry may be absent, which leaves 0 (Correct), but one that is present and unreadable is
    // refused as malformed.
    if (dictionary.FindItem("direction") && dictionary.GetUInt32("direction", savedDirection) != 0)
        throw qvFileFormatException("qvVisualCorrectionConnector dictionary malformed", QV_HERE);
    qvConnector::Load(*base);
    // Correction and direction are replaced after the other steps that can throw. If the factory
    // throws, both keep their former values.
    visualCorrection = qvVisualCorrectionFactory::CreateVisualCorrection(*correction);
    direction = savedDirection;
}

void qvVisualCorrectionConnector::Save(qvDictionary& dictionary) const {
    qvDictionary base;
    qvDictionary correction;
    qvConnector::Save(base);
    // Without a correction the nested dictionary stays empty but is still added below, because
    // Load insists on finding that key.
    if (!visualCorrection.IsEmpty()) visualCorrection->Write(correction);
    // The first failure skips the remaining additions, so the exception carries the status of the
    // entry that failed.
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    if (status == 0) status = dictionary.AddUInt32("version", kVersion);
    if (status == 0) status = dictionary.AddDictionary("base", base);
    if (status == 0) status = dictionary.AddDictionary("visualCorrection", correction);
    if (status == 0) status = dictionary.AddUInt32("direction", direction);
    if (status != 0) throw qvException(status, QV_HERE);
}
