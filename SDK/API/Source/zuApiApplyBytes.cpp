// Profiles applied to lists of bytes: device bytes to Lab bytes through one
// profile, and device bytes of a source profile to device bytes of a
// destination profile with the Lab between them held in double precision.
//
// Each call builds its model (and separator) for itself and caches nothing
// between calls, so any number of threads may convert through the same
// profile handles. Within a call, pixels repeat (flat areas, gradients): the
// last result of each pixel value is kept in a table of at most 16384
// entries, so a call's memory does not grow with its point count beyond
// that. A kept result is the one the model and separator give, so the bytes
// are the same with or without it. Long lists into a matrix/TRC destination
// take their bytes from the separator's byte steps (the same bytes), and
// lookup-table sources read their table cells from per-byte tables and run
// the model's arithmetic in the pixel loop (the same Lab).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "API/Source/zuApiApply.h"
#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiLists.h"
#include "ColorSpaces/qvLabCurve.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "ObjectClasses/zuProfile.h"
#include "Separators/qvMatrixTRCSeparator.h"

namespace {

// Results of repeated pixel values within one call: direct-mapped, keyed by
// the point's bytes (up to 7 channels) with a flag bit, so an empty entry
// never matches.
class zuApplyBytesMemo {
public:
    static constexpr uint32_t kMaxInputs = 7;
    static constexpr uint32_t kMaxOutputs = 16;

    // No table for short lists or wide pixels.
    zuApplyBytesMemo(uint32_t inputs, uint32_t outputs, uint32_t points) : inputs_(inputs), outputs_(outputs) {
        if (inputs > kMaxInputs || outputs > kMaxOutputs || points < 256) return;
        uint32_t size = 256;
        while (size < 16384 && size < points) size *= 2;
        entries_.resize(size);
        mask_ = size - 1;
    }
    bool Enabled() const { return !entries_.empty(); }
    // The entry of the pixel; Hit tells whether it holds its result.
    struct Entry {
        uint64_t key = 0;
        uint8_t out[kMaxOutputs];
    };
    Entry& Find(const uint8_t* in, uint64_t& key) {
        key = uint64_t(1) << 63;
        for (uint32_t c = 0; c < inputs_; ++c) key |= uint64_t(in[c]) << (8 * c);
        uint64_t h = key * 0x9E3779B97F4A7C15ull;
        return entries_[static_cast<size_t>(h >> 40) & mask_];
    }
    uint32_t Outputs() const { return outputs_; }

private:
    uint32_t inputs_, outputs_;
    size_t mask_ = 0;
    std::vector<Entry> entries_;
};

// From this many points on, a matrix/TRC separator gives the output bytes
// itself: it finds once where each channel's byte steps up, which costs about
// as much as converting a few thousand points the plain way.
constexpr uint32_t kZuApplyBytesStepsMinimum = 4096;

// A point's bytes: three (the common case) copied without a library call.
inline void zuApplyBytesCopy(uint8_t* to, const uint8_t* from, uint32_t count) {
    if (count == 3) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
    } else {
        std::memcpy(to, from, count);
    }
}

// A channel's byte steps, and bands of 2^-16..1 of 1/512 octave each, small
// enough that each holds at most one step of a power curve: per band the
// byte just below it, or -1 when the band and the margin around it hold
// more than one step. With a margin of 0 every byte it gives is the steps'
// byte; with a larger one it gives none within the margin of a step.
struct zuByteBands {
    static constexpr int kOctaves = 16, kBandBits = 9;
    static constexpr uint32_t kBands = uint32_t(kOctaves) << kBandBits;
    static constexpr uint64_t kFirstBand = uint64_t(1023 - kOctaves) << kBandBits;

    static uint32_t Band(double x) {
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        return static_cast<uint32_t>((bits >> (52 - kBandBits)) - kFirstBand);
    }
    static double BandStart(uint32_t band) {
        const uint64_t bits = (uint64_t(band) + kFirstBand) << (52 - kBandBits);
        double x;
        std::memcpy(&x, &bits, sizeof x);
        return x;
    }

