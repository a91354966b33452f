// The gamut mapping of a one-colorant process. Such a process prints only a
// curve in Lab, from the paper (tint 0) to the solid (tint 1); every colour
// is moved onto that curve by one of four rules and comes back with the tint
// that prints it, so the result is always exactly printable.
//
// All curve work happens at construction: 101 samples of the model, their
// simplification to a polyline of at most 20 segments and a model resampled
// by path length. A conversion writes the separator's target, so one mapping
// serves one thread at a time; the model is only read.
//
// A conversion depends only on the colour and the settings below, and the
// tables of one profile ask about the same colours, so every answer is kept
// (up to kMaxRemembered of them, forgotten when a setting changes) and a
// repeated colour is answered from that store with the same bits.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ForwardModels/qvMonochromaticForwardModel.h"
#include "GamutGeometry/qvLabTriangle.h"
#include "GamutMapping/qvGamutMapping.h"
#include "Separators/qvMonochromaticSeparator.h"

class qvMonochromaticGamutMapping : public qvGamutMapping {
public:
    // Mapping modes; any other value acts as kSampledBlend.
    enum : uint32_t { kSampledBlend = 0, kDirectSeparation = 1, kPolylineProjection = 2, kLightnessRamp = 3 };
    static constexpr uint32_t kMaxSegments = 20;
    static constexpr uint32_t kMaxProjectionSteps = 2000;
    static constexpr size_t kMaxRemembered = size_t(1) << 20;

    // The model must have one channel; the separator searches tints between
    // the two bounds (in either order), while the curve is always sampled
    // over tints 0 to 1. Failures of the model and of the resampled model's
    // set-up (a colour that never changes) pass through.
    qvMonochromaticGamutMapping(const qvCountedPointer<qvForwardModel>& model, double boundA, double boundB);
    ~qvMonochromaticGamutMapping() override;

    // ConvertWithDeviceCoord on a copy of the device coordinate.
    bool Convert(const qvDeviceCoord& device, const qvLabTriple& in, qvLabTriple& out) override;
    // Always true: the model's colour at the tint the rule picks, with that
    // tint in channel 0 of device (a coordinate without channels gets one).
    bool ConvertWithDeviceCoord(const qvLabTriple& in, qvLabTriple& out, qvDeviceCoord& device) override;
    bool AlwaysGivesDeviceCoord() const override { return true; }

    // The point reached from `in` by following the polyline's field.
    qvLabTriple ProjectOntoPolyline(const qvLabTriple& in) const;
    // The polyline's attracting field at p (L*, a*, b* components).
    qvLabTriple PolylineField(const qvLabTriple& p) const;

    const std::vector<qvLabLineSegment>& GetPolyline() const { return polyline; }
    double GetTolerance() const { return tolerance; }
    const qvMonochromaticSeparator& GetSeparator() const { return *separator; }

    uint32_t mappingMode = kLightnessRamp;
    double maximumLightness = 100.0;
    double minimumLightness = 0.0;
    double lightnessWeight = 0.33;
    double maximumStep = 0.5;

private:
    struct Key {
        uint64_t bits[3];
        bool operator==(const Key& other) const {
            return bits[0] == other.bits[0] && bits[1] == other.bits[1] && bits[2] == other.bits[2];
        }
    };
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };
    struct Answer {
        qvLabTriple out;
        double tint;
    };
    // The conversion itself, of a coordinate with at least one channel.
    void Map(const qvLabTriple& in, qvLabTriple& out, qvDeviceCoord& device);
    // Forgets the answers when a setting has changed since they were given.
    void CheckRememberedSettings();
    // PolylineField at p, and the distance from p to the polyline.
    qvLabTriple FieldAndDistance(const qvLabTriple& p, double& distance) const;

    // Simplifies the points to at most kMaxSegments segments (Ramer-Douglas-
    // Peucker with a growing tolerance); keeps the tolerance last used.
    void Simplify(const std::vector<qvLabTriple>& points);

    // A segment of the polyline with what every step of the projection asks
    // of it worked out once (the same operations, so the same bits).
    struct Piece {
        qvLabTriple A, B, d;       // the ends and B - A
        double squaredLength;      // |d|^2
        double length;             // |d|
        bool joinsPrevious;        // A is bit for bit the previous segment's B
    };

    std::vector<qvLabLineSegment> polyline;
    std::vector<Piece> pieces;
    qvCountedPointer<qvForwardModel> model;
    qvCountedPointer<qvMonochromaticSeparator> separator;
    qvCountedPointer<qvMonochromaticForwardModel> rampModel;
    double tolerance = 0.1;
    qvDeviceCoord scratch;
    qvDeviceCoord sample;
    std::unordered_map<Key, Answer, KeyHash> remembered;
    double rememberedSettings[5] = {};
};
