// The parameter groups of ASCF models by code: reading one group into a
// dictionary, and a new model with one group changed. The caller's code
// (0 to 15) selects a row; the row's options are checked and copied into a
// dictionary of the builder's own code, and the builder works on a private
// copy of the model.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiAscf.h"
#include "API/Source/zuApiBuildOptions.h"
#include "API/Source/zuApiFrame.h"
#include "AscfModel/qvAscfModelBuilder.h"
#include "ObjectClasses/zuCallbacks.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

// Used when the code is absent or not readable as an integer; a code that is present but out of
// range gets kZuAscfDictionaryError instead.
const char* const kZuAscfNoCode = "No ZUKey_ParameterCode ";
// Indexed by the caller's code, so the order of the entries is the mapping. It can't be replaced
// by an offset: code 7 gives 0x2007, code 8 gives 0x1000, code 9 gives 0x2008 and code 13 gives
// 0x2009. ZuAscfRow keeps the index within the 16 entries.
constexpr int32_t kZuAscfBuilderCodes[16] = {0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007,
                                             0x1000, 0x2008, 0x3000, 0x3001, 0x3002, 0x2009, 0x200A, 0x200B};

// A dictionary handle checked inside the call: its status (with an empty
// message) or 0.
int32_t ZuAscfDictionary(zuHandle* handle, zuDictionary*& dictionary) {
    // Cleared first, so that a caller never sees an old pointer next to a failure status.
    dictionary = nullptr;
    const int32_t status = zuCheckHandle(zuDictionary::kHandleType, handle);
    if (status != 0) return status;
    dictionary = zuHandleObject<zuDictionary>(handle);
    // A handle can pass the type check and still yield no object; that counts as an invalid handle
    // too, so status 0 means the pointer is usable.
    return dictionary == nullptr ? ZU_ERR_INVALID_HANDLE : 0;
}

// The separations of the model behind a copy: n in all, the kept ones.
struct ZuAscfSeparations {
    uint32_t all = 0;
    uint32_t kept = 0;
};

// The keep flags count only when there is one for each separation; with a list of any other length
// all separations are taken as kept. Six separations with one flag off give all = 6 and kept = 5.
ZuAscfSeparations ZuAscfCount(const qvAscfModel& model) {
    const std::vector<bool>& keep = model.GetKeepDim();
    ZuAscfSeparations s;
    s.all = model.GetNumSeps();
    s.kept = keep.size() == s.all ? static_cast<uint32_t>(std::count(keep.begin(), keep.end(), true)) : s.all;
    return s;
}

// The builder takes its private copy of the model under the object's lock;
// the device space of the model as the handle holds it goes to space.
void ZuAscfTakeModel(zuAscf* ascf, qvAscfModelBuilder& builder, qvDeviceSpace* space) {
    // The lock ends with this function, so the callers take their dictionary locks without holding
    // the model's. The device space is read under the same lock as the copy, so both describe the
    // same state of the model.
    zuScopedObjectLock lock(ascf);
    const qvCountedPointer<qvForwardModel>& model = ascf->GetObject();
    if (model.IsEmpty()) throw zuApiException(ZU_ERR_INVALID_HANDLE, "invalid inAscf");
    builder.InitializeFromModel(model);
    if (space != nullptr) *space = model->m_DeviceSpace;
}

// Builds the text from the option's name and the detail: "SepNum" with "4" gives "invalid SepNum
// (4)". Callers rely on it not returning and go on without a further test.
[[noreturn]] void ZuAscfRefuse(const char* option, const std::string& what) {
    throw zuApiException(ZU_ERR_ARGUMENT, std::string("invalid ") + option + " (" + what + ")");
}

// The row's options, read from the caller's dictionary with their item
// types and checked against the model; a missing one is a dictionary error.
class ZuAscfOptions {
public:
    // Keeps references only: both dictionaries must outlive the reader, and the caller's one stays
    // locked while it is in use. Each read also copies the item to the builder's dictionary, so a
    // row's reads decide what the builder is given.
    ZuAscfOptions(const qvDictionary& options, qvDictionary& builder) : options_(options), builder_(builder) {}

