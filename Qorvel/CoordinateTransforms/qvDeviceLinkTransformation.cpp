/*
 * Converts device coordinates and pixels through the A2B0 table of an ICC device link profile,
 * held in link. A profile, a dictionary or a channel mask fills the table, and SizeScratch must
 * run after each change to it or to doACurveEval, because the scratch buffers and per-byte tables
 * derive from both. 8-bit pixels use integer tables when MakeBytePath could build them and
 * otherwise double arithmetic, as 16-bit pixels do. Several const methods write to scratch
 * members, so concurrent callers each need their own copy from CloneReference.
 */
#include "CoordinateTransforms/qvDeviceLinkTransformation.h"

#include <algorithm>
#include <cmath>

#include "CoordinateTransforms/qvCoordinateTransformationFactory.h"
#include "ICC/qvICCColorantTags.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCTagRegistry.h"
#include "Interpolation/qv1DInterpolator.h"
#include "Interpolation/qvDetectDiscontinuity.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

void DeviceLinkCheck(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}

qvDeviceCoordTransformation* DeviceLinkFromDictionary(const qvDictionary& dictionary) {
    return new qvDeviceLinkTransformation(dictionary);
}

qvDeviceCoordTransformation* DeviceLinkSubChannel(const qvDeviceCoordTransformation& source,
                                                  const std::vector<bool>& mask) {
    // The cast is unchecked; it relies on this function being registered under the typeid of
    // qvDeviceLinkTransformation alone.
    return new qvDeviceLinkTransformation(static_cast<const qvDeviceLinkTransformation&>(source),
                                          mask);
}

// The comma expression performs both registrations while this file's statics are initialized and
// then yields true. The constant exists for that side effect.
const bool kDeviceLinkRegistered =
    (qvCoordinateTransformationFactory::RegisterDictionaryConstructor(
         qvDeviceLinkTransformation::kClassCode, &DeviceLinkFromDictionary),
     qvCoordinateTransformationFactory::RegisterSubChannelConstructor(
         typeid(qvDeviceLinkTransformation), &DeviceLinkSubChannel),
     true);

// The device space of a colour-space signature, named by the profile's
// colorant table when its colorants are generic and the counts agree.
qvDeviceSpace DeviceLinkSpace(const qvICCProfile& profile, uint32_t signature,
                              uint32_t tableSignature) {
    qvDeviceSpace space = qvDeviceSpace::FromSignature(signature);
    // Must precede GetColorant(0), which needs at least one channel.
    if (space.GetNumChannels() == 0)
        throw qvArgumentOutOfRangeException("Device space without channels", QV_HERE);
    if (space.GetColorant(0) != qvColorantCOL_1 || !profile.HasTag(tableSignature)) return space;
    // The counted pointer has to stay in scope while table is used, since table points into the
    // tag.
    const qvICCConstTagPtr tag = profile.GetTag(tableSignature);
    const auto* table = dynamic_cast<const qvICCColorantTableTag*>(tag.Get());
    // A tag of another type or with a different count is ignored, not rejected: the space keeps
    // its generic names.
    if (table == nullptr || table->GetCount() != space.GetNumChannels()) return space;
    qvDeviceSpace named(space.GetNumChannels());
    for (uint32_t i = 0; i < space.GetNumChannels(); ++i)
        named.SetColorant(i, space.GetColorant(i), table->GetEntry(i).GetName());
    return named;
}

// A value in 0..1 as a code of 0..scale: clamped, NaN as 0, rounded half up.
template <class T>
T DeviceLinkCode(double w, double scale) {
    // Written as a negated comparison so that NaN also lands here; w <= 0.0 would let it reach the
    // integer cast. For scale 255, 0.5 gives 127.5 + 0.5 = 128.
    if (!(w > 0.0)) return 0;
    if (w >= 1.0) return static_cast<T>(scale);
    return static_cast<T>(w * scale + 0.5);
}

}  // namespace

qvDeviceLinkTransformation::qvDeviceLinkTransformation()
    : qvDeviceCoordTransformation(qvDeviceSpace::NoneSpace, qvDeviceSpace::NoneSpace),
      SavedDiscontinuityType(0) {}

qvDeviceLinkTransformation::qvDeviceLinkTransformation(const qvICCProfile& profile, bool bytePath)
    : qvDeviceLinkTransformation() {
    // Set before the profile is loaded, because the SizeScratch call in there reads it to decide
    // whether to build the integer tables.
    bytePathWanted = bytePath;
    SetDeviceLinkProfile(profile);
}