    void Prepare(const qvTRCByteSteps& byteSteps, double m) {
        margin = m;
        for (uint32_t k = 1; k < 256; ++k) steps[k] = byteSteps.Step(k);
        steps[0] = -std::numeric_limits<double>::infinity();
        steps[256] = std::numeric_limits<double>::infinity();
        for (uint32_t band = 0; band < kBands; ++band) {
            const uint8_t low = byteSteps.Byte(BandStart(band) - margin);
            const uint8_t high = byteSteps.Byte((band + 1 < kBands ? BandStart(band + 1) : 1.0) + margin);
            bands[band] = high - low <= 1 ? low : -1;
        }
        const double most = std::numeric_limits<double>::max();
        const uint8_t lowest = byteSteps.Byte(-most), highest = byteSteps.Byte(most);
        below = lowest == byteSteps.Byte(margin) ? lowest : -1;
        above = highest == byteSteps.Byte(1.0 - margin) ? highest : -1;
    }

    // The byte of a linear value x, or -1 where it needs the full way.
    // Inlined into the pixel loops.
    [[gnu::always_inline]] int32_t Byte(double x) const {
        if (x >= kLowest && x < 1.0) {
            const int32_t low = bands[Band(x)];
            if (low < 0) return -1;
            const double next = steps[low + 1];
            return std::fabs(x - next) >= margin ? low + (x >= next) : -1;
        }
        if (x < 0.0) return x >= -std::numeric_limits<double>::max() ? below : -1;
        if (x >= 1.0) return x <= std::numeric_limits<double>::max() ? above : -1;
        // Between 0 and the first band.
        const int32_t b =
            static_cast<int32_t>(std::upper_bound(steps + 1, steps + 256, x) - (steps + 1));
        return x - margin >= steps[b] && x + margin < steps[b + 1] ? b : -1;
    }

    // Byte of bands prepared with a margin of 0, without the margin's test.
    [[gnu::always_inline]] int32_t StepByte(double x) const {
        if (x >= kLowest && x < 1.0) {
            const int32_t low = bands[Band(x)];
            return low < 0 ? -1 : low + (x >= steps[low + 1]);
        }
        return Byte(x);
    }

    static constexpr double kLowest = 1.0 / 65536.0;
    double margin = 0.0;
    double steps[257] = {};
    int16_t bands[kBands] = {};
    int32_t below = -1, above = -1;
};

// Bytes from a matrix/TRC source to a matrix/TRC destination. The Lab
// between them leaves the XYZ as it was, up to rounding: the destination's
// linear values are one matrix (the destination's inverse matrix, the ratio
// of the two Lab whites, the source's matrix) times the source's linear
// values, within about 1e-13 of the scale of the terms. Where a channel's
// linear value from that matrix lies at least a margin (1e-9 of that scale)
// from every value at which the channel's byte steps up, its byte is the one
// the full conversion gives. Colours with a channel closer to a step go the
// full way.
class zuMatrixPairBytes {
public:
    static constexpr double kMargin = 1e-9;

    bool Prepare(qvMatrixTRCForwardModel& model, qvMatrixTRCSeparator& separator) {
        const qvCIELabConvert& from = model.m_ConvertXYZLab;
        const qvCIELabConvert& to = separator.labConvert;
        if (!from.GetVisualCorrection().IsEmpty() || !to.GetVisualCorrection().IsEmpty()) return false;
        if (model.matrix.size() != 9 || !separator.PrepareBytes()) return false;
        const double ratio[3] = {
            100.0 / from.GetYscale() * from.GetInvReferenceWhite().x * (to.GetYscale() / 100.0) * to.GetReferenceWhite().x,
            100.0 / from.GetYscale() * from.GetInvReferenceWhite().y * (to.GetYscale() / 100.0) * to.GetReferenceWhite().y,
            100.0 / from.GetYscale() * from.GetInvReferenceWhite().z * (to.GetYscale() / 100.0) * to.GetReferenceWhite().z};
        const double* inverse = separator.inverseMatrix.data();
        const double* forward = model.matrix.data();
        double largest[3] = {0.0, 0.0, 0.0};
        for (uint32_t c = 0; c < 3; ++c) {
            linear_[c] = model.ByteLinear(c);
            for (uint32_t k = 0; k < 256; ++k) largest[c] = std::max(largest[c], std::fabs(linear_[c][k]));
        }
        double scale = 0.0;
        for (uint32_t j = 0; j < 3; ++j) {
            double rowScale = 0.0;
            for (uint32_t c = 0; c < 3; ++c) {
                double v = 0.0;
                for (uint32_t k = 0; k < 3; ++k) {
                    v += inverse[3 * j + k] * ratio[k] * forward[3 * k + c];
                    rowScale += std::fabs(inverse[3 * j + k] * ratio[k] * forward[3 * k + c]) * largest[c];
                }
                if (!std::isfinite(v)) return false;
                matrix_[3 * j + c] = v;
            }
            scale = std::max(scale, rowScale);
        }
        const double margin = kMargin * (1.0 + scale);
        if (!std::isfinite(margin)) return false;
        for (uint32_t j = 0; j < 3; ++j) channels_[j].Prepare(separator.ByteSteps(j), margin);
        return true;
    }