    // An integer index below limit.
    void Index(const char* key, uint32_t limit) {
        const int32_t value = Integer(key);
        // The sign is tested before the cast, which would turn a negative value into a large one.
        // With a limit of 4, 0 to 3 pass and 4 is refused; a limit of 0 refuses every index. The
        // value has been copied by then, but the exception ends the call before the builder sees
        // it.
        if (value < 0 || static_cast<uint32_t>(value) >= limit) ZuAscfRefuse(key, zuIntToString(value));
    }
    // An integer copied as it is.
    int32_t Integer(const char* key) {
        int32_t value = 0;
        if (options_.GetSInt32(key, value) != 0) Missing();
        builder_.AddSInt32(key, value);
        return value;
    }
    // Accepts 1 to 6. As in Index, the copy made by Integer comes before the check and is dropped
    // with the settings on a refusal.
    void DensityFilterType() {
        const int32_t value = Integer("DensityFilterType");
        if (value < 1 || value > 6) ZuAscfRefuse("DensityFilterType", zuIntToString(value));
    }
    double Real(const char* key) {
        double value = 0.0;
        if (options_.GetDouble(key, value) != 0) Missing();
        builder_.AddDouble(key, value, false);
        return value;
    }
    // A list of reals whose length one of the accepted ones.
    const std::vector<double>& Reals(const char* key, std::initializer_list<size_t> lengths) {
        const std::vector<double>* list = nullptr;
        if (options_.GetDoubleList(key, list) != 0 || list == nullptr) Missing();
        // An empty set of lengths switches the check off, so any length passes. The returned
        // reference is the list the dictionary handed out, not a copy.
        if (lengths.size() != 0 && std::find(lengths.begin(), lengths.end(), list->size()) == lengths.end()) {
            ZuAscfRefuse(key, "length " + zuIntToString(static_cast<int32_t>(list->size())));
        }
        builder_.AddDoubleList(key, *list, false);
        return *list;
    }
    const std::vector<int32_t>& Integers(const char* key) {
        const std::vector<int32_t>* list = nullptr;
        if (options_.GetSInt32List(key, list) != 0 || list == nullptr) Missing();
        // The builder takes this list as unsigned, so -1 would arrive as 4294967295. The signed
        // list is returned for the caller to check, and the builder must not run before that
        // check.
        builder_.AddUInt32List(key, std::vector<uint32_t>(list->begin(), list->end()));
        return *list;
    }
    const std::vector<std::string>& Texts(const char* key) {
        const std::vector<std::string>* list = nullptr;
        if (options_.GetStringList(key, list) != 0 || list == nullptr) Missing();
        builder_.AddStringList(key, *list);
        return *list;
    }
    // The only reader that can store an item under another name: row 15 reads "Parameters" and
    // hands it on as "PaperBaseName".
    std::string Text(const char* key, const char* builderKey) {
        std::string value;
        if (options_.GetString(key, value) != 0) Missing();
        builder_.AddString(builderKey, value);
        return value;
    }

    // Being noreturn, it lets the list readers dereference their pointer straight after the test.
    // An item the getter can't deliver and a null list end the same way.
    [[noreturn]] static void Missing() { throw zuApiException(ZU_ERR_INTERNAL, kZuAscfDictionaryError); }

private:
    const qvDictionary& options_;
    qvDictionary& builder_;
};

// Reads the caller's code: its row, or the refusals of every call.
int32_t ZuAscfRow(const qvDictionary& options) {
    int32_t code = 0;
    if (options.GetSInt32("ParameterCode", code) != 0) throw zuApiException(ZU_ERR_INTERNAL, kZuAscfNoCode);
    // Guards the index into kZuAscfBuilderCodes, which both calls use without another test.
    if (code < 0 || code > 15) throw zuApiException(ZU_ERR_INTERNAL, kZuAscfDictionaryError);
    return code;
}

