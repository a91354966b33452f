// A chain of connectors: a colour passes through each child in append order.
// Every child must agree with the first child's reference white. A composite
// has no dictionary form.
#pragma once

#include <vector>

#include "Connectors/qvConnector.h"

class qvCompositeConnector : public qvConnector {
public:
    // "ccnr"
    static constexpr uint32_t kClassCode = 0x63636E72u;

    qvCompositeConnector();
    // Each child is copied with its CloneReference.
    qvCompositeConnector(const qvCompositeConnector& other);
    // Always fails: a composite cannot be restored.
    explicit qvCompositeConnector(const qvDictionary& dictionary);
    ~qvCompositeConnector() override;

    qvCountedPointer<qvConnector> CloneReference() const override;
    // Every child runs; the result is the AND of theirs. No children: true,
    // out untouched.
    bool Convert(const qvDeviceCoord& device, const qvLabTriple& in, qvLabTriple& out) override;
    bool ConvertXYZ(const qvDeviceCoord& device, const qvXYZ& in, qvXYZ& out) override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;
    // Shares the child after the white test against the first child; an
    // empty pointer raises qvArgumentNullException.
    virtual void AppendChild(const qvCountedPointer<qvConnector>& child);
    virtual void RemoveChild(const qvCountedPointer<qvConnector>& child);

    const std::vector<qvCountedPointer<qvConnector>>& GetChildren() const { return children; }

    const double whiteMatchTolerance;
    std::vector<qvCountedPointer<qvConnector>> children;
};