// Passing false to SizeScratch keeps the bytePath pointer just copied; true would drop it and
// compute 65536 entries per output channel again. The other scratch buffers are sized afresh for
// this copy.
qvDeviceLinkTransformation::qvDeviceLinkTransformation(const qvDeviceLinkTransformation& other)
    : qvDeviceCoordTransformation(other),
      link(other.link),
      SavedDiscontinuityType(other.SavedDiscontinuityType),
      SavedXDiscontinuities(other.SavedXDiscontinuities),
      outputValues(other.outputValues),
      bytePath(other.bytePath),
      bytePathWanted(other.bytePathWanted) {
    // The integer byte path depends only on the table, which copies share.
    SizeScratch(false);
}

// bytePath is not taken over, because its offsets and strides are laid out for the source's full
// set of input channels.
qvDeviceLinkTransformation::qvDeviceLinkTransformation(const qvDeviceLinkTransformation& source,
                                                       const std::vector<bool>& mask)
    : qvDeviceCoordTransformation(source, mask),
      SavedDiscontinuityType(source.SavedDiscontinuityType),
      outputValues(source.outputValues) {
    // Repeats for the saved positions the compaction that the base constructor does for the active
    // ones, so SetUseDiscontinuities can later restore a matching count.
    if (source.SavedXDiscontinuities.GetNumChannels() == mask.size()) {
        SavedXDiscontinuities = qvDeviceCoord(inputDeviceSpace.GetNumChannels());
        uint32_t j = 0;
        for (uint32_t i = 0; i < mask.size(); ++i)
            if (mask[i]) SavedXDiscontinuities[j++] = source.SavedXDiscontinuities[i];
    }
    // The table is narrowed first; SizeScratch then reads its channel counts from the result.
    link.SetSubChannels(source.link, mask);
    SizeScratch();
}

qvDeviceLinkTransformation::qvDeviceLinkTransformation(const qvDictionary& dictionary)
    : qvDeviceLinkTransformation() {
    Load(dictionary);
}

qvDeviceLinkTransformation::~qvDeviceLinkTransformation() = default;

// Sizes the scratch buffers and precomputes, for each input channel and byte, the value after the
// A curve and, where the fast path has a table, its cell. The byte tables are cleared first:
// TransformPixels takes their sizes as the sign of what is available, so an early return must
// leave them empty.
void qvDeviceLinkTransformation::SizeScratch(bool bytePathToo) {
    outputValues.resize(std::max(link.GetNumOutputChannels(), outputDeviceSpace.GetNumChannels()),
                         0.0);
    inputValues.assign(link.GetNumInputChannels(), 0.0);
    // Holds either table inputs or table outputs, hence the larger count.
    stageValues.assign(std::max(link.GetNumInputChannels(), link.GetNumOutputChannels()), 0.0);
    byteInputs.clear();
    byteOffsets.clear();
    byteFractions.clear();
    if (bytePathToo) bytePath.reset();
    if (!link.IsInitialized()) return;
    const uint32_t n = link.GetNumInputChannels();
    byteInputs.resize(size_t(n) * 256);
    pixelOffsets.assign(n, 0);
    pixelFractions.assign(n, 0.0);
    for (uint32_t c = 0; c < n; ++c) {
        for (uint32_t b = 0; b < 256; ++b) {
            const double v = b / 255.0;
            // Channels from the fifth on enter the table inverted: byte 255 in channel index 4
            // gives 0.0 and byte 0 gives 1.0. TransformPixels applies the same rule to 16-bit
            // input, and the two must agree.
            const double x = c < 4 ? v : 1.0 - v;
            byteInputs[c * 256 + b] =
                link.doACurveEval && !link.GetACurves().empty() ? link.EvaluateACurve(c, x) : x;
        }
    }
    qvLutFastPath& fast = link.GetFastPath();
    // Without a fast table byteInputs stays filled and byteOffsets empty, which sends 8-bit pixels
    // through InterpolateAfterACurves.
    if (!fast.table) return;
    byteOffsets.resize(byteInputs.size());
    byteFractions.resize(byteInputs.size());
    for (uint32_t c = 0; c < n; ++c)
        for (uint32_t b = 0; b < 256; ++b)
            fast.Cell(c, byteInputs[c * 256 + b], byteOffsets[c * 256 + b], byteFractions[c * 256 + b]);
    // Comes last because MakeBytePath converts the offsets and fractions just computed.
    if (bytePathToo && bytePathWanted) bytePath = MakeBytePath();
}

