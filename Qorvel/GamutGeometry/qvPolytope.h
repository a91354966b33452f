// Device-value limits (per-channel range, sum limit, number of channels on at
// once) and the two-dimensional faces of the device set they allow.
#pragma once

#include <cstdint>
#include <vector>

class qvPolytopeBounds {
public:
    // n channels from 0 to 1, sum limit n, all channels may be on at once.
    explicit qvPolytopeBounds(const uint32_t& numChannels);
    // minimum and maximum of different lengths raise qvArgumentInvalidException.
    qvPolytopeBounds(const std::vector<double>& minimumIn, const std::vector<double>& maximumIn,
                     uint32_t maxActiveChannelsIn, double sumLimitIn);
    qvPolytopeBounds(const qvPolytopeBounds&) = default;
    qvPolytopeBounds& operator=(const qvPolytopeBounds&) = default;
    virtual ~qvPolytopeBounds() = default;

    uint32_t maxActiveChannels = 0;
    double sumLimit = 0.0;
    // Bit flags of channels that bend the black (set by the colorant-set
    // builders; nothing in the geometry reads it).
    uint64_t blackBendFlags = 0;
    std::vector<double> minimum;
    std::vector<double> maximum;
};

struct qvPlanePoint {
    double x = 0.0;
    double y = 0.0;
    int32_t id = -1;
};

struct qvPolytopeFace {
    std::vector<double> direction1;
    std::vector<double> direction2;
    std::vector<double> origin;
    double width = 0.0;
    double height = 0.0;
    std::vector<qvPlanePoint> polygon;
    // 0 within the sum limit, 1 cut by it, 2 on the sum-limit plane, -1 beyond it.
    int32_t state = 0;

    // One device point (clamped to [0, 1]) per outline vertex.
    void SamplePoints(std::vector<std::vector<double>>& points) const;
    // Device values of one in-face point; device is grown to the channel count.
    void MapToDevice(const qvPlanePoint& point, std::vector<double>& device) const;
};

class qvPolytope {
public:
    explicit qvPolytope(const qvPolytopeBounds& bounds);
    qvPolytope(const qvPolytope&) = default;
    virtual ~qvPolytope() = default;

    std::vector<qvPolytopeFace> faces;
    uint32_t numChannels = 0;

private:
    void AddBoxFaces(const qvPolytopeBounds& bounds);
    void ClipBySumLimit(double sumLimit);
    void AddSumLimitFaces(const qvPolytopeBounds& bounds);
    bool AddCrossSection(uint32_t i, uint32_t j, uint32_t k, double r,
                         const std::vector<double>& minimum, const std::vector<double>& maximum);
};