    void Convert(qvMatrixTRCForwardModel& model, qvMatrixTRCSeparator& separator, const uint8_t* in, uint32_t step,
                 uint32_t points, uint8_t* out) const {
        const double* a = matrix_;
        for (uint32_t pt = 0; pt < points; ++pt, in += step, out += 3) {
            const double r = linear_[0][in[0]], g = linear_[1][in[1]], b = linear_[2][in[2]];
            const int32_t c0 = channels_[0].Byte(a[0] * r + a[1] * g + a[2] * b);
            const int32_t c1 = channels_[1].Byte(a[3] * r + a[4] * g + a[5] * b);
            const int32_t c2 = channels_[2].Byte(a[6] * r + a[7] * g + a[8] * b);
            if ((c0 | c1 | c2) >= 0) {
                out[0] = static_cast<uint8_t>(c0);
                out[1] = static_cast<uint8_t>(c1);
                out[2] = static_cast<uint8_t>(c2);
                continue;
            }
            qvLabTriple lab;
            model.EvaluateManyBytes(&in, 1, &lab);
            separator.SeparateBytes(lab, out);
        }
    }

private:
    double matrix_[9] = {};
    const double* linear_[3] = {};
    zuByteBands channels_[3];
};

// The bytes a matrix/TRC separator's SeparateBytes gives, with its Lab to
// XYZ conversion and its matrix written out here in the same operations and
// its byte steps read through bands (margin 0); a colour whose linear value
// is not finite goes through SeparateBytes itself. About 55 KB. Reads the separator, which must outlive
// it.
class zuMatrixSeparatorBytes {
public:
    bool Prepare(qvMatrixTRCSeparator& separator) {
        const qvCIELabConvert& convert = separator.labConvert;
        if (!convert.GetVisualCorrection().IsEmpty() || !separator.PrepareBytes() ||
            separator.inverseMatrix.size() != 9)
            return false;
        separator_ = &separator;
        white_ = convert.GetReferenceWhite();
        yScale_ = convert.GetYscale();
        for (uint32_t i = 0; i < 9; ++i) matrix_[i] = separator.inverseMatrix[i];
        for (uint32_t j = 0; j < 3; ++j) {
            steps_[j] = &separator.ByteSteps(j);
            bands_[j].Prepare(separator.ByteSteps(j), 0.0);
        }
        return true;
    }

    [[gnu::always_inline]] void Bytes(const qvLabTriple& lab, uint8_t* out) const {
        double xyz[3] = {0.0, 0.0, 0.0};
        if (!(lab.L == 0.0 && lab.a == 0.0 && lab.b == 0.0)) {
            const double fy = (lab.L + 16.0) / 116.0;
            const double fx = lab.a / 500.0 + fy;
            const double fz = lab.b / -200.0 + fy;
            const double scale = yScale_ / 100.0;
            xyz[0] = scale * (white_.x * qvLabCurve::Inverse(fx));
            xyz[1] = scale * (white_.y * qvLabCurve::Inverse(fy));
            xyz[2] = scale * (white_.z * qvLabCurve::Inverse(fz));
        }
        const double* m = matrix_;
        for (uint32_t j = 0; j < 3; ++j) {
            double v = 0.0;
            v += m[3 * j] * xyz[0];
            v += m[3 * j + 1] * xyz[1];
            v += m[3 * j + 2] * xyz[2];
            if (!std::isfinite(v)) {
                separator_->SeparateBytes(lab, out);
                return;
            }
            const int32_t byte = bands_[j].StepByte(v);
            out[j] = byte >= 0 ? static_cast<uint8_t>(byte) : steps_[j]->Byte(v);
        }
    }

private:
    qvMatrixTRCSeparator* separator_ = nullptr;
    qvXYZ white_;
    double yScale_ = 100.0;
    double matrix_[9] = {};
    const qvTRCByteSteps* steps_[3] = {};
    zuByteBands bands_[3];
};