// Builds the fixed-point form of the table and its surrounding stages, or returns null where that
// form does not apply; the pixel loop then stays with doubles.
std::shared_ptr<const qvDeviceLinkTransformation::BytePath>
qvDeviceLinkTransformation::MakeBytePath() const {
    // Only where the stages after the table work channel by channel: a matrix
    // other than the identity mixes them.
    const std::vector<double>& matrix = link.GetMatrix();
    // The first nine entries are a 3x3 part with ones at indices 0, 4 and 8, the last three must
    // be 0. An empty matrix passes too; any other size is refused.
    if (matrix.size() == 12) {
        for (uint32_t i = 0; i < 12; ++i)
            if (matrix[i] != (i < 9 && i % 4 == 0 ? 1.0 : 0.0)) return nullptr;
    } else if (!matrix.empty())
        return nullptr;
    const uint32_t n = link.GetNumInputChannels();
    const uint32_t m = link.GetNumOutputChannels();
    const qvMDSimplexInterpolator& clut = link.GetCLUT();
    const qvGridIndices& grid = clut.GetGrid();
    const std::vector<double>& values = clut.GetKnotValues();
    // The limit of 16 matches the fixed arrays in DeviceLinkBytes, and the cap on the knot count
    // lets offsets and strides fit in 32 bits. The last test ensures a full row of 256 cells per
    // channel.
    if (n == 0 || n > 16 || m == 0 || m > 16 || clut.GetNumOutChannels() != m ||
        grid.GetNumChannels() != n || values.size() >= (uint64_t(1) << 32) ||
        byteOffsets.size() != size_t(n) * 256)
        return nullptr;
    auto path = std::make_shared<BytePath>();
    path->numInputs = n;
    path->numOutputs = m;
    path->knots.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        // Clamped to 16 bits with NaN as 0: 0.5 becomes 32767.5 + 0.5 = 32768.
        path->knots[i] = !(v > 0.0) ? 0 : v >= 1.0 ? 65535 : static_cast<uint16_t>(v * 65535.0 + 0.5);
    }
    path->strides.resize(n);
    uint64_t stride = m;
    // Strides are built from the last channel backwards, since it varies fastest and the outputs
    // of one knot lie together. With three inputs of 17 grid points and four outputs they are
    // 1156, 68 and 4.
    for (uint32_t c = n; c-- > 0;) {
        path->strides[c] = static_cast<uint32_t>(stride);
        stride *= grid.GetChannelGridSpec(c).size();
    }
    path->offsets.resize(byteOffsets.size());
    path->fractions.resize(byteFractions.size());
    for (size_t i = 0; i < byteOffsets.size(); ++i) {
        path->offsets[i] = static_cast<uint32_t>(byteOffsets[i]);
        // In 16.16 fixed point 0.25 becomes 16384. A fraction of 1.0 becomes 65536, one more than
        // 16 bits can hold, hence the 32-bit type.
        path->fractions[i] = static_cast<uint32_t>(byteFractions[i] * 65536.0 + 0.5);
    }
    // The stages after the table at every 16-bit code of each channel, with
    // the inversion of the channels from the fifth on and the byte rounding.
    qvLutFastPath& fast = link.GetFastPath();
    // One row of 65536 bytes per output, so the 16-bit table result can index it directly; three
    // outputs take 196608 bytes.
    path->outputs.resize(size_t(m) * 65536);
    for (uint32_t o = 0; o < m; ++o) {
        uint8_t* table = path->outputs.data() + size_t(o) * 65536;
        for (uint32_t k = 0; k < 65536; ++k) {
            double w = k / 65535.0;
            // The second evaluation takes the first one's result, so their order is fixed. Curves
            // are baked in here, which is why a change of the table's stages needs a new BytePath.
            if (o < fast.m.size()) w = qvLutFastPath::Evaluate(fast.m[o], w);
            if (link.doBCurveEval && o < fast.b.size()) w = qvLutFastPath::Evaluate(fast.b[o], w);
            // For output index 4, w = 0.25 is inverted to 0.75 and gives 191.25 + 0.5, stored as
            // 191.
            table[k] = DeviceLinkCode<uint8_t>(o < 4 ? w : 1.0 - w, 255.0);
        }
    }
    return path;
}

