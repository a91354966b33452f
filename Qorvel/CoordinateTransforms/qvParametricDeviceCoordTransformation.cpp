/*
 * Wraps the base class's dictionary in a layer of its own: Save puts the base form under "base"
 * beside a class code and version, and Load checks those two before it hands the nested dictionary
 * to the base class.
 */
#include "CoordinateTransforms/qvParametricDeviceCoordTransformation.h"

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

qvParametricDeviceCoordTransformation::~qvParametricDeviceCoordTransformation() = default;

void qvParametricDeviceCoordTransformation::Load(const qvDictionary& dictionary) {
    uint32_t id = 0;
    uint32_t version = 0;
    dictionary.GetUInt32("id", id);
    dictionary.GetUInt32("version", version);
    if (id != kClassCode || version != kVersion) {
        throw qvFileFormatException(
            "Invalid qvParametricDeviceCoordTransformation dictionary version", QV_HERE);
    }
    const qvDictionary* base = nullptr;
    if (dictionary.GetDictionary("base", base) != 0) {
        throw qvFileFormatException("qvParametricDeviceCoordTransformation dictionary malformed",
                                    QV_HERE);
    }
    // Reached only once the id, the version and the nested dictionary have been accepted, so a
    // refused dictionary leaves the object unchanged.
    qvDeviceCoordTransformation::Load(*base);
}

void qvParametricDeviceCoordTransformation::Save(qvDictionary& dictionary) const {
    qvDictionary base;
    qvDeviceCoordTransformation::Save(base);
    // The first add that fails stops the chain, and its status is the one raised.
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    if (status == 0) status = dictionary.AddUInt32("version", kVersion);
    if (status == 0) status = dictionary.AddDictionary("base", base);
    if (status != 0) throw qvException(status, QV_HERE);
}
