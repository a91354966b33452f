// What the two white-point connectors share: the media white, held as the
// reference white of a second Lab converter, and the dictionary form
// {"id", "version", "base", "relativeXYZLab"}.
#pragma once

#include "Connectors/qvConnector.h"

class qvWhitePointConnector : public qvConnector {
public:
    // Ignored unless X, Y and Z are all above 0.
    virtual void SetMediaWhite(const qvXYZ& white);

    const qvXYZ& GetMediaWhite() const { return relativeXYZLab.GetReferenceWhite(); }

    qvCIELabConvert relativeXYZLab;

protected:
    qvWhitePointConnector() = default;
    explicit qvWhitePointConnector(const qvXYZ& referenceWhite) : qvConnector(referenceWhite) {}
    qvWhitePointConnector(const qvWhitePointConnector& other) = default;

    // className names the concrete class in the messages of a refused dictionary.
    void LoadWhitePoint(const qvDictionary& dictionary, uint32_t classCode, uint32_t version,
                        const char* className);
    void SaveWhitePoint(qvDictionary& dictionary, uint32_t classCode, uint32_t version) const;
};