namespace {

// One row of 8-bit pixels through the integer byte path: the table cell and
// fraction of each input byte, simplex interpolation in 16.16 fixed point
// (largest fraction first, as the double path), the output channel tables.
template <uint32_t kInputs>
void DeviceLinkBytes(const uint8_t* in, uint8_t* out, uint32_t pixelCount, uint32_t numInputs,
                     uint32_t numOutputs, const uint16_t* knots, const uint32_t* strides,
                     const uint32_t* offsets, const uint32_t* fractions, const uint8_t* outputs) {
    // A nonzero template argument makes the channel count a compile-time constant; 0 falls back to
    // the count passed at run time.
    const uint32_t n = kInputs != 0 ? kInputs : numInputs;
    const uint32_t m = numOutputs;
    uint32_t stepStride[16];
    uint32_t stepFraction[16];
    int64_t sum[16];
    for (uint32_t p = 0; p < pixelCount; ++p) {
        uint32_t base = 0;
        for (uint32_t c = 0; c < n; ++c) {
            // Each channel has its own row of 256 entries: byte 10 in channel 2 reads index 522.
            const uint32_t b = c * 256 + in[c];
            base += offsets[b];
            const uint32_t f = fractions[b];
            uint32_t j = c;
            // Insertion sort, largest fraction first, moving each stride with its fraction.
            // Fractions 100, 300, 200 end as 300, 200, 100 with the strides of channels 1, 2, 0.
            // The strict comparison leaves ties in channel order.
            while (j > 0 && stepFraction[j - 1] < f) {
                stepFraction[j] = stepFraction[j - 1];
                stepStride[j] = stepStride[j - 1];
                --j;
            }
            stepFraction[j] = f;
            stepStride[j] = strides[c];
        }
        const uint16_t* k = knots + base;
        // 64 bits are needed: 65535 << 16 is 4294901760, beyond a signed 32-bit integer.
        for (uint32_t o = 0; o < m; ++o) sum[o] = int64_t(k[o]) << 16;
        for (uint32_t s = 0; s < n; ++s) {
            // The neighbour is read even when the fraction is 0, so the base must be the lower
            // corner of a cell that has a next knot along each axis.
            const uint16_t* q = k + stepStride[s];
            const int64_t f = stepFraction[s];
            // Each step adds the change along one edge, weighted by that channel's fraction. With
            // one input, knots 1000 and 2000 and fraction 16384, the sum is 65536000 + 16384000,
            // which rounds to 1250 below.
            for (uint32_t o = 0; o < m; ++o) sum[o] += (int64_t(q[o]) - int64_t(k[o])) * f;
            k = q;
        }
        for (uint32_t o = 0; o < m; ++o) {
            int64_t v = (sum[o] + 32768) >> 16;
            // Keeps v a valid index into the 65536 entries of the output's row.
            v = v < 0 ? 0 : (v > 65535 ? 65535 : v);
            out[o] = outputs[size_t(o) * 65536 + size_t(v)];
        }
        in += n;
        out += m;
    }
}

// Three inputs: the six orders of the fractions by comparison (ties keep the
// channel order, as the sort above), the output count fixed.
template <uint32_t kOutputs>
void DeviceLinkBytes3(const uint8_t* in, uint8_t* out, uint32_t pixelCount, uint32_t,
                      uint32_t numOutputs, const uint16_t* knots, const uint32_t* strides,
                      const uint32_t* offsets, const uint32_t* fractions, const uint8_t* outputs) {
    const uint32_t m = kOutputs != 0 ? kOutputs : numOutputs;
    for (uint32_t p = 0; p < pixelCount; ++p) {
        // The bases 0, 256 and 512 select the rows of the three channels: bytes 10, 20, 30 read
        // entries 10, 276 and 542.
        const uint32_t b0 = in[0], b1 = 256 + in[1], b2 = 512 + in[2];
        const uint32_t f0 = fractions[b0], f1 = fractions[b1], f2 = fractions[b2];
        uint32_t s0, s1, s2, g0, g1, g2;
        // The branches set strides s0..s2 and fractions g0..g2 in falling order of fraction. For
        // 100, 300, 200 the first two tests fail and f1 >= f2 holds, giving strides 1, 2, 0 and
        // fractions 300, 200, 100.
        if (f0 >= f1) {
            if (f1 >= f2) {
                s0 = strides[0], s1 = strides[1], s2 = strides[2], g0 = f0, g1 = f1, g2 = f2;
            } else if (f0 >= f2) {
                s0 = strides[0], s1 = strides[2], s2 = strides[1], g0 = f0, g1 = f2, g2 = f1;
            } else {
                s0 = strides[2], s1 = strides[0], s2 = strides[1], g0 = f2, g1 = f0, g2 = f1;
            }
        } else if (f0 >= f2) {
            s0 = strides[1], s1 = strides[0], s2 = strides[2], g0 = f1, g1 = f0, g2 = f2;
        } else if (f1 >= f2) {
            s0 = strides[1], s1 = strides[2], s2 = strides[0], g0 = f1, g1 = f2, g2 = f0;
        } else {
            s0 = strides[2], s1 = strides[1], s2 = strides[0], g0 = f2, g1 = f1, g2 = f0;
        }
        const uint16_t* k0 = knots + offsets[b0] + offsets[b1] + offsets[b2];
        // The four corners of the simplex: each pointer moves one grid step further along the axis
        // with the next smaller fraction.
        const uint16_t* k1 = k0 + s0;
        const uint16_t* k2 = k1 + s1;
        const uint16_t* k3 = k2 + s2;
        for (uint32_t o = 0; o < m; ++o) {
            const int64_t v0 = k0[o], v1 = k1[o], v2 = k2[o], v3 = k3[o];
            // The same sum as the step loop in DeviceLinkBytes, written out. The knots are held as
            // int64_t so that a falling edge gives a negative difference; the unsigned g values
            // are widened to that type before multiplying.
            int64_t v = ((v0 << 16) + (v1 - v0) * g0 + (v2 - v1) * g1 + (v3 - v2) * g2 + 32768) >> 16;
            v = v < 0 ? 0 : (v > 65535 ? 65535 : v);
            out[o] = outputs[size_t(o) * 65536 + size_t(v)];
        }
        in += 3;
        out += m;
    }
}

}  // namespace