// Device bytes through a lookup-table model. A byte of a channel gives one
// A-curve value and so one table cell and fraction: Prepare finds those for
// the 256 byte values of each channel, and Evaluate runs the table, the
// output stages and the decoding of the connection space from them as the
// model's Evaluate does (the same operations in the same order), so the Lab
// is the model's to the last bit. Reads the model's evaluator, which must
// outlive it.
class zuLutModelBytes {
public:
    static constexpr uint32_t kMaxInputs = 8;
    // From this many points on the tables pay for themselves.
    static constexpr uint32_t kMinimumPoints = 64;

    // The byte path of a lookup-table model, or null where the model is
    // another kind, the list is short or the path does not apply.
    static std::unique_ptr<zuLutModelBytes> For(qvForwardModel& model, uint32_t inputs, uint32_t points) {
        const auto* lut = dynamic_cast<const qvLutAtoBForwardModel*>(&model);
        if (lut == nullptr || points < kMinimumPoints) return nullptr;
        std::unique_ptr<zuLutModelBytes> bytes(new zuLutModelBytes());
        if (!bytes->Prepare(*lut, inputs)) return nullptr;
        return bytes;
    }

    bool Prepare(const qvLutAtoBForwardModel& model, uint32_t inputs) {
        const qvLutAtoBInterpolator& source = model.GetInterpolator();
        if (!source.IsInitialized() || inputs == 0 || inputs > kMaxInputs ||
            source.GetNumInputChannels() != inputs || source.GetNumOutputChannels() != 3 ||
            model.GetScaling().size() != 3 || model.m_ConnectSpace.GetNumChannels() != 3)
            return false;
        const qvCIELabConvert& rel = model.GetRelLabConvert();
        const qvCIELabConvert& own = model.m_ConvertXYZLab;
        // The copies below leave visual corrections out.
        if (!rel.GetVisualCorrection().IsEmpty() || !own.GetVisualCorrection().IsEmpty()) return false;
        interpolator_ = &source;
        const qvLutFastPath& fast = source.GetFastPath();
        if (!fast.table) return false;
        inputs_ = inputs;
        knots_ = fast.Knots();
        for (uint32_t c = 0; c < inputs; ++c) strides_[c] = fast.Stride(c);
        matrix_ = interpolator_->GetMatrix().size() == 12 ? interpolator_->GetMatrix().data() : nullptr;
        bCurves_ = interpolator_->doBCurveEval;
        unitBCurves_ = bCurves_ && fast.b.size() == 3;
        for (const qvLutFastPath::Curve& c : fast.b) unitBCurves_ = unitBCurves_ && c.unit && !c.clamp;
        lab_ = model.m_ConnectSpace.GetICCConnectSpace() == qvConnectSpace::kLabSignature;
        for (uint32_t c = 0; c < 3; ++c) scaling_[c] = model.GetScaling()[c];
        relative_ = rel;
        convert_ = own;
        const qvXYZ& rw = rel.GetReferenceWhite();
        const qvXYZ& lw = own.GetReferenceWhite();
        sameWhite_ = rw.x == lw.x && rw.y == lw.y && rw.z == lw.z && rel.GetYscale() == own.GetYscale();
        const zuByteQuotients quotients;
        const bool curves = interpolator_->doACurveEval && !fast.a.empty();
        for (uint32_t c = 0; c < inputs; ++c)
            for (uint32_t k = 0; k < 256; ++k) {
                const double x = quotients.value[k];
                uint64_t offset = 0;
                fast.Cell(c, curves ? qvLutFastPath::Evaluate(fast.a[c], x) : x, offset, fractions_[c][k]);
                if (offset > UINT32_MAX) return false;
                offsets_[c][k] = static_cast<uint32_t>(offset);
            }
        return true;
    }

