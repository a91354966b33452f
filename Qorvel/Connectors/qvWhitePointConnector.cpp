/*
 * Holds the media white as the reference white of a second Lab converter and moves that converter
 * to and from a dictionary together with the base connector's state. Derived connectors call
 * LoadWhitePoint and SaveWhitePoint with the same class code and version, since loading refuses a
 * dictionary whose pair differs.
 */
#include "Connectors/qvWhitePointConnector.h"

#include <string>

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

void qvWhitePointConnector::SetMediaWhite(const qvXYZ& white) {
    // A refused white leaves the previous one in force without any signal. NaN fails these
    // comparisons too, so it is also ignored.
    if (white.x > 0.0 && white.y > 0.0 && white.z > 0.0) relativeXYZLab.SetReferenceWhite(white);
}

void qvWhitePointConnector::LoadWhitePoint(const qvDictionary& dictionary, uint32_t classCode,
                                           uint32_t version, const char* className) {
    uint32_t id = 0;
    uint32_t found = 0;
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", found) != 0) found = 0;
    if (id != classCode || found != version) {
        throw qvFileFormatException("Invalid " + std::string(className) + " dictionary version", QV_HERE);
    }
    const qvDictionary* base = nullptr;
    const qvDictionary* relative = nullptr;
    // Both nested dictionaries are located before either is loaded, so a missing one throws while
    // this object is still unchanged.
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetDictionary("relativeXYZLab", relative) != 0 || relative == nullptr) {
        throw qvFileFormatException(std::string(className) + " dictionary malformed", QV_HERE);
    }
    qvConnector::Load(*base);
    relativeXYZLab.Load(*relative);
}

void qvWhitePointConnector::SaveWhitePoint(qvDictionary& dictionary, uint32_t classCode,
                                           uint32_t version) const {
    qvDictionary base;
    qvDictionary relative;
    qvConnector::Save(base);
    relativeXYZLab.Save(relative);
    int32_t status = dictionary.AddUInt32("id", classCode);
    if (status == 0) status = dictionary.AddUInt32("version", version);
    if (status == 0) status = dictionary.AddDictionary("base", base);
    if (status == 0) status = dictionary.AddDictionary("relativeXYZLab", relative);
    if (status != 0) throw qvException(status, QV_HERE);
}