void qvDeviceLinkTransformation::TransformBytes(const BytePath& path, const uint8_t* in,
                                                uint8_t* out, uint32_t pixelCount) const {
    // The candidates share one signature, including the input count that the three-input version
    // leaves unnamed, so one pointer can hold whichever fits. Changing the parameters of one means
    // changing both templates.
    const auto run = path.numInputs == 3 && path.numOutputs == 3   ? &DeviceLinkBytes3<3>
                     : path.numInputs == 3 && path.numOutputs == 4 ? &DeviceLinkBytes3<4>
                     : path.numInputs == 3                         ? &DeviceLinkBytes3<0>
                     : path.numInputs == 4 ? &DeviceLinkBytes<4>
                                           : &DeviceLinkBytes<0>;
    run(in, out, pixelCount, path.numInputs, path.numOutputs, path.knots.data(),
        path.strides.data(), path.offsets.data(), path.fractions.data(), path.outputs.data());
}

qvCountedPointer<qvDeviceCoordTransformation> qvDeviceLinkTransformation::CloneReference() const {
    return qvCountedPointer<qvDeviceCoordTransformation>(new qvDeviceLinkTransformation(*this));
}

void qvDeviceLinkTransformation::RegisterTableTagFactories() {
    // SetDeviceLinkProfile runs this before it fetches a tag, and does so for each profile, so the
    // same factories are registered repeatedly with the one registry.
    const qvICCTagRegistryPtr& registry = qvICCTagRegistry::GetInstance();
    registry->Register(qvICCTagFactoryClass<qvICCLutAtoBTag>::GetInstance());
    registry->Register(qvICCTagFactoryClass<qvICCLut16Tag>::GetInstance());
    registry->Register(qvICCTagFactoryClass<qvICCLut8Tag>::GetInstance());
    registry->Register(qvICCTagFactoryClass<qvICCCurveTag>::GetInstance());
    registry->Register(qvICCTagFactoryClass<qvICCParametricCurveTag>::GetInstance());
}

void qvDeviceLinkTransformation::SetDeviceLinkProfile(const qvICCProfile& profile) {
    const qvICCProfileHeader& header = profile.GetHeader();
    // Checked first, so a profile of another class is refused before the spaces or the table
    // change.
    if (header.GetDeviceClass() != qvICCSignature("link"))
        throw qvArgumentInvalidException("Not an ICC device link profile", QV_HERE);
    RegisterTableTagFactories();
    // The colorant tables name the channels of n-colour spaces.
    qvICCTagRegistry::GetInstance()->Register(qvICCTagFactoryClass<qvICCColorantTableTag>::GetInstance());

    inputDeviceSpace = DeviceLinkSpace(profile, header.GetColorSpace(), qvICCSignature("clrt"));
    // In a device link the header's PCS field names the output device space, so it is read like
    // the input one but paired with its own colorant table.
    const qvDeviceSpace output = DeviceLinkSpace(profile, header.GetPCS(), qvICCSignature("clot"));
    outputValues.resize(output.GetNumChannels(), 0.0);
    outputDeviceSpace = output;

    if (!profile.HasTag(qvICCSignature("A2B0")))
        throw qvFormatException("Requested A2B0 tag not found in ICC device link profile", QV_HERE);
    const qvICCConstTagPtr tag = profile.GetTag(qvICCSignature("A2B0"));
    // Gives null for a tag that is not a lookup table, which the next test turns into a format
    // exception.
    const auto* table = dynamic_cast<const qvICCLookupTableTag*>(tag.Get());
    if (table == nullptr)
        throw qvFormatException("Invalid A2B0 tag in ICC device link profile", QV_HERE);
    // The table must carry the link's spaces, or the pixel paths and
    // DeviceToDevice would step outside their lists.
    if (table->GetNumInputs() != inputDeviceSpace.GetNumChannels() ||
        table->GetNumOutputs() != outputDeviceSpace.GetNumChannels())
        throw qvFormatException("Invalid A2B0 tag in ICC device link profile", QV_HERE);
    // The order matters: SizeScratch reads the new table's channel counts and curves, and the
    // search below reads the curves from link.
    link.SetLutTag(*table);
    SizeScratch();

    const qvLutCurveList& curves = link.GetACurves();
    if (!curves.empty()) {
        const uint32_t n = link.GetNumInputChannels();
        qvDeviceCoord positions(n);
        for (uint32_t i = 0; i < n && i < curves.size(); ++i) {
            const auto* knots = dynamic_cast<const qv1DInterpolator*>(curves[i].Get());
            // Only sampled curves have knots to search; for another kind the channel keeps its
            // initial position.
            if (knots == nullptr) continue;
            // The number of grid points of this channel's axis, passed to the detection; 0 when
            // there is no CLUT.
            const uint32_t g =
                link.HasCLUT()
                    ? static_cast<uint32_t>(link.GetCLUT().GetGrid().GetChannelGridSpec(i).size())
                    : 0;
            int32_t index = 0;
            double x = 0.0, y = 0.0, start = 0.0;
            if (qvDetectDiscontinuity(knots->GetXArray(), knots->GetYArray(), index, x, y, start,
                                      g) != 0)
                positions[i] = x;
        }
        // Compared with a fresh coordinate, so one channel with a differing position is enough to
        // mark the whole transformation as type 2.
        if (positions != qvDeviceCoord(n)) {
            DiscontinuityType = 2;
            XDiscontinuities = positions;
        }
    }
}