    // The model's Lab of a point's bytes.
    [[gnu::always_inline]] void Evaluate(const uint8_t* in, qvLabTriple& lab) const {
        if (inputs_ == 4) return EvaluateFor<4>(in, lab);
        if (inputs_ == 3) return EvaluateFor<3>(in, lab);
        return EvaluateFor<0>(in, lab);
    }

private:
    // kInputs: the channel count, or 0 for inputs_.
    template <uint32_t kInputs>
    [[gnu::always_inline]] void EvaluateFor(const uint8_t* in, qvLabTriple& lab) const {
        // The table as qvLutFastPath sums it: from the cell's first node
        // along the channels in the order of their fractions, largest first
        // and equal ones in channel order.
        const uint32_t n = kInputs != 0 ? kInputs : inputs_;
        const double* k = knots_;
        double fractions[kMaxInputs];
        for (uint32_t c = 0; c < n; ++c) {
            k += offsets_[c][in[c]];
            fractions[c] = fractions_[c][in[c]];
        }
        uint32_t order[kMaxInputs];
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t rank = 0;
            for (uint32_t j = 0; j < i; ++j) rank += fractions[j] >= fractions[i];
            for (uint32_t j = i + 1; j < n; ++j) rank += fractions[j] > fractions[i];
            order[rank] = i;
        }
        double w[3] = {k[0], k[1], k[2]};
        for (uint32_t r = 0; r < n; ++r) {
            const double* q = k + strides_[order[r]];
            const double f = fractions[order[r]];
            w[0] = w[0] + (q[0] - k[0]) * f;
            w[1] = w[1] + (q[1] - k[1]) * f;
            w[2] = w[2] + (q[2] - k[2]) * f;
            k = q;
        }
        // The output stages as the evaluator applies them.
        const qvLutFastPath& fast = interpolator_->GetFastPath();
        for (size_t i = 0; i < fast.m.size(); ++i) w[i] = qvLutFastPath::Evaluate(fast.m[i], w[i]);
        double pcs[3];
        if (matrix_ != nullptr) {
            const double* e = matrix_;
            for (uint32_t r = 0; r < 3; ++r) {
                double sum = e[9 + r];
                for (uint32_t j = 0; j < 3; ++j) sum += w[j] * e[3 * r + j];
                pcs[r] = sum;
            }
        } else {
            pcs[0] = w[0];
            pcs[1] = w[1];
            pcs[2] = w[2];
        }
        if (unitBCurves_) {
            for (uint32_t i = 0; i < 3; ++i) pcs[i] = qvLutFastPath::Unit(pcs[i]);
        } else if (bCurves_) {
            for (size_t i = 0; i < fast.b.size(); ++i) pcs[i] = qvLutFastPath::Evaluate(fast.b[i], pcs[i]);
        }
        const double p0 = pcs[0] * scaling_[0];
        const double p1 = pcs[1] * scaling_[1];
        const double p2 = pcs[2] * scaling_[2];
        if (lab_) {
            qvLabTriple relative;
            relative.L = p0 > 100.0 ? 100.0 : p0;
            relative.a = p1 - 128.0;
            relative.b = p2 - 128.0;
            if (sameWhite_) {
                lab = relative;
                return;
            }
            lab = convert_.XYZtoLab(relative_.LabtoXYZ(relative));
            return;
        }
        lab = convert_.XYZtoLab(qvXYZ(p0, p1, p2));
    }

    const qvLutAtoBInterpolator* interpolator_ = nullptr;
    uint32_t inputs_ = 0;
    const double* knots_ = nullptr;
    uint64_t strides_[kMaxInputs] = {};
    const double* matrix_ = nullptr;
    bool bCurves_ = true;
    bool unitBCurves_ = false;  // three B curves, each a unit curve
    bool lab_ = true, sameWhite_ = false;
    double scaling_[3] = {};
    mutable qvCIELabConvert relative_, convert_;
    uint32_t offsets_[kMaxInputs][256] = {};
    double fractions_[kMaxInputs][256] = {};
};

}  // namespace

