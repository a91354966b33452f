// Applies a visual correction in one direction, so that a chain of connectors
// can step into (direction 0: Correct) or out of (any other direction:
// InverseCorrect) a corrected Lab space. Saved as "cnvc", with its direction.
#pragma once

#include "Connectors/qvConnector.h"
#include "GamutMapping/qvVisualCorrection.h"

class qvVisualCorrectionConnector : public qvConnector {
public:
    // "cnvc"
    static constexpr uint32_t kClassCode = 0x636E7663u;
    static constexpr uint32_t kVersion = 1;

    // Shares the given correction. An empty correction raises
    // qvArgumentNullException.
    qvVisualCorrectionConnector(const qvVisualCorrectionPtr& correction, const uint32_t& direction);
    // A private copy of the other's correction (its Clone) and its direction.
    qvVisualCorrectionConnector(const qvVisualCorrectionConnector& other);
    explicit qvVisualCorrectionConnector(const qvDictionary& dictionary);
    ~qvVisualCorrectionConnector() override;

    qvCountedPointer<qvConnector> CloneReference() const override;
    // Writes Correct (direction 0) or InverseCorrect of the input; always true.
    bool Convert(const qvDeviceCoord& device, const qvLabTriple& in, qvLabTriple& out) override;
    // "direction" is read when present, else the direction is 0.
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;
    // Stores both, sharing the correction; an empty one raises qvArgumentNullException.
    virtual void SetVisualCorrection(const qvVisualCorrectionPtr& correction,
                                     const uint32_t& direction);

    const qvVisualCorrectionPtr& GetVisualCorrection() const { return visualCorrection; }

    uint32_t direction = 0;

private:
    qvVisualCorrectionPtr visualCorrection;
};