void qvDeviceLinkTransformation::SetUseDiscontinuities(bool use) {
    // More than a shortcut: a second call with false would save the already cleared type 0 over
    // the saved one, and the discontinuities could not be restored.
    if (use == link.doACurveEval) return;
    link.doACurveEval = use;
    // The per-byte tables have the A curves baked in, so they must be rebuilt as soon as the flag
    // changes.
    SizeScratch();
    if (!use) {
        // Switching off moves the active type and positions to the saved pair; switching on moves
        // them back and empties the saved pair.
        SavedDiscontinuityType = DiscontinuityType;
        SavedXDiscontinuities = XDiscontinuities;
        DiscontinuityType = 0;
        XDiscontinuities = qvDeviceCoord();
    } else {
        DiscontinuityType = SavedDiscontinuityType;
        XDiscontinuities = SavedDiscontinuityType != 0 ? SavedXDiscontinuities : qvDeviceCoord();
        SavedDiscontinuityType = 0;
        SavedXDiscontinuities = qvDeviceCoord();
    }
}

bool qvDeviceLinkTransformation::Fits(const qvDeviceCoord& in, uint32_t channels) const {
    // Both the declared channel count and the length of the coordinate list are tested, because
    // the interpolation reads the list itself.
    return link.IsInitialized() && in.GetNumChannels() == channels &&
           in.GetCoords().size() == channels;
}

bool qvDeviceLinkTransformation::DeviceToDevice(const qvDeviceCoord& in, qvDeviceCoord& out) const {
    const uint32_t k = std::min(out.GetNumChannels(), link.GetNumOutputChannels());
    if (!Fits(in, link.GetNumInputChannels())) {
        // A refused input clears the whole of out, so no earlier result can be taken for a new
        // one.
        for (uint32_t i = 0; i < out.GetNumChannels(); ++i) out[i] = 0.0;
        return false;
    }
    const bool result = link.Interpolate(in.GetCoords(), outputValues);
    for (uint32_t i = 0; i < k; ++i) out[i] = outputValues[i];
    return result;
}

qvDeviceCoord qvDeviceLinkTransformation::InvertDiscontinuities(const qvDeviceCoord&) const {
    throw qvInvalidOperationException(
        "Attempt to InvertDiscontinuities on a Devicelink Transformation", QV_HERE);
}

bool qvDeviceLinkTransformation::ApplyInputCurves(const qvDeviceCoord& in, qvDeviceCoord& out) const {
    const uint32_t n = link.GetNumInputChannels();
    // Unlike DeviceToDevice, the three stage methods leave out untouched when they refuse their
    // input.
    if (!Fits(in, n)) return false;
    // The three flags choose the part to run: input curves, table, or the stages after it.
    // ApplyInputCurves, ApplyTable and ApplyOutputStages each set one, so calling them in that
    // order passes a coordinate through the link step by step.
    const bool result = link.InterpolateStage(in.GetCoords(), inputValues, true, false, false);
    const uint32_t k = std::min(out.GetNumChannels(), n);
    for (uint32_t i = 0; i < k; ++i) out[i] = inputValues[i];
    return result;
}

bool qvDeviceLinkTransformation::ApplyTable(const qvDeviceCoord& in, qvDeviceCoord& out) const {
    if (!Fits(in, link.GetNumInputChannels())) return false;
    const bool result = link.InterpolateStage(in.GetCoords(), outputValues, false, true, false);
    const uint32_t k = std::min(out.GetNumChannels(), link.GetNumOutputChannels());
    for (uint32_t i = 0; i < k; ++i) out[i] = outputValues[i];
    return result;
}