// The builder's answer of the row, written into the output dictionary once
// it has all been read, replacing keys of the same name.
void ZuAscfCopyAnswer(int32_t row, const qvDictionary& answer, qvDictionary& output) {
    const auto missing = [] { throw zuApiException(ZU_ERR_INTERNAL, kZuAscfDictionaryError); };
    // Each entry holds its own copy of the value, so nothing is written until every item of the
    // row has been read. If row 14 lacks "Misregistration", the output keeps its old "Parameters"
    // as well.
    std::vector<std::pair<std::string, std::function<int32_t(qvDictionary&)>>> writes;
    switch (row) {
        case 0:
        case 1: {
            const std::vector<uint32_t>* list = nullptr;
            if (answer.GetUInt32List("Parameters", list) != 0 || list == nullptr) missing();
            // The answer's unsigned list is stored as signed integers, the type in which row 0 of
            // the modifying call reads "Parameters" back.
            const std::vector<int32_t> values(list->begin(), list->end());
            writes.emplace_back("Parameters", [values](qvDictionary& d) { return d.AddSInt32List("Parameters", values); });
            break;
        }
        case 3: {
            const std::vector<std::string>* list = nullptr;
            if (answer.GetStringList("Parameters", list) != 0 || list == nullptr) missing();
            const std::vector<std::string> values(*list);
            writes.emplace_back("Parameters", [values](qvDictionary& d) { return d.AddStringList("Parameters", values); });
            break;
        }
        case 4:
        case 8:
        case 11:
        case 12:
        case 14: {
            const std::vector<double>* list = nullptr;
            if (answer.GetDoubleList("Parameters", list) != 0 || list == nullptr) missing();
            const std::vector<double> values(*list);
            writes.emplace_back("Parameters",
                                [values](qvDictionary& d) { return d.AddDoubleList("Parameters", values, false); });
            if (row == 14) {
                double misregistration = 0.0;
                if (answer.GetDouble("Misregistration", misregistration) != 0) missing();
                writes.emplace_back("Misregistration", [misregistration](qvDictionary& d) {
                    return d.AddDouble("Misregistration", misregistration, false);
                });
            }
            break;
        }
        case 7:
        case 9:
        case 10: {
            double value = 0.0;
            if (answer.GetDouble("Parameters", value) != 0) missing();
            writes.emplace_back("Parameters", [value](qvDictionary& d) { return d.AddDouble("Parameters", value, false); });
            break;
        }
        case 15: {
            std::string name;
            if (answer.GetString("Parameters", name) != 0) missing();
            writes.emplace_back("Parameters", [name](qvDictionary& d) { return d.AddString("Parameters", name); });
            break;
        }
        // Rows 2, 5, 6 and 13 have no answer to copy and end here with the dictionary error, after
        // the builder has been asked.
        default: missing();
    }
    for (const auto& [key, write] : writes) {
        // The old item is removed first, whatever type it had. When one dictionary serves as
        // options and result, row 7 replaces the caller's "Parameters" input with the answer; that
        // is possible because the options were copied to the settings earlier.
        output.RemoveItem(key);
        if (write(output) != 0) throw zuApiException(ZU_ERR_INTERNAL, kZuAscfDictionaryError);
    }
}

}  // namespace

