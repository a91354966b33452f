/*
 * Checks that tables sampled from a device model come out identical however many threads build
 * them, and that encodings, error codes, grid sizes and channel curves keep their expected values.
 * Small models, mappings and corrections with known formulas go through qvBuildDeviceProfileGrid,
 * often by way of GridBuild or GridMappedValues, and GridValues unpacks the result for exact
 * comparison with a one-thread reference. The thread count is set by a global call, so tests that
 * depend on it hold a GridProcessors guard while they build. Models and mappings that track
 * threads share one record or flag with their copies, which the test reads once the build has
 * returned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "ProfileBuilders/qvDeviceProfileBuilder.h"
#include "Qorvel/ForwardModels/LutTestSupport.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"

namespace {

// A cheap smooth model of n channels. Its copies may come back empty, or
// throw (an engine exception or another one) after some evaluations.
class GridModel : public qvForwardModel {
public:
    enum Copy { kNormal, kEmpty, kThrowEngine, kThrowOther };
    // failAfter is how many evaluations succeed before the rest throw; the default -1 switches the
    // limit off.
    explicit GridModel(uint32_t n, Copy copy = kNormal, int failAfter = -1)
        : qvForwardModel(qvDeviceSpace(n), qvConnectSpace::LabSpace), copy_(copy), failAfter_(failAfter) {}
    GridModel(const GridModel& other) = default;
    qvCountedPointer<qvForwardModel> Clone() const override {
        if (copy_ == kEmpty) return qvCountedPointer<qvForwardModel>();
        GridModel* clone = new GridModel(*this);
        // Only the copy gets the limit; the original keeps its -1, so the calling thread can
        // finish what a copy abandons. The original's counter never moved, so the copy starts at
        // 0, answers three evaluations and throws on the fourth.
        if (copy_ != kNormal) clone->failAfter_ = 3;
        return qvCountedPointer<qvForwardModel>(clone);
    }
    bool Evaluate(const qvDeviceCoord& d, qvLabTriple& lab) override {
        // The limit is tested first, so the counter moves only in a model that is meant to fail.
        // With a limit of 5, evaluations one to five see counts 0 to 4 and pass; the sixth sees 5
        // and throws, as does each one after it.
        if (failAfter_ >= 0 && evaluations_++ >= failAfter_) {
            if (copy_ == kThrowOther) throw std::runtime_error("worker failure");
            throw qvArithmeticException("worker failure", QV_HERE);
        }
        if (constant_) {
            lab = fixed_;
            return true;
        }
        double sum = 0, a = 0, b = 0;
        for (uint32_t c = 0; c < GetNumChannels(); ++c) {
            sum += d[c];
            a += (c % 3 == 0 ? 60.0 : c % 3 == 1 ? -50.0 : 10.0) * d[c];
            b += (c % 3 == 2 ? -70.0 : c % 3 == 1 ? 40.0 : 30.0) * d[c];
        }
        // With four channels and only the first at 1, the mean is 0.25, so L is 100 - 90 * 0.325 =
        // 70.75, a is 60 / 4 = 15 and b is 30 / 4 = 7.5. L stops falling at 10 once the mean
        // passes 1 / 1.3, about 0.77.
        lab = qvLabTriple{100.0 - 90.0 * std::min(1.0, sum / GetNumChannels() * 1.3), a / GetNumChannels(),
                          b / GetNumChannels()};
        return true;
    }
    // Gives every node the same colour, so a test can judge the encoding from the first node
    // alone.
    void SetConstant(const qvLabTriple& lab) {
        constant_ = true;
        fixed_ = lab;
    }

private:
    Copy copy_;
    int failAfter_;
    int evaluations_ = 0;
    bool constant_ = false;
    qvLabTriple fixed_;
};

std::vector<std::vector<double>> GridRamps(uint32_t n, uint32_t entries = 256) {
    std::vector<double> ramp(entries);
    // The divisor is a double, which avoids integer division and makes the last entry exactly 1:
    // with 256 entries, entry i is i / 255. entries must be at least 2, since 1 would divide zero
    // by zero.
    for (uint32_t i = 0; i < entries; ++i) ramp[i] = i / (entries - 1.0);
    return std::vector<std::vector<double>>(n, ramp);
}

qvProgressFunctionPtr GridSilent() { return qvProgressFunctionPtr(new qvProgressFunction()); }

std::vector<double> GridValues(const qvICCLookupTableTagPtr& tag) {
    std::vector<double> values;
    // The values are fractions of 1, with a node's colour components side by side: index 0 is the
    // first node's L (or X) and index 1 its a (or Y). Multiplying by 65535 gives the 16-bit code.
    static_cast<const qvICCLookupTableTag&>(*tag).GetCLUT()->GetValues(values);
    return values;
}

// Uses straight ramps as channel curves and no visual correction, so a test sees only the model,
// the optional mapping and the encoding. The grid has points nodes per channel: 9 points on four
// channels make 9^4 = 6561 nodes.
qvICCLookupTableTagPtr GridBuild(qvForwardModel& model, uint32_t points, uint32_t version = 0x04200000u,
                                 double blackScale = 1.0, uint32_t pcs = qvICCSignature("Lab "),
                                 const qvCountedPointer<qvConnector>& mapping = qvCountedPointer<qvConnector>()) {
    std::vector<std::vector<double>> curves = GridRamps(model.GetNumChannels());
    return qvBuildDeviceProfileGrid(model, mapping, qvVisualCorrectionPtr(), qvCIELabConvert(), version, pcs,
                                    points, blackScale, curves, GridSilent());
}

class GridProcessors {
public:
    explicit GridProcessors(int32_t count) { qvSetDeviceProfileProcessorCount(count); }
    // Sets -1 rather than the count that held before, so guards do not nest: once an inner guard
    // ends, an outer guard's count is no longer in force. A build that follows an inner guard
    // needs a guard of its own.
    ~GridProcessors() { qvSetDeviceProfileProcessorCount(-1); }
};

TEST(qvBuildDeviceProfileGrid, WorkersGiveTheSameTable) {
    GridModel model(4);
    std::vector<double> reference;
    {
        GridProcessors one(1);
        reference = GridValues(GridBuild(model, 9));
    }
    // The comparison is exact, so a node must get the same bits whichever thread computes it. The
    // counts cover a build without workers (0), fewer processors than the four lists seen in
    // NodesAreDealtRoundRobin (2), just as many (4) and more (16).
    for (int32_t count : {0, 2, 4, 16}) {
        GridProcessors pinned(count);
        EXPECT_EQ(GridValues(GridBuild(model, 9)), reference) << count;
    }
    // Copies that come back empty, and workers that fail part-way through
    // (with an engine exception or another one), still give every node.
    GridProcessors four(4);
    for (GridModel::Copy copy : {GridModel::kEmpty, GridModel::kThrowEngine, GridModel::kThrowOther}) {
        // Four lists share 6561 nodes, about 1640 each, so a copy that throws on its fourth
        // evaluation leaves nearly all of its list undone. Equality with the reference shows that
        // those nodes were still filled in.
        GridModel odd(4, copy);
        const std::vector<double> values = GridValues(GridBuild(odd, 9));
        EXPECT_EQ(values, reference) << copy;
    }
    // A failure of the calling thread's own evaluation fails the build.
    GridModel failing(4, GridModel::kNormal, 5);
    EXPECT_EQ(Failure([&] { GridBuild(failing, 9); }).first, 30);

    // A table model, whose copies share its curves and table with it.
    qvICCProfilePtr p = LutTestProfile("prtr", qvICCSignature("CMYK"), "Lab ", 0x02100000);
    p->SetTag(qvICCSignature("wtpt"), LutTestXYZTag(96.42, 100, 82.49));
    p->SetTag(qvICCSignature("A2B1"), LutTest16(4, 3, 5, LutTestMean(3), 256, 256));
    // The model is constructed from the profile, so both tags have to be in place before this
    // line.
    qvLutAtoBForwardModel table(*p, 1);
    std::vector<double> tableReference;
    {
        GridProcessors one(1);
        tableReference = GridValues(GridBuild(table, 9));
    }
    for (int32_t count : {2, 4}) {
        GridProcessors pinned(count);
        EXPECT_EQ(GridValues(GridBuild(table, 9)), tableReference) << count;
    }
}

// Records which thread evaluated each node of a 3-channel grid of G points.
class DealingModel : public qvForwardModel {
public:
    // record must already hold points^3 entries, because Evaluate writes by index and never grows
    // it. Copies hold the same pointer, so what workers write is visible to the test through its
    // own handle.
    DealingModel(uint32_t points, std::shared_ptr<std::vector<std::thread::id>> record)
        : qvForwardModel(qvDeviceSpace(3), qvConnectSpace::LabSpace), points_(points), record_(record) {}
    DealingModel(const DealingModel& other) = default;
    qvCountedPointer<qvForwardModel> Clone() const override {
        return qvCountedPointer<qvForwardModel>(new DealingModel(*this));
    }
    bool Evaluate(const qvDeviceCoord& d, qvLabTriple& lab) override {
        size_t index = 0;
        // Recovers the node number from the device values, with the first channel most
        // significant. For 5 points, (0.5, 0.25, 1.0) becomes steps 2, 1 and 4, hence 2 * 25 + 1 *
        // 5 + 4 = 59. Rounding absorbs small floating-point errors that truncation would turn into
        // the wrong step. Different nodes write different elements, so the threads need no lock.
        for (uint32_t c = 0; c < 3; ++c) index = index * points_ + static_cast<size_t>(std::lround(d[c] * (points_ - 1)));
        (*record_)[index] = std::this_thread::get_id();
        lab = qvLabTriple{50.0, 0.0, 0.0};
        return true;
    }

private:
    uint32_t points_;
    std::shared_ptr<std::vector<std::thread::id>> record_;
};

TEST(qvBuildDeviceProfileGrid, NodesAreDealtRoundRobin) {
    const uint32_t points = 5;
    for (int32_t count : {4, 16, 1, 0}) {
        GridProcessors pinned(count);
        auto record = std::make_shared<std::vector<std::thread::id>>(points * points * points);
        DealingModel model(points, record);
        std::vector<std::vector<double>> curves = GridRamps(3, 2);
        qvBuildDeviceProfileGrid(model, qvCountedPointer<qvConnector>(), qvVisualCorrectionPtr(), qvCIELabConvert(),
                                 0x04200000u, qvICCSignature("Lab "), points, 1.0, curves, GridSilent());
        // Four processors or more deal the nodes into four lists; the other counts tried here, 1
        // and 0, leave a single list.
        const size_t lists = count >= 4 ? 4 : 1;
        const std::thread::id self = std::this_thread::get_id();
        for (size_t i = 0; i < record->size(); ++i) {
            // The calling thread keeps list 0, that is nodes 0, 4, 8 and so on: 32 of the 125,
            // against 31 in each other list. With one list, i % 1 is 0 for every node, so all of
            // them must be the calling thread's.
            EXPECT_EQ((*record)[i] == self, i % lists == 0) << count << " " << i;
            if (lists == 4) {
                // Every node of a list is evaluated by the same thread.
                EXPECT_EQ((*record)[i], (*record)[i % 4]) << i;
            }
        }
    }
}

// Marks an object used by more than one thread: its first user owns it.
class GridOwner {
public:
    void Use() {
        const std::thread::id self = std::this_thread::get_id();
        std::thread::id none;
        // The exchange succeeds only while owner_ still holds the empty id, and so claims the
        // object for the first user. When it fails it loads the current owner into none, which
        // lets the second test tell a repeat use by the owner from use by another thread. Being
        // atomic, it also gives one clear owner when two threads arrive together.
        if (!owner_.compare_exchange_strong(none, self) && none != self) shared_->store(true);
    }
    // Replaces the private default flag with one the test can read; it has to be called before the
    // object is used by any thread.
    void Report(std::shared_ptr<std::atomic<bool>> shared) { shared_ = std::move(shared); }

private:
    std::atomic<std::thread::id> owner_{};
    std::shared_ptr<std::atomic<bool>> shared_ = std::make_shared<std::atomic<bool>>(false);
};

// A mapping that moves every colour; its copies (when it has them) report
// to the original's flag when a thread uses one another thread used.
class GridShiftMapping : public qvConnector {
public:
    GridShiftMapping(bool copies, std::shared_ptr<std::atomic<bool>> shared, bool raises = false)
        : copies_(copies), raises_(raises), shared_(shared) {
        owner_.Report(shared);
    }
    // Written out because the atomic inside GridOwner cannot be copied. The copy gets a fresh,
    // unclaimed owner, so a worker may claim it even after the original was used, while the flag
    // stays common to all copies.
    GridShiftMapping(const GridShiftMapping& other)
        : qvConnector(other), copies_(other.copies_), raises_(other.raises_), shared_(other.shared_) {
        owner_.Report(shared_);
    }
    qvCountedPointer<qvConnector> CloneReference() const override {
        // The base class's answer plays the part of a mapping that has no copies to hand out.
        if (!copies_) return qvConnector::CloneReference();
        return qvCountedPointer<qvConnector>(new GridShiftMapping(*this));
    }
    bool Convert(const qvDeviceCoord&, const qvLabTriple& in, qvLabTriple& out) override {
        // Use is recorded before the possible throw, so a raising mapping still counts as used by
        // this thread.
        owner_.Use();
        if (raises_) throw qvArgumentInvalidException("mapping failed", QV_HERE);
        // Each component moves by its own rule, so a skipped or repeated conversion changes the
        // table: (50, 10, 10) becomes (49, 11, 8), and a second pass would give (48.1, 11.8, 6).
        out = qvLabTriple{in.L * 0.9 + 4.0, in.a * 0.8 + 3.0, in.b - 2.0};
        return true;
    }

private:
    bool copies_, raises_;
    std::shared_ptr<std::atomic<bool>> shared_;
    GridOwner owner_;
};

// A correction that shears a* by b*; its copies report as the mapping's do.
class GridShearCorrection : public qvVisualCorrection {
public:
    explicit GridShearCorrection(std::shared_ptr<std::atomic<bool>> shared) : shared_(shared) {
        owner_.Report(shared);
    }
    GridShearCorrection(const GridShearCorrection& other) : qvVisualCorrection(other), shared_(other.shared_) {
        owner_.Report(shared_);
    }
    qvCountedPointer<qvVisualCorrection> Clone() const override {
        return qvCountedPointer<qvVisualCorrection>(new GridShearCorrection(*this));
    }
    qvLabTriple Correct(const qvLabTriple& lab) override {
        owner_.Use();
        // L and b pass through untouched, which lets InverseCorrect undo the shear exactly in
        // principle: (50, 10, 20) becomes (50, 15, 20), and 15 - 0.25 * 20 is 10 again.
        return qvLabTriple{lab.L, lab.a + 0.25 * lab.b, lab.b};
    }
    qvLabTriple InverseCorrect(const qvLabTriple& lab) override {
        owner_.Use();
        return qvLabTriple{lab.L, lab.a - 0.25 * lab.b, lab.b};
    }

private:
    std::shared_ptr<std::atomic<bool>> shared_;
    GridOwner owner_;
};

// Builds a 9-point table with both a mapping and a correction. They report to one flag, so shared
// comes back true if either of them, or any copy, was used by two threads. It is overwritten on
// every call and must be checked before the next one.
std::vector<double> GridMappedValues(qvForwardModel& model, bool copies, uint32_t pcs, bool& shared) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    const qvCountedPointer<qvConnector> mapping(new GridShiftMapping(copies, flag));
    const qvVisualCorrectionPtr correction(new GridShearCorrection(flag));
    std::vector<std::vector<double>> curves = GridRamps(model.GetNumChannels());
    const std::vector<double> values = GridValues(qvBuildDeviceProfileGrid(
        model, mapping, correction, qvCIELabConvert(), 0x04200000u, pcs, 9, 1.0, curves, GridSilent()));
    shared = flag->load();
    return values;
}

TEST(qvBuildDeviceProfileGrid, WorkersMapWithTheirOwnCopies) {
    // Workers encode their own nodes with their own copies of the mapping and
    // the correction; a mapping without copies leaves the workers' encoding
    // to the calling thread. Either way the table is the one thread's table,
    // and no mapping or correction is used by two threads.
    GridModel model(4);
    for (uint32_t pcs : {qvICCSignature("Lab "), qvICCSignature("XYZ ")}) {
        bool shared = false;
        std::vector<double> reference;
        {
            GridProcessors one(1);
            reference = GridMappedValues(model, true, pcs, shared);
            // Makes sure the mapping and correction really alter the table; if they were ignored,
            // the comparisons below would hold without testing anything.
            EXPECT_NE(reference, GridValues(GridBuild(model, 9, 0x04200000u, 1.0, pcs)));
        }
        for (int32_t count : {2, 4}) {
            GridProcessors pinned(count);
            for (bool copies : {true, false}) {
                EXPECT_EQ(GridMappedValues(model, copies, pcs, shared), reference) << count << " " << copies;
                EXPECT_FALSE(shared) << count << " " << copies;
            }
        }
        // Workers that fail part-way through, or models without copies: the
        // calling thread evaluates and encodes those lists (and, when the
        // mapping has no copies, encodes the others' kept colours).
        GridProcessors four(4);
        for (GridModel::Copy kind : {GridModel::kThrowEngine, GridModel::kEmpty}) {
            GridModel odd(4, kind);
            for (bool copies : {true, false})
                EXPECT_EQ(GridMappedValues(odd, copies, pcs, shared), reference) << kind << " " << copies;
        }
    }
    // A worker whose copy of the mapping raises leaves its list to the
    // calling thread, whose mapping raises the build's error.
    GridProcessors four(4);
    // With copies the error first arises in the workers as well, without them only where the
    // calling thread encodes. Both routes must end in the same outer code and message, with the
    // mapping's own exception kept inside.
    for (bool copies : {true, false}) {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        try {
            GridBuild(model, 5, 0x04200000u, 1.0, qvICCSignature("Lab "),
                      qvCountedPointer<qvConnector>(new GridShiftMapping(copies, flag, true)));
            ADD_FAILURE() << "no exception";
        } catch (const qvException& e) {
            EXPECT_EQ(e.GetCode(), 30);
            EXPECT_EQ(e.GetMessage(), "Error evaluating connector");
            ASSERT_NE(e.GetInnerException(), nullptr);
            EXPECT_EQ(e.GetInnerException()->GetMessage(), "mapping failed");
        }
    }
}

TEST(qvBuildDeviceProfileGrid, NodeEvaluationAndEncodingAllocateNothing) {
    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocation counting unavailable";
    GridProcessors one(1);
    GridModel model(3);
    for (uint32_t pcs : {qvICCSignature("Lab "), qvICCSignature("XYZ ")}) {
        // Curves and progress object are made outside the counted call. What the build sets up
        // once is counted in both runs and cancels out, so the two sizes can be compared without
        // fixing an absolute number.
        std::vector<std::vector<double>> small = GridRamps(3), large = GridRamps(3);
        const qvProgressFunctionPtr silent = GridSilent();
        auto build = [&](uint32_t points, std::vector<std::vector<double>>& curves) {
            return qvAllocationsOf([&] {
                qvBuildDeviceProfileGrid(model, qvCountedPointer<qvConnector>(), qvVisualCorrectionPtr(),
                                         qvCIELabConvert(), 0x04200000u, pcs, points, 1.0, curves, silent);
            });
        };
        // 125 nodes and 4913 nodes cost the same allocations: none per node.
        EXPECT_EQ(build(5, small), build(17, large));
    }
    // With four workers, counting every thread's allocations: the workers
    // evaluate and encode (with copies of the mapping, or leaving the
    // encoding to the calling thread) without allocating per node.
    GridProcessors four(4);
    for (bool copies : {true, false}) {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        const qvCountedPointer<qvConnector> mapping(new GridShiftMapping(copies, flag));
        const qvVisualCorrectionPtr correction(new GridShearCorrection(flag));
        auto total = [&](uint32_t points) {
            std::vector<std::vector<double>> curves = GridRamps(3);
            // The count is read after the curves exist, so their allocations are left out.
            // GridSilent() falls inside the span but costs the same for either grid size.
            const uint64_t before = qvTotalAllocations();
            qvBuildDeviceProfileGrid(model, mapping, correction, qvCIELabConvert(), 0x04200000u,
                                     qvICCSignature("Lab "), points, 1.0, curves, GridSilent());
            return qvTotalAllocations() - before;
        };
        EXPECT_EQ(total(5), total(17)) << copies;
    }
}

TEST(qvBuildDeviceProfileGrid, EncodingsAndBlackScale) {
    GridProcessors one(1);
    struct Case {
        uint32_t version;
        double L, a;
        double blackScale;
        uint16_t expectL, expectA;
        uint32_t type;
    };
    // In version 2, L 100 is 0xFF00 and a zero is 0x8000; in version 4 they are 0xFFFF and 0x8080,
    // which is 128 / 255 of the range. A black scale of 0.5 lifts L 0 to 50 and L 20 to 21.6,
    // while a scale of 2.0 pulls 12.5 down to 0 and leaves 30 where it was.
    const Case cases[] = {
        {0x02100000u, 100, 0, 1.0, 0xFF00, 0x8000, qvICCSignature("mft2")},
        {0x04200000u, 100, 0, 1.0, 0xFFFF, 0x8080, qvICCSignature("mAB ")},
        {0x04200000u, 20, 0, 0.5, static_cast<uint16_t>(std::lround(21.6 / 100 * 65535)), 0x8080, qvICCSignature("mAB ")},
        {0x04200000u, 0, 0, 0.5, static_cast<uint16_t>(std::lround(0.5 * 65535)), 0x8080, qvICCSignature("mAB ")},
        {0x04200000u, 12.5, 0, 2.0, 0, 0x8080, qvICCSignature("mAB ")},
        {0x04200000u, 30, 0, 2.0, static_cast<uint16_t>(std::lround(0.3 * 65535)), 0x8080, qvICCSignature("mAB ")},
    };
    for (const Case& c : cases) {
        GridModel model(3);
        model.SetConstant(qvLabTriple{c.L, c.a, 0});
        const qvICCLookupTableTagPtr tag = GridBuild(model, 3, c.version, c.blackScale);
        EXPECT_EQ(tag->GetTypeSignature(), c.type);
        const std::vector<double> v = GridValues(tag);
        EXPECT_EQ(std::lround(v[0] * 65535), c.expectL) << c.L << " " << c.blackScale;
        EXPECT_EQ(std::lround(v[1] * 65535), c.expectA);
    }
    // v2 output tables have two entries, and the input tables the curves' length.
    GridModel model(3);
    const qvICCLookupTableTagPtr v2 = GridBuild(model, 5, 0x02100000u);
    const auto lut16 = qvCountedPointerCast<qvICCLut16Tag>(v2);
    EXPECT_EQ(lut16->GetOutputEntries(), 2u);
    EXPECT_EQ(lut16->GetInputEntries(), 256u);

    // XYZ: the D50 white of the model's converter encodes to 0x8000 in Y.
    model.SetConstant(qvLabTriple{100, 0, 0});
    // In this encoding 1.0 is 32768, not 65535, so the white's Y gives 0x8000 and its X gives
    // 0.964202880859375 * 32768 = 31595.
    const std::vector<double> xyz = GridValues(GridBuild(model, 3, 0x04200000u, 1.0, qvICCSignature("XYZ ")));
    EXPECT_EQ(std::lround(xyz[1] * 65535), 0x8000);
    EXPECT_EQ(std::lround(xyz[0] * 65535), std::lround(0.964202880859375 * 32768));
}

TEST(qvBuildDeviceProfileGrid, Failures) {
    class Recorder : public qvProgressFunction {
    public:
        // Keeps every report, so the test can show that the bad connecting space is refused before
        // any progress is announced.
        void Update(const double& p) override { reports.push_back(p); }
        std::vector<double> reports;
    };
    GridModel model(3);
    std::vector<std::vector<double>> curves = GridRamps(3);
    // Held by its own type, because reports is not reachable through the base class pointer that
    // the build takes.
    qvCountedPointer<Recorder> recorder(new Recorder());
    EXPECT_EQ(Failure([&] {
                  qvBuildDeviceProfileGrid(model, qvCountedPointer<qvConnector>(), qvVisualCorrectionPtr(),
                                           qvCIELabConvert(), 0x04200000u, qvICCSignature("RGB "), 5, 1.0,
                                           curves, recorder);
              }),
              std::make_pair(27, std::string("Invalid profile connecting space specified")));
    EXPECT_TRUE(recorder->reports.empty());

    // A mapping whose conversion raises: code 30 with the raised exception inside.
    class Raising : public qvConnector {
    public:
        // Raises on the first colour, whichever thread converts it; no processor count is pinned
        // here, so the outcome must not depend on one.
        bool Convert(const qvDeviceCoord&, const qvLabTriple&, qvLabTriple&) override {
            throw qvArgumentInvalidException("mapping failed", QV_HERE);
        }
    };
    try {
        GridBuild(model, 3, 0x04200000u, 1.0, qvICCSignature("Lab "), qvCountedPointer<qvConnector>(new Raising()));
        ADD_FAILURE() << "no exception";
    } catch (const qvException& e) {
        EXPECT_EQ(e.GetCode(), 30);
        EXPECT_EQ(e.GetMessage(), "Error evaluating connector");
        ASSERT_NE(e.GetInnerException(), nullptr);
        EXPECT_EQ(e.GetInnerException()->GetMessage(), "mapping failed");
    }
    // Channel curves that fall cannot be inverted.
    curves = GridRamps(3);
    // Entry 9 is 9 / 255, so a zero at entry 10 makes the curve fall and then rise again. Some
    // outputs would then have more than one input.
    curves[1][10] = 0.0;
    EXPECT_NE(Failure([&] {
                  qvBuildDeviceProfileGrid(model, qvCountedPointer<qvConnector>(), qvVisualCorrectionPtr(),
                                           qvCIELabConvert(), 0x04200000u, qvICCSignature("Lab "), 5, 1.0,
                                           curves, GridSilent());
              }).first,
              0);

    qvDeviceProfileBuilder builder;
    curves = GridRamps(3);
    // An empty model pointer shares code 27 with the unknown connecting space above, so the
    // message is compared too.
    EXPECT_EQ(Failure([&] {
                  builder.BuildA2BTag(qvCountedPointer<qvConnectedForwardModel>(), qvCountedPointer<qvConnector>(),
                                      0x04200000u, 1.0, curves, GridSilent());
              }),
              std::make_pair(27, std::string("Forward model not specified")));
}

TEST(qvDeviceProfileBuilder, BuildA2BTagGridsAndTakeOver) {
    GridProcessors one(1);
    // The same white on both sides makes the conversion change nothing, so what matters below is
    // only whether a mapping is present.
    const qvCountedPointer<qvConnector> identity(new qvAbsoluteToRelativeConnector(qvD50White, qvD50White));
    // Seven channels and a mapping: one point fewer than the fine table.
    qvDeviceProfileBuilder builder;
    const qvForwardModelPtr seven(new GridModel(7));
    const qvCountedPointer<qvConnectedForwardModel> connected(new qvConnectedForwardModel(seven, identity));
    builder.SetForwardModel(connected);
    builder.m_Header.SetPCS(qvICCSignature("Lab "));
    // SetForwardModel has set the grid size by now; for seven channels it is 7 points.
    EXPECT_EQ(builder.m_A2BGridPoints, 7u);
    std::vector<std::vector<double>> curves = GridRamps(7, 2);
    // The mapping costs one point per channel, which matters at this size: 7^7 would be 823543
    // nodes, 6^7 is 279936.
    qvICCLookupTableTagPtr tag = builder.BuildA2BTag(connected, identity, 0x04200000u, 1.0, curves, GridSilent());
    EXPECT_EQ(static_cast<const qvICCLookupTableTag&>(*tag).GetCLUT()->GetGridIndices().GetNumElements(),
              279936u);  // 6^7
    builder.m_A2BGridPoints = 3;
    // Without a mapping the point count is used as set: 3^7 = 2187 nodes.
    tag = builder.BuildA2BTag(connected, qvCountedPointer<qvConnector>(), 0x04200000u, 1.0, curves, GridSilent());
    EXPECT_EQ(static_cast<const qvICCLookupTableTag&>(*tag).GetCLUT()->GetGridIndices().GetNumElements(), 2187u);

    // A version 2 table model in a version 2 profile gives its own table back;
    // in a version 4 profile it is sampled.
    qvICCProfilePtr p = LutTestProfile("prtr", qvICCSignature("CMYK"), "Lab ", 0x02100000);
    p->SetTag(qvICCSignature("wtpt"), LutTestXYZTag(96.42, 100, 82.49));
    p->SetTag(qvICCSignature("A2B1"), LutTest16(4, 3, 5, LutTestMean(3), 256, 256));
    const qvForwardModelPtr table(new qvLutAtoBForwardModel(*p, 1));
    const qvCountedPointer<qvConnectedForwardModel> wrapped(new qvConnectedForwardModel(table, identity));
    qvDeviceProfileBuilder tables;
    tables.SetForwardModel(table);
    // For a table model the grid size follows the model's table, here 5 points, rather than the
    // channel count alone.
    EXPECT_EQ(tables.m_A2BGridPoints, 5u);
    tables.m_Header.SetPCS(qvICCSignature("Lab "));
    curves = GridRamps(4);
    const qvICCLookupTableTagPtr own = tables.BuildA2BTag(wrapped, qvCountedPointer<qvConnector>(), 0x02100000u,
                                                         1.0, curves, GridSilent());
    std::vector<double> source;
    qvCountedPointerCast<const qvICCLookupTableTag>(static_cast<const qvICCProfile&>(*p).GetTag(qvICCSignature("A2B1")))
        ->GetCLUT()
        ->GetValues(source);
    // Exact equality is the proof of the take-over: the values are the source tag's own, not
    // colours sampled again through the model.
    EXPECT_EQ(GridValues(own), source);
    const qvICCLookupTableTagPtr sampled = tables.BuildA2BTag(wrapped, qvCountedPointer<qvConnector>(), 0x04200000u,
                                                             1.0, curves, GridSilent());
    EXPECT_EQ(sampled->GetTypeSignature(), qvICCSignature("mAB "));
}

TEST(qvProfileBuilder, DeltaECurves) {
    // A channel whose colour jumps at 0.001.
    class Jump : public qvForwardModel {
    public:
        Jump() : qvForwardModel(qvDeviceSpace(2), qvConnectSpace::LabSpace) {}
        bool Evaluate(const qvDeviceCoord& d, qvLabTriple& lab) override {
            // The comparison is strict, so 0.001 itself already lies beyond the jump. There x goes
            // from 0 to 0.051, which makes L 95 - 60 * 0.051 = 91.94, the value expected below.
            // d[1] is never read, so the second channel has no effect.
            const double x = d[0] < 0.001 ? 0.0 : 0.05 + d[0];
            lab = qvLabTriple{95.0 - 60.0 * x, 50.0 * x, -20.0 * x};
            return true;
        }
    } jump;
    qvLabTriple after;
    qvProfileBuilder::DetectDiscontinuityColor(jump, 0, after, 0.001);
    EXPECT_NEAR(after.L, 95.0 - 60.0 * 0.051, 1e-9);
    std::vector<double> curve;
    // Entries are 1 / 4080 apart, so entry 4 (about 0.00098) is the last one before the jump at
    // 0.001 and entry 5 (about 0.00123) the first one after it.
    qvProfileBuilder::CreateDiscontinuousDDECurve(jump, true, 0, 4081, curve, 33, 0.001);
    ASSERT_EQ(curve.size(), 4081u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(curve[i], 0.0) << i;
    EXPECT_DOUBLE_EQ(curve[4], 4e-10);
    // Past the jump the curve starts at the first step of a 33-point grid, rounded down to a
    // 16-bit code: 65535 / 32 is 2047.97, so 2047 / 65535, just under 1 / 32.
    EXPECT_DOUBLE_EQ(curve[5], std::floor(65535.0 / 32) / 65535);
    EXPECT_EQ(curve.back(), 1.0);
    for (size_t i = 1; i < curve.size(); ++i) EXPECT_GE(curve[i], curve[i - 1]);
    // The second channel never moves: no discontinuity to find; its plain
    // curve is the identity.
    EXPECT_EQ(Failure([&] { qvProfileBuilder::DetectDiscontinuityColor(jump, 1, after, 0.0); }),
              std::make_pair(29, std::string("Unable to detect discontinuity")));
    // With no colour change to space the entries by, the curve has to fall back to a straight ramp
    // instead of dividing by a zero total.
    qvProfileBuilder::CreateDDECurve(jump, true, 1, 256, curve);
    for (int i = 0; i < 256; i += 15) EXPECT_NEAR(curve[i], i / 255.0, 1e-6);
    GridModel smooth(3);
    std::vector<double> forward, inverse;
    // The flag selects the curve or its inverse. Both must never fall, or they could not serve as
    // channel curves, which have to be invertible.
    qvProfileBuilder::CreateDDECurve(smooth, true, 0, 256, forward);
    qvProfileBuilder::CreateDDECurve(smooth, false, 0, 256, inverse);
    EXPECT_EQ(forward[0], 0.0);
    EXPECT_LE(forward.back(), 1.0);
    for (size_t i = 1; i < forward.size(); ++i) EXPECT_GE(forward[i], forward[i - 1]);
    for (size_t i = 1; i < inverse.size(); ++i) EXPECT_GE(inverse[i], inverse[i - 1]);
}

TEST(qvDeviceProfileBuilder, LabShaperCurves) {
    // The vectors start with the wrong sizes on purpose: the call must leave exactly three curves
    // in each, whatever they held.
    std::vector<qv1DLinearInterpolator> shapers(1), inverses(5);
    qvDeviceProfileBuilder::CreateLabShaperCurves(0x02100000u, shapers, inverses);
    ASSERT_EQ(shapers.size(), 3u);
    ASSERT_EQ(inverses.size(), 3u);
    EXPECT_EQ(shapers[0].GetNumKnots(), 515u);
    EXPECT_NEAR(shapers[0].Evaluate(65280.0 / 65535), 1.0, 1e-12);
    // Version 2 puts L 100 at 65280, so the L curve has slope 65535 / 65280 = 1.00390625 and takes
    // 0.5 to 0.501953125.
    EXPECT_NEAR(shapers[0].Evaluate(0.5), 0.501953125, 1e-12);
    EXPECT_NEAR(inverses[0].Evaluate(1.0), 65280.0 / 65535, 1e-12);
    // The code for a neutral a moves to 0.5, the position of the middle node in any grid with an
    // odd number of points. The ends stay at 0 and 1, so the curve bends at the neutral point.
    EXPECT_NEAR(shapers[1].Evaluate(32768.0 / 65535), 0.5, 1e-3);
    EXPECT_NEAR(shapers[2].Evaluate(0.0), 0.0, 1e-12);
    EXPECT_NEAR(shapers[2].Evaluate(1.0), 1.0, 1e-9);
    EXPECT_NEAR(inverses[1].Evaluate(0.5), 32768.0 / 65535, 1e-3);
    // Version 4 uses the full range for L, so its curve is the identity; neutral a sits at 128 /
    // 255 and is still moved to 0.5.
    qvDeviceProfileBuilder::CreateLabShaperCurves(0x04200000u, shapers, inverses);
    EXPECT_EQ(shapers[0].GetNumKnots(), 256u);
    for (double x : {0.0, 0.3, 0.77, 1.0}) {
        EXPECT_NEAR(shapers[0].Evaluate(x), x, 1e-12);
        EXPECT_NEAR(inverses[0].Evaluate(x), x, 1e-12);
    }
    EXPECT_NEAR(shapers[1].Evaluate(128.0 / 255), 0.5, 1e-3);
}

}  // namespace