bool qvDeviceLinkTransformation::ApplyOutputStages(const qvDeviceCoord& in,
                                                   qvDeviceCoord& out) const {
    // This stage starts from the table's results, so its input has the output channel count.
    const uint32_t n = link.GetNumOutputChannels();
    if (!Fits(in, n)) return false;
    const bool result = link.InterpolateStage(in.GetCoords(), stageValues, false, false, true);
    const uint32_t k = std::min(out.GetNumChannels(), n);
    for (uint32_t i = 0; i < k; ++i) out[i] = stageValues[i];
    return result;
}

bool qvDeviceLinkTransformation::DeviceToDeviceMany(const double* in, uint32_t inputs, double* out,
                                                    uint32_t outputs, uint32_t count) const {
    // Widened before multiplying: with a 64-bit size_t, 1073741824 points of 4 outputs give
    // 4294967296, which would wrap to 0 in 32 bits.
    const size_t values = size_t(count) * outputs;
    if (!link.IsInitialized() || inputs != link.GetNumInputChannels()) {
        for (size_t i = 0; i < values; ++i) out[i] = 0.0;
        // On refusal the results are zeros, and true is returned just for an empty request.
        return count == 0;
    }
    if (outputValues.size() < link.GetNumOutputChannels()) {
        // DeviceToDevice's refusal, point by point.
        qvDeviceCoord from(inputs), to(outputs);
        for (uint32_t pt = 0; pt < count; ++pt, in += inputs, out += outputs) {
            for (uint32_t c = 0; c < inputs; ++c) from[c] = in[c];
            DeviceToDevice(from, to);
            for (uint32_t c = 0; c < outputs; ++c) out[c] = to[c];
        }
        return true;
    }
    // With equal widths the results go straight into the caller's array, without the detour
    // through outputValues.
    if (outputs == link.GetNumOutputChannels()) {
        link.InterpolateMany(in, out, count);
        return true;
    }
    // Differing widths are cut or padded per point: a four-output link copies 3 values for outputs
    // = 3, and 4 values plus two zeros for outputs = 6.
    const uint32_t k = std::min(outputs, link.GetNumOutputChannels());
    double* results = outputValues.data();
    for (uint32_t pt = 0; pt < count; ++pt, in += inputs, out += outputs) {
        link.InterpolatePoint(in, results);
        for (uint32_t i = 0; i < k; ++i) out[i] = results[i];
        for (uint32_t i = k; i < outputs; ++i) out[i] = 0.0;
    }
    return true;
}

template <class T>
bool qvDeviceLinkTransformation::TransformPixels(const T* in, T* out, uint32_t inChannels,
                                                 uint32_t outChannels, uint32_t pixelCount,
                                                 double scale) const {
    // Tested before the pointers, so an empty request succeeds even with null buffers.
    if (pixelCount == 0) return true;
    if (in == nullptr || out == nullptr) throw qvArgumentNullException(QV_HERE);
    if (!link.IsInitialized()) return false;
    // Besides the caller's counts this checks the scratch buffers, which the loops below index
    // without bounds tests.
    if (inChannels != link.GetNumInputChannels() || outChannels != link.GetNumOutputChannels() ||
        inputValues.size() != inChannels || outputValues.size() < outChannels)
        throw qvArgumentInvalidException("Pixel channel counts differ from the device link's",
                                         QV_HERE);
    // Has to be if constexpr: TransformBytes takes uint8_t pointers, so the call would not compile
    // for 16-bit pixels.
    if constexpr (sizeof(T) == 1) {
        if (bytePath != nullptr) {
            TransformBytes(*bytePath, in, out, pixelCount);
            return true;
        }
    }
    double* values = inputValues.data();
    double* results = outputValues.data();
    // The table sizes tell which shortcut exists. cells implies bytes; when both are false each
    // value is computed from its code.
    const bool bytes = sizeof(T) == 1 && byteInputs.size() == size_t(inChannels) * 256;
    const bool cells = bytes && byteOffsets.size() == byteInputs.size();
    const bool curves = link.doACurveEval && !link.GetACurves().empty();
    qvLutFastPath& fast = link.GetFastPath();
    double* table = stageValues.data();
    for (uint32_t p = 0; p < pixelCount; ++p) {
        if (cells) {
            // The table cell of every byte is kept per channel.
            for (uint32_t c = 0; c < inChannels; ++c) {
                pixelOffsets[c] = byteOffsets[c * 256 + in[c]];
                pixelFractions[c] = byteFractions[c * 256 + in[c]];
            }
            // stageValues receives the raw table result, and the later stages then write to
            // results, so the final loop reads the same buffer in every branch.
            fast.TableFromCells(pixelOffsets.data(), pixelFractions.data(), table);
            link.ApplyStagesAfterTable(table, results);
        } else if (bytes) {
            // The A curves' values at every byte are kept per channel.
            for (uint32_t c = 0; c < inChannels; ++c) values[c] = byteInputs[c * 256 + in[c]];
        } else {
            for (uint32_t c = 0; c < inChannels; ++c) {
                // Scaled and inverted before the curve, as in SizeScratch: 65535 in channel index
                // 4 becomes 0.0.
                const double v = in[c] / scale;
                const double x = c < 4 ? v : 1.0 - v;
                values[c] = curves ? link.EvaluateACurve(c, x) : x;
            }
        }
        // The values already have the A curves applied where these are enabled, so the call starts
        // behind them; running the whole link would apply them twice.
        if (!cells) link.InterpolateAfterACurves(values, results);
        for (uint32_t c = 0; c < outChannels; ++c) {
            const double w = results[c];
            // Output channels from the fifth on are inverted back here, then clamped and rounded
            // to a code.
            out[c] = DeviceLinkCode<T>(c < 4 ? w : 1.0 - w, scale);
        }
        in += inChannels;
        out += outChannels;
    }
    return true;
}

