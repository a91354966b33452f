// Parameter vectors for minimisation: values with a status (free, bounded,
// fixed) and bounds per parameter, and composites built from part vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Status of one parameter.
typedef uint32_t qvParameterStatus;
enum : qvParameterStatus {
    qvParameterFree = 0,     // minimised; bounds not enforced by the vector
    qvParameterBounded = 1,  // minimised; clamped to its bounds with a penalty
    qvParameterFixed = 2     // left out of minimisation
};

class qvParameterVector {
public:
    // The default bounds: the largest double divided by 100.
    static constexpr double kDefaultUpperBound = 1.7976931348623156e306;
    static constexpr double kDefaultLowerBound = -1.7976931348623156e306;
    static constexpr double kDefaultPenaltyWeight = 1e10;

    qvParameterVector();
    explicit qvParameterVector(uint32_t count);
    explicit qvParameterVector(const std::vector<double>& values);
    qvParameterVector(const qvParameterVector& other);
    qvParameterVector& operator=(const qvParameterVector& other);
    virtual ~qvParameterVector();

    // n parameters of value 0, status free and default bounds.
    void Resize(uint32_t count);

    virtual void SetStatus(const std::vector<qvParameterStatus>& statuses);
    virtual void SetStatus(uint32_t index, qvParameterStatus status);
    virtual void SetFreeBounds(const std::vector<double>& lower, const std::vector<double>& upper);
    virtual void SetBounds(const std::vector<double>& lower, const std::vector<double>& upper);
    virtual void SetBounds(uint32_t index, double lower, double upper);
    virtual double SetValues(const std::vector<double>& values);
    virtual double SetValue(uint32_t index, double value);
    virtual double SetParameter(uint32_t index, double value, qvParameterStatus status,
                                double lower, double upper);
    virtual double SetFreeValues(const std::vector<double>& values);
    virtual double SetFixedValues(const std::vector<double>& values);

    qvParameterStatus GetStatus(uint32_t index) const;
    void GetFreeBounds(std::vector<double>& lower, std::vector<double>& upper) const;
    void GetBounds(std::vector<double>& lower, std::vector<double>& upper) const;
    void GetBounds(uint32_t index, double& lower, double& upper) const;
    double GetValue(uint32_t index) const;
    void GetValues(std::vector<double>& values) const;
    void GetFreeValues(std::vector<double>& values) const;

    // Every value, in order (GetParameterCount of them).
    const std::vector<double>& Values() const { return values; }
    uint32_t GetParameterCount() const { return static_cast<uint32_t>(values.size()); }
    uint32_t GetFreeCount() const { return static_cast<uint32_t>(freeIndices.size()); }
    uint32_t GetFixedCount() const { return static_cast<uint32_t>(fixedIndices.size()); }
    const std::vector<uint32_t>& GetFreeIndices() const { return freeIndices; }
    const std::vector<uint32_t>& GetFixedIndices() const { return fixedIndices; }
    double GetPenaltyWeight() const { return penaltyWeight; }

protected:
    // Rebuilds the free and fixed index lists from the statuses.
    void RebuildIndices();
    // Clamps parameter i when it is bounded and returns its penalty.
    double Clamp(uint32_t i);
    // Clamps every bounded parameter and returns the penalty sum.
    double ClampAll();
    void CheckIndex(uint32_t index) const;
    void CheckPerParameter(size_t length) const;
    static void CheckAtLeast(size_t length, size_t needed);

    std::vector<double> values;
    std::vector<uint32_t> freeIndices;
    std::vector<uint32_t> fixedIndices;
    std::vector<qvParameterStatus> status;
    std::vector<double> lowerBounds;
    std::vector<double> upperBounds;
    double penaltyWeight;
};

// A parameter vector made of part vectors. The flat vector holds the parameters
// of every part in order; every change made through the composite is passed on
// to the part that owns the parameter.
class qvCompositeParameterVector : public qvParameterVector {
public:
    qvCompositeParameterVector();
    explicit qvCompositeParameterVector(const std::vector<qvParameterVector>& parts);
    qvCompositeParameterVector(const qvCompositeParameterVector& other);
    qvCompositeParameterVector& operator=(const qvCompositeParameterVector& other);
    ~qvCompositeParameterVector() override;

    void SetStatus(const std::vector<qvParameterStatus>& statuses) override;
    void SetStatus(uint32_t index, qvParameterStatus status) override;
    void SetFreeBounds(const std::vector<double>& lower, const std::vector<double>& upper) override;
    void SetBounds(const std::vector<double>& lower, const std::vector<double>& upper) override;
    void SetBounds(uint32_t index, double lower, double upper) override;
    double SetValues(const std::vector<double>& values) override;
    double SetValue(uint32_t index, double value) override;
    double SetParameter(uint32_t index, double value, qvParameterStatus status, double lower,
                        double upper) override;
    double SetFreeValues(const std::vector<double>& values) override;
    double SetFixedValues(const std::vector<double>& values) override;

    virtual bool AppendChild(const qvParameterVector& part);
    virtual bool RemoveChild(uint32_t part);

    uint32_t GetPartCount() const { return static_cast<uint32_t>(parts.size()); }
    qvParameterVector& GetPart(uint32_t part);
    const qvParameterVector& GetPart(uint32_t part) const;
    void SetPart(uint32_t part, const qvParameterVector& vector);

    void SetPartStatus(uint32_t part, const std::vector<qvParameterStatus>& statuses);
    void SetPartStatus(uint32_t part, uint32_t index, qvParameterStatus status);
    void SetPartBounds(uint32_t part, const std::vector<double>& lower,
                       const std::vector<double>& upper);
    void SetPartBounds(uint32_t part, uint32_t index, double lower, double upper);
    double SetPartValues(uint32_t part, const std::vector<double>& values);
    double SetPartValue(uint32_t part, uint32_t index, double value);

    // Which part a flat parameter belongs to, and its index inside that part.
    uint32_t GetPartIndex(uint32_t index) const;
    uint32_t GetLocalIndex(uint32_t index) const;

    // Rebuilds the flat vector from the parts; returns the parameter count.
    uint32_t Rebuild();

private:
    // The part holding flat parameter i, or null when the layout does not know it.
    qvParameterVector* PartOf(uint32_t i);
    void CheckPart(uint32_t part) const;

    std::vector<qvParameterVector> parts;
    std::vector<uint32_t> partIndex;
    std::vector<uint32_t> localIndex;
};