extern "C" {

zuStatus zuApplyProfilesABxByteBuffer(zuHandle* key, const zuByteList* inDeviceCoordList, zuHandle* profile,
                                      int32_t renderingIntent, zuByteList* outLabByteList) {
    zuProfile* p = nullptr;
    return zuCall("zuApplyProfilesABxByteBuffer", key)
        .Require(inDeviceCoordList, profile, outLabByteList)
        .Use(profile, p)
        .Run([&] {
            const qvICCProfilePtr icc = p->GetObject();
            const uint32_t n = zuProfileInputChannels(*icc);
            zuCheckByteListMin("inDeviceCoordList", *inDeviceCoordList, n, 1);
            const uint32_t points = inDeviceCoordList->points;
            zuCheckByteList("outLabByteList", *outLabByteList, 3, points);
            const qvCountedPointer<qvForwardModel> model = zuBuildProfileModel(*icc, renderingIntent, false);
            const zuByteQuotients table;
            // A point takes the profile's channels from its start; surplus
            // channels take no part.
            const uint32_t m = inDeviceCoordList->channels;
            qvDeviceCoord device(n);
            const uint8_t* source = inDeviceCoordList->data;
            uint8_t* target = outLabByteList->data;
            const std::unique_ptr<zuLutModelBytes> lutBytes = zuLutModelBytes::For(*model, n, points);
            zuApplyBytesMemo memo(n, 3, lutBytes != nullptr ? 0 : points);
            for (uint32_t pt = 0; pt < points; ++pt, source += m, target += 3) {
                uint64_t key = 0;
                zuApplyBytesMemo::Entry* kept = memo.Enabled() ? &memo.Find(source, key) : nullptr;
                if (kept != nullptr && kept->key == key) {
                    zuApplyBytesCopy(target, kept->out, 3);
                    continue;
                }
                qvLabTriple lab;
                if (lutBytes != nullptr) {
                    lutBytes->Evaluate(source, lab);
                } else {
                    for (uint32_t c = 0; c < n; ++c) device[c] = table.value[source[c]];
                    model->Evaluate(device, lab);
                }
                target[0] = zuLabLightnessByte(lab.L);
                target[1] = zuLabOpponentByte(lab.a);
                target[2] = zuLabOpponentByte(lab.b);
                if (kept != nullptr) {
                    kept->key = key;
                    zuApplyBytesCopy(kept->out, target, 3);
                }
            }
            return 0;
        });
}

zuStatus zuApplyProfilesABxBAxByteBuffer(zuHandle* key, zuHandle* sourceProfile, int32_t sourceIntent,
                                         const zuByteList* inDeviceCoordList, zuHandle* destinationProfile,
                                         int32_t destinationIntent, zuByteList* outDeviceCoordList) {
    zuProfile* s = nullptr;
    zuProfile* d = nullptr;
    // The source is locked first; one handle may be both (the lock re-enters).
    return zuCall("zuApplyProfilesABxBAxByteBuffer", key)
        .Require(sourceProfile, inDeviceCoordList, destinationProfile, outDeviceCoordList)
        .Use(sourceProfile, s)
        .Use(destinationProfile, d)
        .Run([&] {
            const qvICCProfilePtr source = s->GetObject();
            const qvICCProfilePtr destination = d->GetObject();
            const uint32_t n = zuProfileInputChannels(*source);
            zuCheckByteListMin("inDeviceCoordList", *inDeviceCoordList, n, 1);
            const uint32_t points = inDeviceCoordList->points;
            const uint32_t outputs = zuProfileInputChannels(*destination);
            zuCheckByteList("outDeviceCoordList", *outDeviceCoordList, outputs, points);
            const qvCountedPointer<qvForwardModel> model = zuBuildProfileModel(*source, sourceIntent, false);
            const qvCountedPointer<qvSeparator> separator =
                zuBuildProfileSeparator(*destination, destinationIntent, false);
            qvMatrixTRCSeparator* matrixSeparator =
                points >= kZuApplyBytesStepsMinimum && outputs == 3
                    ? dynamic_cast<qvMatrixTRCSeparator*>(separator.Get())
                    : nullptr;
            const zuByteQuotients table;
            // A point takes the source's channels from its start; surplus
            // channels take no part.
            const uint32_t m = inDeviceCoordList->channels;
            qvDeviceCoord device(n), result(outputs);
            const uint8_t* in = inDeviceCoordList->data;
            uint8_t* out = outDeviceCoordList->data;
            auto* matrixModel = dynamic_cast<qvMatrixTRCForwardModel*>(model.Get());
            // The source's tone curves are read at the 256 byte values once.
            if (matrixModel != nullptr && !matrixModel->PrepareBytes()) matrixModel = nullptr;
            if (matrixModel != nullptr && matrixSeparator != nullptr) {
                // About 55 KB of tables: on the heap, whatever the thread's stack.
                const std::unique_ptr<zuMatrixPairBytes> pair(new zuMatrixPairBytes());
                if (pair->Prepare(*matrixModel, *matrixSeparator)) {
                    pair->Convert(*matrixModel, *matrixSeparator, in, m, points, out);
                    return 0;
                }
            }
            // On the heap, whatever the thread's stack.
            std::unique_ptr<zuMatrixSeparatorBytes> separatorBytes;
            if (matrixSeparator != nullptr) {
                separatorBytes.reset(new zuMatrixSeparatorBytes());
                if (!separatorBytes->Prepare(*matrixSeparator)) separatorBytes.reset();
            }
            const auto separate = [&](const qvLabTriple& lab, uint8_t* o) {
                if (separatorBytes != nullptr) {
                    separatorBytes->Bytes(lab, o);
                } else if (matrixSeparator != nullptr) {
                    matrixSeparator->SeparateBytes(lab, o);
                } else {
                    separator->Separate(lab, result);
                    for (uint32_t c = 0; c < outputs; ++c) o[c] = zuDeviceByte(result[c]);
                }
            };
            const std::unique_ptr<zuLutModelBytes> lutBytes =
                matrixModel == nullptr ? zuLutModelBytes::For(*model, n, points) : nullptr;
            if (lutBytes != nullptr && separatorBytes != nullptr) {
                for (uint32_t pt = 0; pt < points; ++pt, in += m, out += outputs) {
                    qvLabTriple lab;
                    lutBytes->Evaluate(in, lab);
                    separatorBytes->Bytes(lab, out);
                }
                return 0;
            }
            zuApplyBytesMemo memo(n, outputs, lutBytes != nullptr ? 0 : points);
            if (matrixModel == nullptr) {
                for (uint32_t pt = 0; pt < points; ++pt, in += m, out += outputs) {
                    uint64_t key = 0;
                    zuApplyBytesMemo::Entry* kept = memo.Enabled() ? &memo.Find(in, key) : nullptr;
                    if (kept != nullptr && kept->key == key) {
                        zuApplyBytesCopy(out, kept->out, outputs);
                        continue;
                    }
                    qvLabTriple lab;
                    if (lutBytes != nullptr) {
                        lutBytes->Evaluate(in, lab);
                    } else {
                        for (uint32_t c = 0; c < n; ++c) device[c] = table.value[in[c]];
                        model->Evaluate(device, lab);
                    }
                    separate(lab, out);
                    if (kept != nullptr) {
                        kept->key = key;
                        zuApplyBytesCopy(kept->out, out, outputs);
                    }
                }
                return 0;
            }
            // A matrix/TRC source (which raises nothing while it evaluates)
            // converts the colours missing from the table a group at a
            // time, with the same results.
            constexpr uint32_t kGroup = 32;
            const uint8_t* colours[kGroup];
            qvLabTriple labs[kGroup];
            uint8_t* targets[kGroup];
            zuApplyBytesMemo::Entry* entries[kGroup];
            uint64_t keys[kGroup];
            for (uint32_t first = 0; first < points; first += kGroup) {
                const uint32_t group = points - first < kGroup ? points - first : kGroup;
                uint32_t misses = 0;
                for (uint32_t i = 0; i < group; ++i, in += m, out += outputs) {
                    uint64_t key = 0;
                    zuApplyBytesMemo::Entry* kept = memo.Enabled() ? &memo.Find(in, key) : nullptr;
                    if (kept != nullptr && kept->key == key) {
                        zuApplyBytesCopy(out, kept->out, outputs);
                        continue;
                    }
                    colours[misses] = in;
                    targets[misses] = out;
                    entries[misses] = kept;
                    keys[misses] = key;
                    ++misses;
                }
                matrixModel->EvaluateManyBytes(colours, misses, labs);
                for (uint32_t k = 0; k < misses; ++k) {
                    separate(labs[k], targets[k]);
                    if (entries[k] != nullptr) {
                        entries[k]->key = keys[k];
                        zuApplyBytesCopy(entries[k]->out, targets[k], outputs);
                    }
                }
            }
            return 0;
        });
}

}  // extern "C"