bool qvDeviceLinkTransformation::TransformPixels8(const uint8_t* in, uint8_t* out,
                                                  uint32_t inChannels, uint32_t outChannels,
                                                  uint32_t pixelCount) const {
    // The scale must be the largest code of the pixel type, since it both normalizes the input and
    // sets the upper limit of the output.
    return TransformPixels(in, out, inChannels, outChannels, pixelCount, 255.0);
}

bool qvDeviceLinkTransformation::TransformPixels16(const uint16_t* in, uint16_t* out,
                                                   uint32_t inChannels, uint32_t outChannels,
                                                   uint32_t pixelCount) const {
    return TransformPixels(in, out, inChannels, outChannels, pixelCount, 65535.0);
}

void qvDeviceLinkTransformation::Save(qvDictionary& dictionary) const {
    qvDictionary base, table, saved;
    // The base state gets a dictionary of its own, because it uses the keys id and version too.
    // The byte tables are not stored; Load rebuilds them.
    qvDeviceCoordTransformation::Save(base);
    link.Save(table);
    SavedXDiscontinuities.Save(saved);
    DeviceLinkCheck(dictionary.AddUInt32("id", kClassCode));
    DeviceLinkCheck(dictionary.AddUInt32("version", kVersion));
    DeviceLinkCheck(dictionary.AddDictionary("base", base));
    DeviceLinkCheck(dictionary.AddDictionary("link", table));
    DeviceLinkCheck(dictionary.AddUInt32("SavedDiscontinuityType", SavedDiscontinuityType));
    DeviceLinkCheck(dictionary.AddDictionary("SavedXDiscontinuities", saved));
}

void qvDeviceLinkTransformation::Load(const qvDictionary& dictionary) {
    uint32_t id = 0, version = 0;
    if (dictionary.GetUInt32("id", id) != 0 || dictionary.GetUInt32("version", version) != 0)
        throw qvFileFormatException("Missing File id or version", QV_HERE);
    if (id != kClassCode || version != kVersion)
        throw qvFileFormatException("Incorrect File id or version", QV_HERE);
    const qvDictionary* base = nullptr;
    const qvDictionary* table = nullptr;
    int32_t status = dictionary.GetDictionary("base", base);
    if (status != 0) throw qvException(status, QV_HERE);
    status = dictionary.GetDictionary("link", table);
    if (status != 0) throw qvException(status, QV_HERE);
    qvDeviceCoordTransformation::Load(*base);
    link.Load(*table);
    // The table must carry the restored spaces.
    if (link.GetNumInputChannels() != inputDeviceSpace.GetNumChannels() ||
        link.GetNumOutputChannels() != outputDeviceSpace.GetNumChannels()) {
        // The mismatched table is dropped before throwing, and the scratch is sized for the empty
        // one, so the object does not keep a table that disagrees with its spaces.
        link = qvLutAtoBInterpolator();
        SizeScratch();
        throw qvFileFormatException("qvDeviceCoordTransformation dictionary malformed", QV_HERE);
    }
    // Follows link.Load because the stored form has no scratch buffers or byte tables.
    SizeScratch();
    // Needs the base state restored first, since the input channel count is passed along with the
    // saved positions.
    qvLoadSavedDiscontinuities(dictionary, inputDeviceSpace.GetNumChannels(),
                               "qvDeviceCoordTransformation dictionary malformed", SavedDiscontinuityType,
                               SavedXDiscontinuities);
}