extern "C" {

zuStatus zuAscfGetParams(zuHandle* key, zuHandle* inAscf, zuHandle* options, zuHandle* result) {
    zuCall call("zuAscfGetParams", key);
    zuAscf* a = nullptr;
    call.Require(inAscf, result).Use(inAscf, a, zuUseNoLock | zuUseRaise, "invalid inAscf");
    return call.Run([&]() -> int32_t {
        qvAscfModelBuilder builder;
        qvDeviceSpace space(qvDeviceSpace::NoneSpace);
        // The model is taken before the dictionaries are checked, so an empty ASCF object is
        // reported ahead of a bad options or result handle.
        ZuAscfTakeModel(a, builder, &space);
        zuDictionary* o = nullptr;
        zuDictionary* r = nullptr;
        int32_t status = ZuAscfDictionary(options, o);
        if (status == 0) status = ZuAscfDictionary(result, r);
        if (status != 0) return status;
        // Both dictionaries stay locked while they are read and written; one
        // may serve as both, and two calls that swap them lock in one order.
        zuLockList locks;
        locks.Lock(std::min<zuObject*>(o, r));
        if (o != r) locks.Lock(std::max<zuObject*>(o, r));
        zuCheckOptionNumbers(o);
        const qvDictionary& in = o->Get();
        const int32_t row = ZuAscfRow(in);
        qvDictionary settings;
        settings.AddSInt32("ParameterCode", kZuAscfBuilderCodes[row]);
        ZuAscfOptions read(in, settings);
        // Only these rows need more than the code to say what is asked. Their indexes count kept
        // separations: with 4 of 5 kept, "SepNum" may be 0 to 3. The remaining rows go to the
        // builder with the code alone.
        if (row == 7 || row == 9 || row == 10 || row == 12) {
            const ZuAscfSeparations s = ZuAscfCount(*builder.m_Model);
            if (row == 7 || row == 9) read.Index("SepNum", s.kept);
            if (row == 7) read.Real("Parameters");
            if (row == 10) {
                read.Index("Channel1ForTrap", s.kept);
                read.Index("Channel2ForTrap", s.kept);
            }
            read.DensityFilterType();
        }
        // The settings serve both ways: they carry the request in, and the answer is read from the
        // same dictionary afterwards.
        if (!builder.GetParams(space, settings)) throw zuApiException(ZU_ERR_INTERNAL, "dictionary error");
        ZuAscfCopyAnswer(row, settings, r->Get());
        return 0;
    });
}

zuStatus zuCreatModifiedAscf(zuHandle* key, zuHandle* inAscf, zuHandle* options, zuProgressCallback progressCallback,
                             void* progressUserData, zuHandle** outAscf) {
    zuCall call("zuCreatModifiedAscf", key);
    zuAscf* a = nullptr;
    call.Require(inAscf, outAscf).Use(inAscf, a, zuUseNoLock | zuUseRaise, "invalid inAscf");
    return call.Run([&]() -> int32_t {
        qvAscfModelBuilder builder;
        ZuAscfTakeModel(a, builder, nullptr);
        zuDictionary* o = nullptr;
        const int32_t status = ZuAscfDictionary(options, o);
        if (status != 0) return status;
        zuScopedObjectLock lock(o);
        zuCheckOptionNumbers(o);
        const qvDictionary& in = o->Get();
        const int32_t row = ZuAscfRow(in);
        // Row 1 can be read but not set, so it is refused before any option is looked at.
        if (row == 1) throw zuApiException(ZU_ERR_INTERNAL, kZuAscfDictionaryError);
        qvDictionary settings;
        settings.AddSInt32("ParameterCode", kZuAscfBuilderCodes[row]);
        ZuAscfOptions read(in, settings);
        // Both counts are needed because the rows differ: 5, 7 and 9 check their index against the
        // kept separations, 10, 11 and 12 against all of them.
        const ZuAscfSeparations s = ZuAscfCount(*builder.m_Model);
        const size_t kept = s.kept;
        // Each case copies its options into the settings and throws on the first one it refuses,
        // so the builder runs only with a complete row. The default is never reached, since
        // ZuAscfRow bounds the row.
        switch (row) {
            case 0: {
                // 0, then a permutation of 1 to the kept count.
                const std::vector<int32_t>& order = read.Integers("Parameters");
                std::vector<bool> seen(order.size(), false);
                // The length is tested first, which makes order[0] readable and gives seen an
                // entry for each channel up to kept.
                bool valid = order.size() == kept + 1 && order[0] == 0;
                for (size_t k = 1; valid && k < order.size(); ++k) {
                    // The range test must stay ahead of the seen lookup, which it keeps inside the
                    // vector. With 4 kept, {0, 3, 1, 4, 2} passes, while {0, 1, 1, 2, 3} stops at
                    // k = 2 because 1 has been seen.
                    valid = order[k] >= 1 && static_cast<size_t>(order[k]) <= kept && !seen[order[k]];
                    if (valid) seen[order[k]] = true;
                }
                if (!valid) ZuAscfRefuse("Parameters", "laydown order");
                break;
            }
            case 2: read.Reals("Parameters", {}); break;
            case 3:
                // Extra names are accepted and the whole list is passed on; only fewer names than
                // kept separations are refused.
                if (read.Texts("Parameters").size() < kept) ZuAscfRefuse("Parameters", "too few colorant names");
                break;
            // Three values for each kept separation and three more: 4 kept separations need
            // exactly 15.
            case 4: read.Reals("Parameters", {3 * kept + 3}); break;
            case 5:
                read.Reals("Parameters", {6});
                read.Index("SepNum", s.kept);
                break;
            case 6: read.Reals("Parameters", {6}); break;
            case 7:
                read.Reals("Parameters", {2});
                read.DensityFilterType();
                read.Index("SepNum", s.kept);
                break;
            // Two lengths are accepted: with 4 kept separations, 4 or 5 values.
            case 8: read.Reals("Parameters", {kept, kept + 1}); break;
            case 9:
                read.Real("Parameters");
                read.DensityFilterType();
                read.Index("SepNum", s.kept);
                break;
            case 10:
                // Channels of this group are the model's device channels.
                read.Index("Channel1ForTrap", s.all);
                read.Index("Channel2ForTrap", s.all);
                read.DensityFilterType();
                read.Real("Parameters");
                break;
            case 11:
                read.Index("SepNum", s.all);
                read.Real("Parameters");
                break;
            case 12:
                read.Index("SepNum", s.all);
                read.DensityFilterType();
                read.Real("Parameters");
                break;
            case 13: read.Integer("SepNum"); break;
            case 14:
                // Counts all separations, not just the kept ones, plus one entry: a model of 5
                // needs 6 values even when one is switched off.
                read.Reals("Parameters", {size_t{s.all} + 1});
                read.Real("Misregistration");
                break;
            case 15: read.Text("Parameters", "PaperBaseName"); break;
            default: break;
        }
        zuProgressFunction progress(progressCallback, progressUserData);
        qvCountedPointer<qvForwardModel> modified = builder.CreateModifiedModel(settings, &progress);
        // An empty result is the builder's way of failing without an exception; it is caught here
        // so that no handle is made around an empty model.
        if (modified.IsEmpty()) throw zuApiException(ZU_ERR_INTERNAL, "error setting parameters");
        // The builder's result goes to the handle alone once the builder lets go.
        builder.m_Model.Reset();
        builder.m_ResultModel.Reset();
        builder.m_ChannelCurveTransformation.Reset();
        *outAscf = zuNewHandle(std::make_unique<zuAscf>(modified), "zuCreatModifiedAscf");
        return 0;
    });
}

}  // extern "C"
