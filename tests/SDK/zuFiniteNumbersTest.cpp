// Every exported call refuses a number that is not finite. One table walks
// the calls of the interface header: a row per call that takes numbers
// (arguments, lists, option dictionaries, files it reads), each of its
// numeric inputs made NaN, +inf and -inf in turn. The call must refuse with
// its invalid-argument status and a message naming the input, write none of
// its outputs, store no handle and leave the profile or model it was given
// as it was. A call of the header that is neither in the table nor in the
// list of calls that take no number fails the walk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiModelFiles.h"
#include "ChartData/qvDensityChartData.h"
#include "AscfModel/qvAscfModel.h"
#include "SpectralModels/qvSpectralKubelkaMunkForwardModel.h"
#include "SpectralModels/qvSpectralNeugebauerForwardModel.h"
#include "SpectralModels/qvSpectralReflectanceModel.h"
#include "ForwardModels/qvTestModel.h"
#include "ObjectClasses/zuChartData.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "ObjectClasses/zuRecipeGen.h"
#include "Qorvel/SpectralModels/SpectralPressBChart.h"
#include "SpotRecipes/qvRecipeBuilder.h"
#include "System/qvCypherStream.h"
#include "System/qvMemoryStream.h"
#include "System/qvZipStream.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvLogger.h"
#include "qvTestSupport.h"
#include "zuTestSupport.h"
#include "qvTestTempFolder.h"

namespace {

namespace fs = std::filesystem;

// Used in both signs below. Infinity and NaN need separate runs because they fail different tests:
// a range check such as v > limit catches +inf, yet the same comparison is false for NaN and for
// -inf.
constexpr double kZuFnInf = std::numeric_limits<double>::infinity();
// Indexed by the run's kind, 0 to 2, in the same order as kZuFnBadText. The number put into a list
// or dictionary comes from here, while the text written into a file and shown in the trace comes
// from the other array, so an entry added or moved in one must be added or moved in the other.
const double kZuFnBad[3] = {std::numeric_limits<double>::quiet_NaN(), kZuFnInf, -kZuFnInf};
const char* const kZuFnBadText[3] = {"nan", "inf", "-inf"};
// Every double output is filled with this before the call, and any other value found afterwards
// counts as a write. A NaN written by the call is caught too, because it compares unequal to
// everything.
constexpr double kZuFnSentinel = 271828.5;
// Start value of every handle output. It is not null, so a call that stores null can be told apart
// from one that leaves its output alone. It points at nothing and is only ever compared, never
// followed or released.
zuHandle* const kZuFnNoHandle = reinterpret_cast<zuHandle*>(uintptr_t{0x5eed0});

// Read from the system and not from the test data folder, so the fixtures need the Ghostscript
// colour profiles installed. Every run that calls Profile() works on a copy of this one.
const char* const kZuFnCmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// A file that cannot be opened gives an empty string and no error. The callers notice it later:
// the header walk then finds too few calls, and a reader text has no "@" in it.
std::string ZuFnRead(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The objects every row may use, made once.
struct ZuFnFixtures {
    // Declared first and therefore destroyed last: the destructor body releases all handles while
    // the key they were made with still exists.
    zuTestKey key;
    // Stays empty when the folder could not be made. The tests that write files into it assert on
    // that right after building the fixtures, and the destructor removes nothing in that case.
    fs::path dir;
    zuHandle* profile = nullptr;
    zuHandle* link = nullptr;
    zuHandle* model = nullptr;
    zuHandle* neugebauer = nullptr;
    zuHandle* kubelkaMunk = nullptr;
    zuHandle* chart = nullptr;
    zuHandle* density = nullptr;
    zuHandle* curve = nullptr;
    zuHandle* ascf = nullptr;
    zuHandle* adjustable = nullptr;
    zuHandle* recipes = nullptr;
    zuHandle* calibrator = nullptr;
    zuHandle* curveSet = nullptr;
    zuHandle* cxf = nullptr;
    zuHandle* names = nullptr;
    // The handles the fixtures own, in the order they were made. Each goes in once through keep
    // and is released once by the destructor. Runs borrow these handles and must not release them.
    std::vector<zuHandle*> all;

    ZuFnFixtures() {
        // mkdtemp overwrites the XXXXXX of the pattern in place with the name it chose, so the
        // pattern itself is the folder's path once the call has succeeded.
        std::string pattern = qvTestTempPattern("zu_finite_XXXXXX");
        if (mkdtemp(pattern.data()) != nullptr) dir = pattern;
        // Checks the handle, records it for release and returns it. It serves both styles below:
        // handles filled in through an output argument are passed afterwards, and handles from
        // zuNewHandle are passed directly and assigned from the result.
        const auto keep = [this](zuHandle* h) {
            EXPECT_NE(h, nullptr);
            all.push_back(h);
            return h;
        };
        EXPECT_EQ(zuLoadProfile(key, kZuFnCmykProfile, &profile), 0);
        keep(profile);
        const std::string linkPath = std::string(QV_TEST_DATA_DIR) + "/icc/collink_cmyk_to_cmyk_v2.icc";
        EXPECT_EQ(zuLoadProfile(key, linkPath.c_str(), &link), 0);
        keep(link);
        // Codes 0 to 3 give the test model four channels. Print evaluates watched models with four
        // values a point, so the shared models that a run copies and watches must keep this
        // channel count.
        uint32_t codes[4] = {0, 1, 2, 3};
        const zuUInt32List codeList{4, 1, codes};
        EXPECT_EQ(zuCreateTestForwardModel(key, &codeList, &model), 0);
        keep(model);

        // One solid for each ink, in the order cyan, magenta, yellow, black. SetPrimaries gets the
        // paper separately, so the vector holds four spectra and not five.
        std::vector<qvStdSpectrum> solids(4);
        const qvColorant inks[4] = {qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack};
        for (int c = 0; c < 4; ++c) qvTestModel::SolidSpectrum(inks[c], solids[c]);
        qvCountedPointer<qvSpectralKubelkaMunkForwardModel> km(
            new qvSpectralKubelkaMunkForwardModel(qvDeviceSpace::CMYKSpace));
        km->SetPrimaries(qvTestModel::PaperSpectrum(), solids);
        kubelkaMunk = keep(zuNewHandle(std::make_unique<zuForwardModel>(qvCountedPointer<qvForwardModel>(km)), "test"));
        // A Neugebauer model has one primary for each combination of inks, 2^4 = 16 for CMYK. Bit
        // c of k says whether ink c is printed, and the first argument drops by 0.18 for each set
        // bit: k = 0 gives 0.86, k = 5 (two bits) gives 0.50 and k = 15 gives 0.14. The phase 0.7
        // * k keeps primaries with the same number of inks apart.
        std::vector<qvStdSpectrum> primaries;
        for (uint32_t k = 0; k < 16; ++k)
            primaries.push_back(qvTestSpectrum(0.86 - 0.18 * __builtin_popcount(k), 0.05, 0.7 * k));
        // Kept in a counted pointer of the concrete type until the primaries are set. The handle
        // is then built from a pointer to the base class, and sn itself is used once more below as
        // the source of the adjustable model.
        qvCountedPointer<qvSpectralNeugebauerForwardModel> sn(
            new qvSpectralNeugebauerForwardModel(qvDeviceSpace::CMYKSpace));
        sn->SetPrimaries(primaries);
        neugebauer = keep(zuNewHandle(std::make_unique<zuForwardModel>(qvCountedPointer<qvForwardModel>(sn)), "test"));
        // Built from a copy of *sn and not from sn, so the adjustable handle and the Neugebauer
        // handle do not hold the same model object, and a call that adjusts one has a different
        // object from the other.
        adjustable = keep(zuNewHandle(
            std::make_unique<zuAdjustableForwardModel>(qvCountedPointer<qvSpectralForwardModel>(
                new qvSpectralNeugebauerForwardModel(*sn))),
            "test"));

        // Four ink solids whose first argument climbs in steps of 0.12: 0.15, 0.27, 0.39 and 0.51.
        // The substrate goes in as its own spectrum at 0.86, well above them all.
        std::vector<qvStdSpectrum> ascfSolids;
        for (uint32_t k = 0; k < 4; ++k) ascfSolids.push_back(qvTestSpectrum(0.15 + 0.12 * k, 0.12, 1.3 * k));
        qvCountedPointer<qvSpectralReflectanceModel> srm(new qvSpectralReflectanceModel(qvDeviceSpace::CMYKSpace));
        srm->SetPrimarySpectra(qvTestSpectrum(0.86, 0.02, 0.0), ascfSolids);
        // The ASCF model gets its spectra from the reflectance model, so srm has its primary
        // spectra set before it is attached. Both are made for four channels in CMYK, which the
        // device lists of the ASCF rows rely on.
        qvCountedPointer<qvAscfModel> ascfModel(new qvAscfModel(4, qvDeviceSpace::CMYKSpace));
        ascfModel->SetSpectralReflectanceModel(srm);
        ascf = keep(zuNewHandle(std::make_unique<zuAscf>(qvCountedPointer<qvForwardModel>(ascfModel)), "test"));

        // The rows that need a chart share this one. It is handed out without being copied or
        // watched, unlike the profile and the models.
        chart = keep(zuNewHandle(
            std::make_unique<zuChartData>(qvCountedPointer<qvChartData>(SpectralPressBChart())), "test"));
        density = keep(zuNewHandle(
            std::make_unique<zuDensityChartData>(qvCountedPointer<qvDensityChartData>(new qvDensityChartData(1))),
            "test"));
        EXPECT_EQ(zuCreateIdentityCurve(key, nullptr, &curve), 0);
        keep(curve);
        // A generator that was never prepared: every row is refused before
        // the search, and preparing one takes seconds.
        recipes = keep(zuNewHandle(std::make_unique<zuRecipeGen>(qvCountedPointer<qvRecipeBuilder>(new qvRecipeBuilder())),
                                   "test"));
        EXPECT_EQ(zuCreateSLCalibrate(key, nullptr, &calibrator), 0);
        keep(calibrator);
        EXPECT_EQ(zuCreateTransferCurveSet(key, nullptr, &curveSet), 0);
        keep(curveSet);
        const std::string cxfPath = std::string(QV_TEST_DATA_DIR) + "/chartreaders/cxf3_cmyk.cxf";
        EXPECT_EQ(zuLoadCxFData(key, cxfPath.c_str(), &cxf), 0);
        keep(cxf);
        EXPECT_EQ(zuCreateStringList(key, &names), 0);
        keep(names);
        // Four names, to go with the four-channel device values in the zuCreateChartData row,
        // which passes this list as its colorant names.
        for (const char* n : {"Cyan", "Magenta", "Yellow", "Black"}) zuAddToStringList(key, names, n);
    }
    // The runs have ended by now, since each lives in the scope of one loop step, so only the
    // shared handles are left to release. The folder goes last, with every file the runs and the
    // reader test wrote into it.
    ~ZuFnFixtures() {
        for (zuHandle* h : all) zuRelease(h);
        if (!dir.empty()) fs::remove_all(dir);
    }
};

// One run of a row: the inputs of the call, the one under test made not
// finite, and the outputs, which must stay as they were.
class ZuFnRun {
public:
    // The target is one of the row's inputs, exactly as it is spelled there, quotes included. The
    // kind selects the bad value. The fixtures are held by reference and must outlive the run.
    ZuFnRun(ZuFnFixtures& f, const std::string& target, int kind) : f_(f), target_(target), kind_(kind) {}
    // Releases the copies, dictionaries and models this run made. The test compares the live
    // handle count before this happens, while those handles still exist, and adds MadeCount to
    // allow for them.
    ~ZuFnRun() {
        for (zuHandle* h : made_) zuRelease(h);
    }
    // A copy would release the same handles a second time, and its list records would still point
    // at the values of the run it was copied from.
    ZuFnRun(const ZuFnRun&) = delete;
    ZuFnRun& operator=(const ZuFnRun&) = delete;

    zuHandle* key() const { return f_.key; }
    const std::string& Target() const { return target_; }
    // Compares the characters and not the pointers, so a literal in a row's lambda matches the
    // same text in the row's inputs. The spelling has to be identical: a name that matches nothing
    // leaves all arguments finite and the row then fails because the call succeeds.
    bool Hit(const char* name) const { return target_ == name; }
    double Bad() const { return kZuFnBad[kind_]; }

    // A number argument.
    double D(const char* name, double good) const { return Hit(name) ? Bad() : good; }
    // A list argument; its second value (the only one of a one-value list)
    // is made not finite when it is the input under test.
    zuDoubleList* L(const char* name, uint32_t channels, std::vector<double> values) {
        // The second value is hit so that a call that checks only the first one is found out. With
        // {50, 10, 10, 60, -5, 3} the first 10 becomes the bad value. A one-value list gives
        // min(1, 0) = 0, so its only value is hit. The test for empty comes first because size() -
        // 1 would wrap on an empty list.
        if (Hit(name) && !values.empty()) values[std::min<size_t>(1, values.size() - 1)] = Bad();
        // The run keeps the values because the list record holds only a pointer to them. The
        // record is made after the move, from the stored vector, so it points at the storage that
        // lasts until the run ends.
        values_.push_back(std::move(values));
        // The point count is derived: six values at three channels make two points. The division
        // drops a remainder, so a row should give a whole number of points. max(1, channels) keeps
        // a channel count of zero from dividing by zero.
        lists_.push_back(zuDoubleList{channels, static_cast<uint32_t>(values_.back().size() / std::max(1u, channels)),
                                      values_.back().data()});
        return &lists_.back();
    }
    // A list of n points of the given channels, all 0.5.
    zuDoubleList* L(const char* name, uint32_t channels, uint32_t points, double value = 0.5) {
        // Goes through the other overload, so the second value is still the one made bad:
        // L("inSpectra", 36, 1) is one point of 36 values with the value at index 1 not finite. A
        // plain integer as third argument selects this overload, and a braced list selects the one
        // above.
        return L(name, channels, std::vector<double>(size_t(channels) * points, value));
    }
    // An option dictionary: the input under test when it is one of its keys
    // (written "\"Key\"" in the row); extra keys given with good values.
    zuHandle* O(std::initializer_list<std::pair<const char*, double>> good = {}) {
        // The dictionary is recorded as made by the run, so the row neither releases it nor upsets
        // the count of live handles.
        zuHandle* d = nullptr;
        EXPECT_EQ(zuCreateDictionary(key(), &d), 0);
        Made(d);
        for (const auto& [name, value] : good) zuAddDictionaryDouble(key(), d, name, value);
        // Only a target written in quotes is an option key. "\"TAC\"" has five characters, and
        // substr(1, 3) gives TAC. For any other target the dictionary holds just the good keys,
        // usually none, and the bad number sits in another argument. The size test leaves out a
        // bare pair of quotes, which would name an empty key.
        if (target_.size() > 2 && target_.front() == '"') {
            const std::string name = target_.substr(1, target_.size() - 2);
            // The dictionary must accept the number: it is a container, and the refusal has to
            // come from the call that reads the option. Were it refused here, the call under test
            // would get a dictionary without the key and prove nothing.
            EXPECT_EQ(zuAddDictionaryDouble(key(), d, name.c_str(), Bad()), 0);
        }
        return d;
    }
    // An option dictionary with integer keys beside the one under test.
    zuHandle* OI(std::initializer_list<std::pair<const char*, int32_t>> ints) {
        // Starts from O(), so the key under test is already inside when the integers are added.
        // The integers select the mode of the call, as ParameterCode and FunctionSelection do in
        // the rows, and are never made bad themselves.
        zuHandle* d = O();
        for (const auto& [name, value] : ints) zuAddDictionarySInt32(key(), d, name, value);
        return d;
    }
    // A file of the text with every "@" replaced by good, or by the
    // non-finite text when the file is the input under test.
    std::string File(const char* name, const std::string& text, const std::string& good) {
        // Every "@" gets the same text, so a file with several marks has them all good or all bad.
        // The bad texts are "nan", "inf" and "-inf", picked by the same kind that picks the number
        // elsewhere.
        std::string content;
        for (char c : text) {
            if (c == '@') content += Hit(name) ? kZuFnBadText[kind_] : good;
            else content += c;
        }
        // The counter belongs to the run and starts at 0 each time, so a later run reuses file0.
        // That works because the file is opened with trunc, and the earlier run has finished with
        // it.
        const fs::path path = f_.dir / ("file" + std::to_string(files_++));
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before its path is returned and the call opens it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        return path.string();
    }

    // Fresh copies of the profile and models (compared after the call).
    zuHandle* Profile() { return Watch(Copy(f_.profile, false), false); }
    // A device link is copied and fingerprinted as a profile, hence false for model in both
    // places. A fresh copy for every call means that a row which passes r.Link() twice passes two
    // separate objects, both watched.
    zuHandle* Link() { return Watch(Copy(f_.link, false), false); }
    // Models are cloned with the forward model call and watched by the colours they give. Rows
    // that need two models call this twice and get two independent clones, each released by the
    // run.
    zuHandle* Model() { return Watch(Copy(f_.model, true), true); }
    zuHandle* Neugebauer() { return Watch(Copy(f_.neugebauer, true), true); }
    zuHandle* KubelkaMunk() { return Watch(Copy(f_.kubelkaMunk, true), true); }
    // A one-channel (black) test model.
    zuHandle* GreyModel() {
        // Made by the run but not watched: the fingerprint of a model evaluates points of four
        // channels, and this model has one. Code 3 is the last of the four codes the shared test
        // model is built from.
        uint32_t black = 3;
        const zuUInt32List codes{1, 1, &black};
        zuHandle* model = nullptr;
        EXPECT_EQ(zuCreateTestForwardModel(key(), &codes, &model), 0);
        return Made(model);
    }
    // Shared objects: the call is refused before it reads them.
    zuHandle* Ascf() { return Watch(f_.ascf, true, true); }
    // This and the accessors after it return the fixtures' own handles. The run does not copy,
    // watch or release them, and they do not count in MadeCount. A row that could change such an
    // object before refusing would carry the change into every later row.
    zuHandle* Adjustable() const { return f_.adjustable; }
    zuHandle* Chart() const { return f_.chart; }
    zuHandle* Density() const { return f_.density; }
    zuHandle* Curve() const { return f_.curve; }
    zuHandle* Recipes() const { return f_.recipes; }
    zuHandle* Calibrator() const { return f_.calibrator; }
    zuHandle* CurveSet() const { return f_.curveSet; }
    zuHandle* CxF() const { return f_.cxf; }
    zuHandle* Names() const { return f_.names; }
    // The same curve handle n times over, which is enough because the call is to refuse before the
    // curves matter. The vector and the record both stay in deques, since the call receives a
    // pointer to the record and the record a pointer into the vector.
    const zuHandleList* Curves(uint32_t n) {
        handleLists_.emplace_back(n, f_.curve);
        handleListRecords_.push_back(zuHandleList{n, 1, handleLists_.back().data()});
        return &handleListRecords_.back();
    }
    const zuHandleList* Charts() {
        handleLists_.emplace_back(1, f_.chart);
        handleListRecords_.push_back(zuHandleList{1, 1, handleLists_.back().data()});
        return &handleListRecords_.back();
    }

    // Outputs.
    zuHandle** Out() {
        // A deque keeps its elements in place when more are pushed at the end, so the address
        // handed out stays valid when the row asks for further outputs. With a vector the second
        // Out() could move the first one away from the pointer the call holds.
        outHandles_.push_back(kZuFnNoHandle);
        return &outHandles_.back();
    }
    // The list is given its full size, channels times points, so that a call which did write would
    // write inside it and show up as a changed sentinel. The sizes in the rows follow what the
    // inputs ask for: two points in, OutL(3, 2) out.
    zuDoubleList* OutL(uint32_t channels, uint32_t points) {
        outValues_.emplace_back(size_t(channels) * points, kZuFnSentinel);
        outLists_.push_back(zuDoubleList{channels, points, outValues_.back().data()});
        return &outLists_.back();
    }
    // For parameters that take the address of a list pointer. The values behind it come from OutL,
    // so they are filled and compared like those of any other list output.
    zuDoubleList** OutLP(uint32_t channels, uint32_t points) {
        outListPointers_.push_back(OutL(channels, points));
        return &outListPointers_.back();
    }
    // For calls that return one handle for each curve or channel. Every slot starts at the marker,
    // so a call that fills some slots and then refuses is noticed.
    zuHandleList* OutHandles(uint32_t n) {
        outHandleValues_.emplace_back(n, kZuFnNoHandle);
        outHandleLists_.push_back(zuHandleList{n, 1, outHandleValues_.back().data()});
        return &outHandleLists_.back();
    }
    double* OutD() {
        outDoubles_.push_back(kZuFnSentinel);
        return &outDoubles_.back();
    }
    // Starts at a value that neither 0 nor a small count would match, so a call that zeroes its
    // count or status output before checking its numbers is reported as having changed it.
    uint32_t* OutU() {
        outUnsigned_.push_back(0x5eedu);
        return &outUnsigned_.back();
    }
    zuColorCorrectionRanges* Ranges() {
        // One number stands for the whole structure: the middle value of the first triple goes bad
        // when "ranges" is under test, and the other eight stay finite. The bounds around it, 0
        // and 100, are kept as they are.
        ranges_.push_back(zuColorCorrectionRanges{nullptr, {{0, D("ranges", 0.0), 100.0}, {0, 0.0, 150.0}, {0, 0.0, 6.2}}});
        return &ranges_.back();
    }

    // Handles the run made itself.
    size_t MadeCount() const { return made_.size(); }
    // Which outputs changed and which watched objects changed.
    std::vector<std::string> Changes(bool clearsOutput) const {
        // Returns a phrase for each output or object that changed, and an empty list when the
        // refusal left everything alone. It makes calls of its own to take the fingerprints, so
        // the message of the call under test has to be fetched before this runs.
        std::vector<std::string> changed;
        // clearsOutput widens what is allowed by exactly one value: null. A real handle is still
        // reported, and so is null for a row that does not set the flag.
        for (zuHandle* h : outHandles_)
            if (h != kZuFnNoHandle && !(clearsOutput && h == nullptr)) changed.push_back("a handle output");
        // The break ends the inner loop only: a list is reported once however many of its values
        // changed, and the next list is still looked at.
        for (const auto& values : outValues_)
            for (double v : values)
                if (!(v == kZuFnSentinel)) {
                    changed.push_back("a list output");
                    break;
                }
        for (double v : outDoubles_)
            if (!(v == kZuFnSentinel)) changed.push_back("a number output");
        for (uint32_t v : outUnsigned_)
            if (v != 0x5eedu) changed.push_back("a count output");
        for (const auto& values : outHandleValues_)
            for (zuHandle* h : values)
                if (h != kZuFnNoHandle) {
                    changed.push_back("a handle list output");
                    break;
                }
        // The fingerprint is taken again and compared bit for bit in effect, with no tolerance.
        // This works because the same unchanged object is evaluated at the same points. A model
        // that has begun to return NaN is reported as well, since NaN is unequal even to itself.
        for (const Watched& w : watched_)
            if (Print(w) != w.before) changed.push_back(w.model ? "the model passed in" : "the profile passed in");
        return changed;
    }

private:
    // model chooses between the profile identifier and the colours, and also the wording of the
    // report. ascf matters only when model is true and selects the call that evaluates. before is
    // the fingerprint from when the object was handed to the row.
    struct Watched {
        zuHandle* handle;
        bool model;
        bool ascf;
        std::vector<double> before;
    };

    // Passes the handle through so that it can wrap a return value. Null is not recorded:
    // MadeCount has to equal the number of live handles the run added, and a failed creation adds
    // none.
    zuHandle* Made(zuHandle* h) {
        if (h != nullptr) made_.push_back(h);
        return h;
    }
    // The flag selects the call, as profiles and models are copied by different ones. If the copy
    // fails, the expectation reports it with the row's trace, and the row goes on with a null
    // handle.
    zuHandle* Copy(zuHandle* source, bool model) {
        zuHandle* copy = nullptr;
        EXPECT_EQ(model ? zuCloneForwardModel(key(), source, &copy) : zuCopyProfile(key(), source, &copy), 0);
        return Made(copy);
    }
    // Runs while the row's arguments are being put together, and so before the call under test. It
    // returns the handle unchanged and takes no ownership: copies are owned through Made, and the
    // shared ASCF model by the fixtures.
    zuHandle* Watch(zuHandle* h, bool model, bool ascf = false) {
        Watched w{h, model, ascf, {}};
        w.before = Print(w);
        watched_.push_back(std::move(w));
        return h;
    }
    // A fingerprint: the profile's computed identifier, or the model's
    // colours at a few device values.
    std::vector<double> Print(const Watched& w) const {
        if (!w.model) {
            // The 16 bytes are widened to doubles, which hold them exactly, so that profiles and
            // models share one type of fingerprint and one comparison.
            uint8_t id[16] = {};
            EXPECT_EQ(zuGenerateProfileID(key(), w.handle, id), 0);
            return std::vector<double>(id, id + 16);
        }
        // Three points of four channels: two mixtures and one heavy overprint, {1.0, 1.0, 0.5,
        // 0.2}. Three colour values for each make the nine of out. The list records point at these
        // local arrays, which is enough because the evaluation is over before the function
        // returns. A model with another channel count cannot be watched.
        double in[12] = {0.1, 0.2, 0.3, 0.0, 0.7, 0.1, 0.0, 0.4, 1.0, 1.0, 0.5, 0.2};
        std::vector<double> out(9, 0.0);
        zuDoubleList inList{4, 3, in};
        zuDoubleList outList{3, 3, out.data()};
        EXPECT_EQ(w.ascf ? zuEvalAscf(key(), w.handle, &inList, &outList)
                         : zuEvalForwardModel(key(), w.handle, &inList, &outList),
                  0);
        return out;
    }

    // Borrowed. The loop builds the fixtures once and a new run for every input and kind, so the
    // costly objects are made once and only the copies are repeated.
    ZuFnFixtures& f_;
    std::string target_;
    int kind_;
    int files_ = 0;
    std::vector<zuHandle*> made_;
    // These stores are deques because the row collects pointers to their elements while it is
    // still adding more: lists_ points into values_, and the call points into lists_. Pushing at
    // the end of a deque leaves existing elements where they are. Nothing is removed before the
    // run ends.
    std::deque<std::vector<double>> values_;
    std::deque<zuDoubleList> lists_;
    std::deque<std::vector<zuHandle*>> handleLists_;
    std::deque<zuHandleList> handleListRecords_;
    std::deque<zuHandle*> outHandles_;
    std::deque<std::vector<double>> outValues_;
    std::deque<zuDoubleList> outLists_;
    std::deque<zuDoubleList*> outListPointers_;
    std::deque<std::vector<zuHandle*>> outHandleValues_;
    std::deque<zuHandleList> outHandleLists_;
    std::deque<double> outDoubles_;
    std::deque<uint32_t> outUnsigned_;
    std::deque<zuColorCorrectionRanges> ranges_;
    // A plain vector is enough here, as no pointer to an element leaves the class: only the handle
    // inside is passed on.
    std::vector<Watched> watched_;
};

// A call of the table: its numeric inputs (arguments and lists by their
// parameter names, option keys in quotes, files by a name of their own),
// the status of its refusal and what its message holds (by default the
// input's name; "" for none).
struct ZuFnRow {
    // Spelled as in the interface header. The walk compares it with the exported names in both
    // directions, so a misspelled name fails twice: as a row for a call that is not exported, and
    // as a call without a row.
    const char* call;
    // Each input costs three runs, one for each bad value, with all other inputs good. Each run
    // makes its own copies and dictionaries.
    std::vector<const char*> inputs;
    // A plain function pointer, which a lambda converts to only if it captures nothing. A row
    // therefore gets all it needs from r or from its own locals.
    int32_t (*run)(ZuFnRun& r);
    // Rows whose refusal comes from deeper inside, such as the opacities and the curve set file,
    // give their own status. The fields are filled by position, so a row that sets message or
    // clearsOutput has to write the status out as well.
    int32_t status = 13;
    // Several accepted texts can be given with "|" between them. Null and "" differ: null asks for
    // the name of the input, "" accepts whatever the message says. ZuFnNames holds the rules.
    const char* message = nullptr;
    // The call empties its handle output first, as it is documented to.
    bool clearsOutput = false;
};

// Texts of the readers' files; "@" is the number under test.
const char* const kZuFnCurveSet =
    "<?xml version=\"1.0\"?>\n<TransferCurveSet>\n"
    "<TransferCurve Name=\"Cyan\" Curve=\"0 0 0.5 @ 1 1\"/>\n</TransferCurveSet>\n";

const std::vector<ZuFnRow>& ZuFnTable() {
    // Built on the first call and kept, so both tests walk the same rows. A call may have several
    // rows, for other kinds of models or other positions of the bad number, and every one of them
    // is run.
    static const std::vector<ZuFnRow> rows = {
        // Charts and colour.
        {"zuCreateChartData", {"inDeviceCoordList", "inColorDataList", "\"Probe\""}, [](ZuFnRun& r) {
             // Sizes agree so that only the number can be at fault: two patches of four channels,
             // two Lab triples and four names. Without that, a refusal could come from the size
             // check and the row would pass for the wrong reason, or name the wrong input.
             return zuCreateChartData(r.key(), r.O(), r.Names(), r.L("inDeviceCoordList", 4, 2),
                                      r.L("inColorDataList", 3, {50, 10, 10, 60, -5, 3}), r.Out());
         }},
        {"zuCopyExtractedChartData", {"inMask"}, [](ZuFnRun& r) {
             // The mask is two points of four channels, all zeros and then all ones. The bad value
             // lands in the first point, at the second channel.
             return zuCopyExtractedChartData(r.key(), r.Chart(), r.L("inMask", 4, {0, 0, 0, 0, 1, 1, 1, 1}), r.Out());
         }},
        {"zuGetChartDataReducedExtract", {"inMask", "\"Probe\""}, [](ZuFnRun& r) {
             int32_t include[4] = {1, 1, 1, 1};
             const zuSInt32List includeList{4, 1, include};
             return zuGetChartDataReducedExtract(r.key(), r.Chart(), r.L("inMask", 4, {0, 0, 0, 0, 1, 1, 1, 1}),
                                                 &includeList, r.Out(), r.O());
         }},
        {"zuCreateSpatialAveragedChart", {"\"UseNeugXChartAverage\""}, [](ZuFnRun& r) {
             // "UseNeugXChartAverage" is an option that reads as a switch, yet a dictionary can
             // hold a double under any key. The row puts a bad double there, and the call must
             // refuse it by the key's name like any other number.
             return zuCreateSpatialAveragedChart(r.key(), r.O(), r.Charts(), r.Out());
         }},
        {"zuFindAvailableCharts", {"\"Channels\""}, [](ZuFnRun& r) {
             return zuFindAvailableCharts(r.key(), r.O(), r.Out());
         }},
        {"zuGetChartType", {"\"Probe\""}, [](ZuFnRun& r) {
             return zuGetChartType(r.key(), r.Chart(), r.OutU(), r.O());
         }},
        {"zuCalculateColorDifference", {"inLab1", "inLab2", "\"DistanceMeasureType\""}, [](ZuFnRun& r) {
             return zuCalculateColorDifference(r.key(), r.L("inLab1", 3, {50, 1, 2}), r.L("inLab2", 3, {52, 0, 1}),
                                               r.O(), r.OutL(1, 1));
         }},
        {"zuConvertLab", {"inWhite", "inLab"}, [](ZuFnRun& r) {
             return zuConvertLab(r.key(), r.L("inWhite", 3, {95, 0, 2}), 3, r.L("inLab", 3, {50, 1, 2}), r.OutL(3, 1));
         }},
        {"zuSpectralToXYZ", {"inSpectra", "\"SpectraType\""}, [](ZuFnRun& r) {
             return zuSpectralToXYZ(r.key(), r.O(), r.L("inSpectra", 36, 1), r.OutL(3, 1));
         }},
        {"zuXYZtoLab", {"inWhite", "inXYZ", "\"SpectraType\""}, [](ZuFnRun& r) {
             return zuXYZtoLab(r.key(), r.O(), r.L("inWhite", 3, {95, 100, 108}), r.L("inXYZ", 3, {20, 21, 22}),
                               r.OutL(3, 1));
         }},
        {"zuLabtoXYZ", {"inWhite", "inLab", "\"SpectraType\""}, [](ZuFnRun& r) {
             return zuLabtoXYZ(r.key(), r.O(), r.L("inWhite", 3, {95, 100, 108}), r.L("inLab", 3, {50, 1, 2}),
                               r.OutL(3, 1));
         }},
        {"zuComputeDensity", {"inSpectra", "\"DensityType\""}, [](ZuFnRun& r) {
             return zuComputeDensity(r.key(), r.O(), r.L("inSpectra", 36, 1), r.OutL(4, 1));
         }},
        {"zuMeasurementDataCheck", {"inDeviceCoordList", "inDataList", "inLabList"}, [](ZuFnRun& r) {
             // Two patches of one channel, 0.0 and 1.0, with two triples of data and one Lab
             // colour. The status list is the row's own because ZuFnRun has no integer list among
             // its outputs. Its record points at static storage of two values, one for each patch.
             zuSInt32List status{2, 1, nullptr};
             static thread_local int32_t values[2];
             status.data = values;
             zuSInt32List* out = &status;
             return zuMeasurementDataCheck(r.key(), 1, r.L("inDeviceCoordList", 1, {0.0, 1.0}),
                                           r.L("inDataList", 3, {95, 0, 0, 50, 60, 70}),
                                           r.L("inLabList", 3, {50, -30, -40}), &out);
         }},
        {"zuChartDataCheck", {"\"Tolerance\""}, [](ZuFnRun& r) {
             // The status list starts as a null pointer because the call is given its address, as
             // an output. The two counts come from the run and are compared with their start
             // value.
             zuSInt32List* status = nullptr;
             return zuChartDataCheck(r.key(), r.Chart(), r.O(), r.OutU(), &status, r.OutU());
         }},
        {"zuCalculateProcessControlValues", {"specificTintPatch", "\"DensityType\""}, [](ZuFnRun& r) {
             // The laydown order is made of integers, which cannot be NaN or infinite, so it is
             // not among the row's inputs. The tint patch has four channels to match it.
             int32_t laydown[4] = {1, 2, 3, 4};
             const zuSInt32List laydownList{4, 1, laydown};
             return zuCalculateProcessControlValues(r.key(), r.Chart(), r.Chart(), &laydownList,
                                                    r.L("specificTintPatch", 4, 1), r.O(), r.OutL(1, 64));
         }},
        // CxF and ASCF.
        {"zuCreateUpdatedAscfUsingCxF", {"\"SepNum\""}, [](ZuFnRun& r) {
             return zuCreateUpdatedAscfUsingCxF(r.key(), r.Ascf(), r.CxF(), r.O(), nullptr, nullptr, r.Out());
         }},
        {"zuCreateAscfByAddingCxFChannel", {"\"Probe\""}, [](ZuFnRun& r) {
             return zuCreateAscfByAddingCxFChannel(r.key(), r.Ascf(), r.CxF(), r.O(), nullptr, nullptr, r.Out());
         }},
        {"zuEvalAscf", {"inDeviceCoordList"}, [](ZuFnRun& r) {
             return zuEvalAscf(r.key(), r.Ascf(), r.L("inDeviceCoordList", 4, 2), r.OutL(3, 2));
         }},
        {"zuSuggestBestAscfChannel", {"inLabList"}, [](ZuFnRun& r) {
             return zuSuggestBestAscfChannel(r.key(), r.Ascf(), r.L("inLabList", 3, {50, 40, 10, 95, 0, 2}), r.OutU());
         }},
        {"zuCreateAscfFromChart", {"\"Misregistration\"", "\"ScreenAngles\""}, [](ZuFnRun& r) {
             // With ScreenAngles under test, O() has already put the bad number in as a single
             // double, and the list added after it under the same key carries the bad value as its
             // third angle. With Misregistration under test the list is all finite. The row's
             // message accepts either name.
             zuHandle* o = r.O();
             if (!r.Hit("\"ScreenAngles\"")) {
                 double angles[5] = {0, 15, 75, 0, 45};
                 zuAddDictionaryDoubles(r.key(), o, "ScreenAngles", 5, angles);
             } else {
                 double angles[5] = {0, 15, r.Bad(), 0, 45};
                 zuAddDictionaryDoubles(r.key(), o, "ScreenAngles", 5, angles);
             }
             return zuCreateAscfFromChart(r.key(), r.Chart(), o, nullptr, nullptr, r.Out());
         }, 13, "ScreenAngles|Misregistration"},
        {"zuCreateProfileFromAscf", {"\"TAC\""}, [](ZuFnRun& r) {
             return zuCreateProfileFromAscf(r.key(), r.Ascf(), r.O(), nullptr, nullptr, r.Out());
         }},
        {"zuCreateAscfDeviceLinkProfile", {"\"TAC\""}, [](ZuFnRun& r) {
             return zuCreateAscfDeviceLinkProfile(r.key(), r.Ascf(), r.Model(), r.O(), nullptr, nullptr, r.Out());
         }},
        {"zuCreateUpdatedAscf", {"\"Probe\""}, [](ZuFnRun& r) {
             return zuCreateUpdatedAscf(r.key(), r.Ascf(), r.Chart(), r.O(), nullptr, nullptr, r.Out());
         }},
        {"zuAscfGetParams", {"\"Parameters\""}, [](ZuFnRun& r) {
             // The result dictionary is made and released inside the row. Were it left alive, the
             // live count would be one more than MadeCount allows and the test would report a
             // stored handle. The status is kept in a local so the release can come after the
             // call.
             zuHandle* result = nullptr;
             zuCreateDictionary(r.key(), &result);
             const int32_t status =
                 zuAscfGetParams(r.key(), r.Ascf(), r.OI({{"ParameterCode", 7}, {"SepNum", 0}}), result);
             zuRelease(result);
             return status;
         }},
        {"zuCreatModifiedAscf", {"\"Misregistration\"", "\"Parameters\""}, [](ZuFnRun& r) {
             // Both values are present in either run, so the call never stops at a missing option.
             // With Misregistration under test O() has added it and the good 0.3 is left out, as
             // it would otherwise follow the bad one under the same key. With Parameters under
             // test the list has the bad value where 75 stood.
             zuHandle* o = r.OI({{"ParameterCode", 14}});
             if (!r.Hit("\"Misregistration\"")) zuAddDictionaryDouble(r.key(), o, "Misregistration", 0.3);
             double angles[5] = {0, 15, r.D("\"Parameters\"", 75), 0, 45};
             zuAddDictionaryDoubles(r.key(), o, "Parameters", 5, angles);
             return zuCreatModifiedAscf(r.key(), r.Ascf(), o, nullptr, nullptr, r.Out());
         }},
        // Forward models.
        {"zuCreateForwardModelFromProfile", {"\"Probe\""}, [](ZuFnRun& r) {
             return zuCreateForwardModelFromProfile(r.key(), r.Profile(), r.O(), r.Out());
         }},
        {"zuCreateSpotForwardModel", {"solidLab", "mediaWhiteLab", "\"SpotSolidOpacity\""}, [](ZuFnRun& r) {
             return zuCreateSpotForwardModel(r.key(), r.L("solidLab", 3, {50, 60, -10}), r.L("mediaWhiteLab", 3, {95, 0, 2}),
                                             r.O(), r.Out());
         }},
        {"zuEvalForwardModel", {"inDeviceCoordList"}, [](ZuFnRun& r) {
             // The same call has three rows, one for each kind of model: the test model here, then
             // Neugebauer and Kubelka-Munk. The check has to hold whichever class evaluates the
             // colours. Repeated names are no trouble to the walk, which gathers them in a set.
             return zuEvalForwardModel(r.key(), r.Model(), r.L("inDeviceCoordList", 4, {0.3, 0.4, 0.2, 0.1}), r.OutL(3, 1));
         }},
        {"zuEvalForwardModel", {"inDeviceCoordList"}, [](ZuFnRun& r) {
             return zuEvalForwardModel(r.key(), r.Neugebauer(), r.L("inDeviceCoordList", 4, {0.3, 0.4, 0.2, 0.1}),
                                       r.OutL(3, 1));
         }},
        {"zuEvalForwardModel", {"inDeviceCoordList"}, [](ZuFnRun& r) {
             return zuEvalForwardModel(r.key(), r.KubelkaMunk(), r.L("inDeviceCoordList", 4, {0.3, 0.4, 0.2, 0.1}),
                                       r.OutL(3, 1));
         }},
        {"zuEvalForwardModelToXYZ", {"inDeviceCoordList"}, [](ZuFnRun& r) {
             return zuEvalForwardModelToXYZ(r.key(), r.Neugebauer(), r.L("inDeviceCoordList", 4, {0.3, 0.4, 0.2, 0.1}),
                                            r.OutL(3, 1));
         }},
        {"zuGetForwardModelChartType", {"\"Probe\""}, [](ZuFnRun& r) {
             return zuGetForwardModelChartType(r.key(), r.Model(), r.OutU(), r.O());
         }},
        {"zuCreateForwardModelFromSLLightCorrection", {"\"SLLightCorrectionParameters\""}, [](ZuFnRun& r) {
             return zuCreateForwardModelFromSLLightCorrection(r.key(), r.Model(), r.O(), r.Out());
         }},
        {"zuModifyForwardModel", {"\"Probe\""}, [](ZuFnRun& r) {
             return zuModifyForwardModel(r.key(), r.Model(), r.O(), r.Out());
         }},
        {"zuCreateTransferCurveSetByColorimetry", {"\"CalibrationWeightingFactor\""}, [](ZuFnRun& r) {
             // Two calls of Model() give two separate clones, and both are compared afterwards.
             // The four curves and four output handles match the four channels.
             return zuCreateTransferCurveSetByColorimetry(r.key(), r.Model(), r.Model(), r.Curves(4), r.O(),
                                                          r.OutHandles(4), nullptr, nullptr);
         }},
        {"zuCreateForwardModelFromChart", {"\"XDiscontinuities\""}, [](ZuFnRun& r) {
             return zuCreateForwardModelFromChart(r.key(), r.Chart(), r.O(), nullptr, nullptr, r.Out());
         }},
        {"zuCreateAdjustableForwardModelFromChart", {"\"XDiscontinuities\""}, [](ZuFnRun& r) {
             return zuCreateAdjustableForwardModelFromChart(r.key(), r.Chart(), r.O(), nullptr, nullptr, r.Out());
         }},
        {"zuModifyAdjustableForwardModel", {"\"AdjustTintX\""}, [](ZuFnRun& r) {
             // This row and the next end in true: these calls set their handle output to null
             // before they look at the options, so null is accepted there. Any other change of the
             // output still fails.
             return zuModifyAdjustableForwardModel(r.key(), r.Adjustable(), r.O(), r.Out());
         }, 13, nullptr, true},
        {"zuGetAdjustableForwardModelParameters", {"\"AdjustTintX\""}, [](ZuFnRun& r) {
             return zuGetAdjustableForwardModelParameters(r.key(), r.Adjustable(), r.O(), r.Out());
         }, 13, nullptr, true},
        // Profiles.
        {"zuCreateInkSpaceProfile", {"\"TAC\""}, [](ZuFnRun& r) {
             return zuCreateInkSpaceProfile(r.key(), r.Model(), r.Curves(4), r.O(), nullptr, nullptr, r.Out());
         }},
        {"zuCreateProfile", {"\"TAC\"", "\"BlackMax\"", "\"BlackStrength\"", "\"BendPosition\""}, [](ZuFnRun& r) {
             return zuCreateProfile(r.key(), r.Model(), r.O(), nullptr, nullptr, r.Out());
         }},
        {"zuModifyProfileTags", {"\"NeutralThreshold\""}, [](ZuFnRun& r) {
             return zuModifyProfileTags(r.key(), r.O(), r.Profile());
         }},
        {"zuEditProfileColorCorrection", {"source", "target", "ranges"}, [](ZuFnRun& r) {
             // The source is a device colour of four channels and the target a Lab colour of
             // three. Since this call edits the profile in place and has no output, the watched
             // profile is the evidence: its identifier has to be the same after the refusal.
             return zuEditProfileColorCorrection(r.key(), 0, 0, 1, r.L("source", 4, {0.3, 0.4, 0.2, 0.1}),
                                                 r.L("target", 3, {55, 8, -12}), r.Ranges(), r.Profile());
         }},
        {"zuEditProfileColorCorrectionMode", {"source", "target", "\"EditRadius\""}, [](ZuFnRun& r) {
             // The results dictionary belongs to the row and is released before it returns, so
             // that the count of live handles comes out even.
             zuHandle* results = nullptr;
             zuCreateDictionary(r.key(), &results);
             const int32_t status = zuEditProfileColorCorrectionMode(
                 r.key(), 0, 0, 1, r.L("source", 4, {0.3, 0.4, 0.2, 0.1}), r.L("target", 3, {55, 8, -12}), r.Profile(),
                 nullptr, r.O(), results);
             zuRelease(results);
             return status;
         }},
        {"zuEditProfileBlackPoint", {"target", "ranges"}, [](ZuFnRun& r) {
             return zuEditProfileBlackPoint(r.key(), 0, 0, 1, r.L("target", 3, {8, 0, 0}), r.Ranges(), r.Profile());
         }},
        {"zuEditProfileWhitePoint", {"whitePoint"}, [](ZuFnRun& r) {
             return zuEditProfileWhitePoint(r.key(), r.L("whitePoint", 3, {97, 1, 0}), r.Profile());
         }},
        {"zuEditProfileGrayBalance", {"grayTable", "ranges"}, [](ZuFnRun& r) {
             // The gray table has four channels and two points, from no ink to full ink. Three
             // curves go with it, and the profile is once more edited in place, so its fingerprint
             // decides whether the refusal came early enough.
             return zuEditProfileGrayBalance(r.key(), 0, 0, 1, r.L("grayTable", 4, {0, 0, 0, 0, 1, 1, 1, 1}),
                                             r.Curves(3), r.Ranges(), r.Profile());
         }},
        {"zuGetProfileGrayBalanceCurves", {"grayTable"}, [](ZuFnRun& r) {
             return zuGetProfileGrayBalanceCurves(r.key(), r.Profile(), 0, 1, r.L("grayTable", 4, {0, 0, 0, 0, 1, 1, 1, 1}),
                                                  0, r.OutHandles(3));
         }},
        {"zuCreateInkSpaceDeviceLinkProfile", {"\"TAC\"", "\"BlackStart\""}, [](ZuFnRun& r) {
             return zuCreateInkSpaceDeviceLinkProfile(r.key(), r.Model(), r.Model(), nullptr, r.O(), nullptr, nullptr,
                                                      r.Out());
         }},
        {"zuCreateDeviceLinkProfile", {"\"TAC\"", "\"BlackMax\""}, [](ZuFnRun& r) {
             return zuCreateDeviceLinkProfile(r.key(), r.Model(), r.Model(), r.O(), nullptr, nullptr, r.Out());
         }},
        {"zuCreateDeviceLinkProfileFromProfiles",
         {"\"TAC\"", "\"BlackStrength\"", "\"BlackMax\"", "\"BlackStart\"", "\"BlackWidth\"", "\"Brightness\"",
          "\"Contrast\"", "\"Saturation\"", "\"YellowGreenBalance\"", "\"RedYellowBalance\"", "\"CyanMagentaBalance\"",
          "\"NeutralThreshold\"", "\"BendPosition\""},
         [](ZuFnRun& r) {
             // All these keys go through one lambda: O(), called by OI, adds whichever key is
             // under test, next to the integer LinkType. Both profiles are fresh copies and both
             // are compared. A new numeric option of this call needs only another name in the list
             // above.
             return zuCreateDeviceLinkProfileFromProfiles(r.key(), r.Profile(), r.Profile(), r.OI({{"LinkType", 0}}),
                                                          nullptr, nullptr, r.Out());
         }},
        {"zuCreateDeviceLinkProfileFromProfiles", {"ChannelLimits"}, [](ZuFnRun& r) {
             // The name has no quotes here, which keeps O() from adding a single double under it.
             // The row builds the list itself and D() puts the bad value in the second of the four
             // limits. The message is searched for "ChannelLimit", which fits the singular and the
             // plural.
             zuHandle* o = r.OI({{"LinkType", 0}});
             double limits[4] = {1, r.D("ChannelLimits", 1), 1, 1};
             zuAddDictionaryDoubles(r.key(), o, "ChannelLimits", 4, limits);
             return zuCreateDeviceLinkProfileFromProfiles(r.key(), r.Profile(), r.Profile(), o, nullptr, nullptr, r.Out());
         }, 13, "ChannelLimit"},
        {"zuCreateDeviceLinkProfileFrom2DVLs", {"\"Probe\""}, [](ZuFnRun& r) {
             return zuCreateDeviceLinkProfileFrom2DVLs(r.key(), r.Link(), r.Link(), r.O(), nullptr, nullptr, r.Out());
         }},
        {"zuCreateSpotDeviceLinkProfile", {"solidRecipe", "substrateRecipe"}, [](ZuFnRun& r) {
             // The source is the one-channel model and the destination has four channels, so each
             // recipe holds four values. Here L() makes the second value of a recipe bad.
             return zuCreateSpotDeviceLinkProfile(r.key(), r.GreyModel(), r.Model(), r.L("solidRecipe", 4, {1, 0.2, 0, 0}),
                                                  r.L("substrateRecipe", 4, {0, 0, 0, 0.1}), r.O(), nullptr, nullptr,
                                                  r.Out());
         }},
        // The recipes' first and last values (the list rows above make the
        // second one not finite): every destination channel is checked.
        {"zuCreateSpotDeviceLinkProfile", {"solidRecipe", "substrateRecipe"}, [](ZuFnRun& r) {
             // The list is named "-", which matches no input, so L() leaves it alone. D() puts the
             // bad value into the first slot instead. Only the recipe under test is hit, as the
             // two D() calls ask for different names.
             const double solid = r.D("solidRecipe", 1), substrate = r.D("substrateRecipe", 0);
             return zuCreateSpotDeviceLinkProfile(r.key(), r.GreyModel(), r.Model(), r.L("-", 4, {solid, 0.2, 0, 0}),
                                                  r.L("-", 4, {substrate, 0, 0, 0.1}), r.O(), nullptr, nullptr,
                                                  r.Out());
         }},
        {"zuCreateSpotDeviceLinkProfile", {"solidRecipe", "substrateRecipe"}, [](ZuFnRun& r) {
             // The same for the fourth and last slot. Together the three rows hit slots 0, 1 and
             // 3, so a loop that starts late or stops one channel early is found.
             const double solid = r.D("solidRecipe", 0), substrate = r.D("substrateRecipe", 0.1);
             return zuCreateSpotDeviceLinkProfile(r.key(), r.GreyModel(), r.Model(), r.L("-", 4, {1, 0.2, 0, solid}),
                                                  r.L("-", 4, {0, 0, 0, substrate}), r.O(), nullptr, nullptr,
                                                  r.Out());
         }},
        // The spot link's opacities are refused by its builder, with the
        // builder's status.
        {"zuCreateSpotDeviceLinkProfile", {"WhiteOpacityTints", "WhiteOpacities"}, [](ZuFnRun& r) {
             // Tints and opacities are parallel lists of two entries, and the bad value goes to
             // the second entry of one of them. The names carry no quotes because the row adds the
             // lists itself. The substrate recipe is null in this row, so only the solid recipe is
             // given.
             zuHandle* o = r.O();
             double tints[2] = {0, r.D("WhiteOpacityTints", 1)};
             double opacities[2] = {0, r.D("WhiteOpacities", 0.5)};
             zuAddDictionaryDoubles(r.key(), o, "WhiteOpacityTints", 2, tints);
             zuAddDictionaryDoubles(r.key(), o, "WhiteOpacities", 2, opacities);
             return zuCreateSpotDeviceLinkProfile(r.key(), r.GreyModel(), r.Model(), r.L("solidRecipe", 4, {1, 0.2, 0, 0}),
                                                  nullptr, o, nullptr, nullptr, r.Out());
         }, 27, "Opacity"},
        {"zuProfileAddColorant", {"amount"}, [](ZuFnRun& r) {
             // The only row whose bad number is a plain argument of the call and not part of a
             // list, dictionary or file. Its message is given as "", so any text is accepted and
             // just the status, outputs and objects are checked.
             return zuProfileAddColorant(r.key(), r.Profile(), r.D("amount", 0.5), r.Out());
         }, 13, ""},
        {"zuCreateIteratedDeviceLinkProfile", {"\"Probe\""}, [](ZuFnRun& r) {
             return zuCreateIteratedDeviceLinkProfile(r.key(), r.Link(), r.Chart(), r.Chart(), r.Model(), r.O(), nullptr,
                                                      nullptr, r.Out());
         }},
        {"zuApplyProfileABx", {"inDeviceCoordList"}, [](ZuFnRun& r) {
             // Two points of four channels go in and two of three values would come out. The next
             // row runs the other way, from three Lab values to four channels, and the link row
             // stays at four on both sides.
             return zuApplyProfileABx(r.key(), r.L("inDeviceCoordList", 4, 2), r.Profile(), 1, r.OutL(3, 2));
         }},
        {"zuApplyProfileBAx", {"inLabList"}, [](ZuFnRun& r) {
             return zuApplyProfileBAx(r.key(), r.L("inLabList", 3, {50, 1, 2, 60, 5, 5}), r.Profile(), 1, r.OutL(4, 2));
         }},
        {"zuApplyDeviceLink", {"inDeviceCoordList"}, [](ZuFnRun& r) {
             return zuApplyDeviceLink(r.key(), r.L("inDeviceCoordList", 4, 2), r.Link(), r.OutL(4, 2));
         }},
        {"zuGetPellixPEXTagDimensions", {"\"Probe\""}, [](ZuFnRun& r) {
             return zuGetPellixPEXTagDimensions(r.key(), r.Profile(), r.O(), r.OutU(), r.OutU());
         }},
        {"zuGetPellixPEXEntryDimensions", {"\"Probe\""}, [](ZuFnRun& r) {
             const uint32_t index = 0;
             return zuGetPellixPEXEntryDimensions(r.key(), r.Profile(), r.O(), &index, r.OutU(), r.OutU());
         }},
        {"zuGetPellixPEXEntry", {"\"Probe\""}, [](ZuFnRun& r) {
             // The index, the size, the name buffer and the flag bytes are locals of the row that
             // the call may use while it runs. What the run checks are the count, the handle and
             // the three lists obtained from r.
             const uint32_t index = 0;
             uint32_t size = 8;
             char name[8] = {};
             uint8_t flagBytes[4] = {};
             zuByteList flags{1, 4, flagBytes};
             return zuGetPellixPEXEntry(r.key(), r.Profile(), r.O(), &index, &size, name, r.OutU(), r.OutL(4, 1),
                                        r.OutL(4, 1), r.Out(), r.OutL(4, 1), &flags);
         }},
        // Calibration of displays.
        {"zuCreateSLCalibrate", {"\"GammaValue\""}, [](ZuFnRun& r) {
             return zuCreateSLCalibrate(r.key(), r.O(), r.Out());
         }},
        {"zuSLCalibrateInitialize", {"inGammas", "\"GammaValue\""}, [](ZuFnRun& r) {
             return zuSLCalibrateInitialize(r.key(), r.O(), r.Calibrator(), r.Chart(), r.L("inGammas", 3, {2.2, 2.2, 2.2}));
         }},
        {"zuSLEvaluate", {"inparams", "\"Probe\""}, [](ZuFnRun& r) {
             zuBoolList flags{1, nullptr};
             // The flag lives in static storage, and the record is given its address in the next
             // line. The call takes the address of a pointer to the record, hence the extra
             // variable f.
             static thread_local uint8_t flag = 7;
             flags.data = &flag;
             zuBoolList* f = &flags;
             return zuSLEvaluate(r.key(), r.OI({{"FunctionSelection", 2}}), r.Calibrator(), r.Chart(),
                                 r.L("inparams", 1, {0.5, 0.5, 0.5}), r.OutLP(1, 1), &f);
         }},
        {"zuSLConvert", {"inparams", "\"Probe\""}, [](ZuFnRun& r) {
             return zuSLConvert(r.key(), r.OI({{"FunctionSelection", 0}}), r.Calibrator(), r.Chart(),
                                r.L("inparams", 3, 1), r.OutLP(3, 1));
         }},
        {"zuSLGetCalibratedVideoCurves", {"\"Probe\""}, [](ZuFnRun& r) {
             return zuSLGetCalibratedVideoCurves(r.key(), r.O(), r.Calibrator(), 0, r.OutLP(3, 256));
         }},
        {"zuSLGetProfileVideoCurves", {"\"Probe\""}, [](ZuFnRun& r) {
             return zuSLGetProfileVideoCurves(r.key(), r.Profile(), r.O(), r.OutU(), r.OutLP(3, 256));
         }},
        {"zuSLSetProfileVideoCurves", {"inCurves", "\"Probe\""}, [](ZuFnRun& r) {
             return zuSLSetProfileVideoCurves(r.key(), r.Profile(), r.O(), r.L("inCurves", 3, 256));
         }},
        {"zuCreateSLMergeCharts", {"\"Probe\""}, [](ZuFnRun& r) {
             return zuCreateSLMergeCharts(r.key(), r.O(), r.Calibrator(), r.Chart(), r.Chart(), r.Out());
         }},
        {"zuCreateSLCalibrationProfile", {"\"Probe\""}, [](ZuFnRun& r) {
             return zuCreateSLCalibrationProfile(r.key(), r.O(), r.Calibrator(), "display", r.Out());
         }},
        // Recipes.
        {"zuCreateInkSpaceRecipeGenerator", {"\"Probe\""}, [](ZuFnRun& r) {
             return zuCreateInkSpaceRecipeGenerator(r.key(), r.Model(), r.O(), r.Curves(4), r.Out());
         }},
        {"zuCreateRecipeGenerator", {"\"TAC\""}, [](ZuFnRun& r) {
             return zuCreateRecipeGenerator(r.key(), r.Model(), r.O(), r.Out());
         }},
        {"zuUpdateRecipeGenerator", {"\"TAC\""}, [](ZuFnRun& r) {
             return zuUpdateRecipeGenerator(r.key(), r.O(), r.Recipes());
         }},
        {"zuGetRecipesWithFixed", {"inLabList", "ioRecipeList", "inFixedChannelMask", "inFixedValues"}, [](ZuFnRun& r) {
             // The generator was never prepared, so the numbers have to be refused before it is
             // used. Each of the four lists is hit in turn. The mask is checked like the others
             // although its good values are only 0 and 1.
             return zuGetRecipesWithFixed(r.key(), r.Recipes(), r.L("inLabList", 3, {50, 1, 2}),
                                          r.L("ioRecipeList", 4, {0.2, 0.2, 0.2, 0.2}), r.L("inFixedChannelMask", 4, {0, 0, 0, 1}),
                                          r.L("inFixedValues", 4, {0, 0, 0, 0.1}), r.OutL(3, 1));
         }},
        {"zuGetRecipes", {"inLabList", "ioRecipeList"}, [](ZuFnRun& r) {
             return zuGetRecipes(r.key(), r.Recipes(), r.L("inLabList", 3, {50, 1, 2}),
                                 r.L("ioRecipeList", 4, {0.2, 0.2, 0.2, 0.2}), r.OutL(3, 1));
         }},
        {"zuGetSubGamutPreviewList", {"\"Probe\""}, [](ZuFnRun& r) {
             return zuGetSubGamutPreviewList(r.key(), r.Model(), r.O(), r.Out());
         }},
        // Curves.
        {"zuCreateCurveByKnotPoints", {"inKnotPoints", "\"HighlightContrast\""}, [](ZuFnRun& r) {
             // The knot points are pairs, so the value hit is the second number of the first pair.
             // The remaining pairs stay in rising order and end at 1, 1.
             return zuCreateCurveByKnotPoints(r.key(), r.L("inKnotPoints", 2, {0, 0, 0.5, 0.4, 1, 1}), r.O(), r.Out(),
                                              r.OutU());
         }},
        {"zuCreateChangedCurveByKnotPoints", {"inKnotPoints"}, [](ZuFnRun& r) {
             return zuCreateChangedCurveByKnotPoints(r.key(), r.Curve(), r.L("inKnotPoints", 2, {0.5, 0.05}), r.Out(),
                                                     r.OutU());
         }},
        {"zuCreateFittedCurve", {"inPoints", "\"YMax\""}, [](ZuFnRun& r) {
             return zuCreateFittedCurve(r.key(), r.L("inPoints", 2, {0, 0, 0.3, 0.25, 0.6, 0.55, 1, 1}), r.O(), r.Out());
         }},
        {"zuCreateIdentityCurve", {"\"YStart\""}, [](ZuFnRun& r) {
             return zuCreateIdentityCurve(r.key(), r.O(), r.Out());
         }},
        {"zuCreateDiscontinuousCurve", {"\"Discontinuity\""}, [](ZuFnRun& r) {
             return zuCreateDiscontinuousCurve(r.key(), r.Curve(), r.O(), r.Out());
         }},
        {"zuEvalCurve", {"inKnotPoints", "inXPoints", "\"TVI\""}, [](ZuFnRun& r) {
             // Two lists and an option, each hit in its own run. The output has one value for each
             // of the two x points.
             return zuEvalCurve(r.key(), r.Curve(), r.L("inKnotPoints", 2, {0.5, 0.05}), r.L("inXPoints", 1, {0.2, 0.7}),
                                r.O(), r.OutL(1, 2), r.OutU());
         }},
        {"zuEvalKnotPointRange", {"inKnotPoints", "\"Probe\""}, [](ZuFnRun& r) {
             return zuEvalKnotPointRange(r.key(), r.Curve(), r.L("inKnotPoints", 2, {0, 0, 0.5, 0.5, 1, 1}), 1, r.O(),
                                         r.OutD(), r.OutD(), r.OutU());
         }},
        {"zuCreateEDACurve", {"\"Discontinuity\""}, [](ZuFnRun& r) {
             return zuCreateEDACurve(r.key(), r.Density(), 0, r.O(), r.Out());
         }},
        {"zuCreateEDAColorimetricCurve", {"\"Probe\""}, [](ZuFnRun& r) {
             return zuCreateEDAColorimetricCurve(r.key(), r.Model(), 0, r.O(), r.Out());
         }},
        {"zuCreateEDACurveSpatial", {"inTintValues", "inTintDensity", "inSolidDensity", "\"Probe\""}, [](ZuFnRun& r) {
             return zuCreateEDACurveSpatial(r.key(), r.L("inTintValues", 1, {0.25, 0.5, 0.75}),
                                            r.L("inTintDensity", 1, {0.3, 0.55, 0.9}), r.L("inSolidDensity", 1, {1.3, 1.3, 1.3}),
                                            nullptr, r.O(), r.OutD(), r.OutD(), r.OutLP(1, 3), r.Out());
         }},
        {"zuCreateAdjustedEDATargetCurve", {"\"Probe\""}, [](ZuFnRun& r) {
             return zuCreateAdjustedEDATargetCurve(r.key(), r.Curve(), r.Curve(), r.O(), r.Out());
         }},
        {"zuCreateSCTVCurves", {"\"Probe\""}, [](ZuFnRun& r) {
             return zuCreateSCTVCurves(r.key(), r.Model(), r.O(), r.OutHandles(4));
         }},
        {"zuCreateTransferCurveSet", {"\"Probe\""}, [](ZuFnRun& r) {
             return zuCreateTransferCurveSet(r.key(), r.O(), r.Out());
         }},
        {"zuGetTransferCurve", {"\"Probe\""}, [](ZuFnRun& r) {
             return zuGetTransferCurve(r.key(), r.O(), r.CurveSet(), r.Out());
         }},
        {"zuAddTransferCurve", {"\"Probe\""}, [](ZuFnRun& r) {
             return zuAddTransferCurve(r.key(), r.CurveSet(), r.O(), r.Curve());
         }},
        {"zuCurveCMYLRange", {"inKnotXPoints", "\"Probe\""}, [](ZuFnRun& r) {
             return zuCurveCMYLRange(r.key(), r.Model(), r.Curves(3), r.L("inKnotXPoints", 1, 9, 0.4), r.O(), r.OutD(),
                                     r.OutD());
         }},
        {"zuCurveCMYRRange", {"inKnotXPoints", "inAnglesInRadians", "\"Probe\""}, [](ZuFnRun& r) {
             return zuCurveCMYRRange(r.key(), r.Model(), r.Curves(3), r.L("inKnotXPoints", 1, 9, 0.4),
                                     r.L("inAnglesInRadians", 1, {0.0, 1.5}), r.O(), r.OutLP(1, 2));
         }},
        // Readers of files.
        {"zuLoadTransferCurveSet", {"Curve"}, [](ZuFnRun& r) {
             // The temporary string that holds the path lives until the whole expression ends, so
             // the pointer from c_str() is valid during the call. "Curve" is a name for the file
             // as an input and appears in no argument. With the marks in place, the curve's middle
             // point becomes "0.5 nan" and so on.
             return zuLoadTransferCurveSet(r.key(), r.File("Curve", kZuFnCurveSet, "0.4").c_str(), r.Out());
         }, 27, ""},
    };
    return rows;
}

// The calls that take no number, each with why.
const std::map<std::string, const char*>& ZuFnWithoutNumbers() {
    // The reasons are not only for reading. The reader test searches them for the words "the
    // reader table feeds it" and demands a row in its own table for each call that has them, so
    // that phrase must be kept exactly. The other reasons are free text. A call may stand here or
    // in the table, not in both.
    static const std::map<std::string, const char*> calls = {
        {"zuGetVersion", "no argument"},
        {"zuCreateKey", "no argument"},
        {"zuGetLastError", "outputs only"},
        {"zuAddLoggingCallback", "a level and a callback"},
        {"zuAddFileLogging", "a level, a path and a mode"},
        {"zuSetLoggingLevel", "a level"},
        {"zuGetAllocatedCount", "outputs only"},
        {"zuRelease", "a handle"},
        {"zuRetain", "a handle"},
        {"zuGetRetainCount", "a handle"},
        {"zuSetTestDirectory", "a path"},
        {"zuTurnTestingOn", "a flag"},
        {"zuRunning64Bit", "outputs only"},
        {"zuCreateDictionary", "no number"},
        {"zuSaveDictionary", "a container written as it is"},
        {"zuLoadDictionary", "a reader: the reader table feeds it"},
        {"zuRemoveAllDictionaryItems", "a container"},
        {"zuRemoveDictionaryItem", "a container"},
        {"zuFindDictionaryItem", "a container"},
        {"zuAddDictionaryString", "a text"},
        {"zuGetDictionaryString", "a container read"},
        {"zuAddDictionaryStrings", "texts"},
        {"zuGetDictionaryStrings", "a container read"},
        {"zuAddDictionaryDouble", "a container: stores the number for the call that reads it, which checks it"},
        {"zuGetDictionaryDouble", "a container read"},
        {"zuAddDictionaryDoubles", "a container: stores the numbers for the call that reads them"},
        {"zuGetDictionaryDoubles", "a container read"},
        {"zuAddDictionarySInt32", "an integer"},
        {"zuGetDictionarySInt32", "a container read"},
        {"zuAddDictionarySInt32s", "integers"},
        {"zuGetDictionarySInt32s", "a container read"},
        {"zuAddDictionaryDoubleList", "a container: stores the numbers for the call that reads them"},
        {"zuGetDictionaryDoubleList", "a container read"},
        {"zuAddDictionaryZUDictionary", "a container"},
        {"zuGetDictionaryZUDictionary", "a container read"},
        {"zuCreateStringList", "texts"},
        {"zuAddToStringList", "a text"},
        {"zuGetStringListItem", "texts"},
        {"zuGetStringListSize", "texts"},
        {"zuRemoveAllStringListItems", "texts"},
        {"zuLoadChartData", "a reader: the reader table feeds it"},
        {"zuLoadDensityChartData", "a reader: the reader table feeds it"},
        {"zuSaveChartData", "a writer"},
        {"zuGetChartSize", "a chart name"},
        {"zuGetChartInkings", "a chart name"},
        {"zuGetNumberOfChannels", "a query"},
        {"zuGetNumberOfPatches", "a query"},
        {"zuQueryChart", "indices"},
        {"zuCreateAveragedChart", "charts only"},
        {"zuCreateAveragedNeugXChart", "charts only"},
        {"zuCreateModifiedSubstrateChartData", "charts only"},
        {"zuLoadCxFData", "a reader: the reader table feeds it"},
        {"zuGetEquivalentCGATSHeaderFromCxF", "a query"},
        {"zuGetCXFVersion", "a query"},
        {"zuGetIDValuesFromCxFObjectCollection", "a query"},
        {"zuGetNameValuesFromCxFObjectCollection", "a query"},
        {"zuGetNameValuesFromCxFQualityControl", "a query"},
        {"zuGetStandardRefsFromCxFQualityControl", "a query"},
        {"zuGetObjectRefsFromCxFSpotInkCharacterisation", "a query"},
        {"zuGetColorantNamesFromCxF", "a query"},
        {"zuGetSpotColorNameFromCxF", "a query"},
        {"zuGetDeviceValuesFromCxF", "a query"},
        {"zuGetSpotColorDeviceValuesFromCxF", "a query"},
        {"zuGetSpectrumValuesFromCxF", "a query"},
        {"zuGetLabValuesFromCxF", "a query"},
        {"zuGetXYZValuesFromCxF", "a query"},
        {"zuGetDensityValuesCxF", "a query"},
        {"zuCreateForwardModelFromDeviceLinkAndForwardModel", "handles only"},
        {"zuCreateForwardModelFromCollection", "handles only"},
        {"zuCloneForwardModel", "a handle"},
        {"zuGetForwardModelNumChannels", "a query"},
        {"zuGetForwardModelColorantNamesList", "a query"},
        {"zuGetForwardModelDiscontinuity", "a query into an output dictionary"},
        {"zuCreateForwardModelFromCurveChange", "curves only"},
        {"zuCreateForwardModelWithCurveSet", "curves only"},
        {"zuLoadProfile", "a reader of binary fixed-point numbers, which cannot be NaN or infinite"},
        {"zuLoadProfileFromBuffer", "a reader of binary fixed-point numbers"},
        {"zuCopyProfile", "a handle"},
        {"zuSaveProfile", "a writer"},
        {"zuGetProfileBlackPoint", "a query: intent and table indices"},
        {"zuGetProfileWhitePoint", "a query"},
        {"zuGetGradationCurves", "a query"},
        {"zuEditProfileGradation", "curves only"},
        {"zuPutGradationCurves", "curves only"},
        {"zuProfileRemoveWhite", "a handle"},
        {"zuGetProfileNumChannels", "a query"},
        {"zuApplyDeviceLinkByte", "bytes"},
        {"zuApplyDeviceLinkWord", "16-bit words"},
        {"zuApplyProfilesABxByteBuffer", "bytes"},
        {"zuApplyProfilesABxBAxByteBuffer", "bytes"},
        {"zuGetHeaderFromProfile", "a query"},
        {"zuAddTextTagsToProfile", "texts"},
        {"zuGetTextTagsFromProfile", "a query"},
        {"zuDeleteTextTagFromProfile", "a signature"},
        {"zuGetSeparationTagsFromProfile", "a query"},
        {"zuLoadTBLDDictionaryFromProfile", "a query"},
        {"zuChangeProfileDescriptionTag", "texts"},
        {"zuGetProfileDescriptionTag", "a query"},
        {"zuChangeProfileCopyrightTag", "texts"},
        {"zuGetProfileCopyrightTag", "a query"},
        {"zuGenerateProfileID", "a query"},
        {"zuReadProfileID", "a query"},
        {"zuGetProfileIDFromBuffer", "bytes"},
        {"zuGetProfileIDFromFile", "bytes of a file"},
        {"zuProfileContainsTag", "a signature"},
        {"zuGetColorantNamesList", "a query"},
        {"zuGetNamedColorProfileLists", "a query: its dictionary is an output"},
        {"zuLoadForwardModel", "a reader: the reader table feeds it"},
        {"zuSaveForwardModel", "a writer"},
        {"zuCreateTestForwardModel", "colorant codes"},
        {"zuLoadAdjustableForwardModel", "a reader: the reader table feeds it"},
        {"zuSaveAdjustableForwardModel", "a writer"},
        {"zuConvertAdjustableForwardModelToForwardModel", "a handle"},
        {"zuCloneAdjustableForwardModel", "a handle"},
        {"zuCreateCascadeCurve", "curves only"},
        {"zuCreateCascadeWithInverseCurve", "curves only"},
        {"zuCreateInverseCurve", "a curve"},
        {"zuReadCurveDiscontinuity", "a query"},
        {"zuLoadCurve", "a reader: the reader table feeds it"},
        {"zuSaveCurve", "a writer"},
        {"zuCreateTransferCurveByEDA", "curves only"},
        {"zuGetTransferCurvesSetMetaData", "texts into an output dictionary"},
        {"zuGetNumberOfTransferCurves", "a query"},
        {"zuGetTransferCurveNames", "a query"},
        {"zuSaveTransferCurveSet", "a writer"},
        {"zuSaveAscf", "a writer"},
        {"zuLoadAscf", "a reader: the reader table feeds it"},
        {"zuGetAscfNumChannels", "a query"},
    };
    return calls;
}

// The exported calls of the interface header.
std::vector<std::string> ZuFnExportedCalls() {
    // Reads the header itself as text, found relative to the test data folder. New exports
    // therefore reach the walk without anyone adding them to a list first.
    const std::string header = ZuFnRead(fs::path(QV_TEST_DATA_DIR) / "../../SDK/API/zuApi.h");
    std::vector<std::string> calls;
    // After ZU_EXPORT the pattern skips as little as it can up to a name that starts with zu and
    // is followed by a bracket. In "ZU_EXPORT int32_t zuRelease(" it captures zuRelease. A return
    // type such as zuHandle* is passed over since no bracket follows it. Excluding ";" and "("
    // from the skipped part keeps one match from running into the next declaration.
    const std::regex declaration(R"(ZU_EXPORT[^;(]*?\b(zu[A-Za-z0-9_]+)\s*\()");
    // The iterators refer to the header text and to the regex without copying them, so both have
    // to be named variables that outlive the loop.
    for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration); it != std::sregex_iterator(); ++it)
        calls.push_back((*it)[1].str());
    return calls;
}

// Copies the text into a string at once, so later calls with the same key cannot alter what was
// read. A null message becomes an empty string, which then fails the search for a name and the
// reader test's check that some message is set.
std::string ZuFnLastMessage(zuHandle* key) {
    int32_t code = 0;
    const char* message = nullptr;
    zuGetLastError(key, &code, &message);
    return message != nullptr ? message : "";
}

// Letters and digits only, in lower case: "invalid black max (nan)" names
// the key "BlackMax".
std::string ZuFnWords(const std::string& text) {
    // Both the message and the input pass through this, so the quotes around an option key,
    // spaces, capitals and punctuation make no difference: "\"TAC\"" becomes tac. The cast to
    // unsigned char is needed because the character functions are undefined for negative values,
    // which a plain char above 127 can have.
    std::string folded;
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c))) folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

// Decides whether a message is good enough. With expected null the folded name of the input must
// be in the folded message. With "" anything passes. Otherwise one of the alternatives must be in
// the message exactly as written, capitals included, since that branch does not fold.
bool ZuFnNames(const std::string& message, const std::string& input, const char* expected) {
    if (expected != nullptr) {
        if (*expected == '\0') return true;
        const std::string alternatives(expected);
        size_t start = 0;
        for (;;) {
            // For "ScreenAngles|Misregistration" the first bar is at 12, so the first piece is
            // substr(0, 12). The next search starts at 13 and finds no bar: the length npos - 13
            // then simply takes the rest. After that last piece the loop gives up.
            const size_t bar = alternatives.find('|', start);
            if (message.find(alternatives.substr(start, bar - start)) != std::string::npos) return true;
            if (bar == std::string::npos) return false;
            start = bar + 1;
        }
    }
    // A substring search, so a message that spells a longer name holding the input's name passes
    // as well. "inLab" is found in a message about "inLabList", for instance.
    return ZuFnWords(message).find(ZuFnWords(input)) != std::string::npos;
}

}  // namespace

// Compares three sets of names: the header's exports, the table's calls and the list of calls
// without numbers. Every export must be in exactly one of the latter two, and both may contain
// only exports. No call under test is made here.
TEST(zuFiniteNumbers, EveryExportedCallIsWalked) {
    std::set<std::string> walked;
    for (const ZuFnRow& row : ZuFnTable()) walked.insert(row.call);
    const auto& without = ZuFnWithoutNumbers();
    const std::vector<std::string> calls = ZuFnExportedCalls();
    // Guards the loop below. If the header were not found or the pattern stopped matching, there
    // would be few names or none, and a loop over nothing would report nothing.
    ASSERT_GT(calls.size(), 200u);
    for (const std::string& call : calls) {
        EXPECT_TRUE(walked.count(call) != 0 || without.count(call) != 0)
            << call << " takes numbers? Give it a row in the table, or say in the list of calls without numbers why "
                       "it takes none";
        EXPECT_FALSE(walked.count(call) != 0 && without.count(call) != 0) << call << " is in both lists";
    }
    // The opposite direction: a row or reason left behind after its call was renamed or removed
    // from the header is reported, so neither list can fill up with names that no longer exist.
    const std::set<std::string> exported(calls.begin(), calls.end());
    for (const std::string& call : walked) EXPECT_TRUE(exported.count(call) != 0) << call << " is not exported";
    for (const auto& [call, why] : without) EXPECT_TRUE(exported.count(call) != 0) << call << " is not exported";
}

// Runs each row once for every input and every bad value and checks five things: the status, the
// message, the outputs, the objects passed in and the number of live handles. The trace names the
// row, the input and the value, so a failure can be found without knowing the loop.
TEST(zuFiniteNumbers, EveryNumberThatIsNotFiniteIsRefused) {
    ZuFnFixtures fixtures;
    // Needed before the loop because File() writes into the folder. With an empty path the files
    // would go to the current folder.
    ASSERT_FALSE(fixtures.dir.empty());
    // Every call in the loop is expected to fail, so the logger's level is set to 0 meanwhile and
    // put back after the loop. The level belongs to the whole process and would otherwise stay
    // changed for the tests that follow.
    const int32_t level = qvLogger::GetLevel();
    qvLogger::SetLevel(0);
    for (const ZuFnRow& row : ZuFnTable()) {
        for (const char* input : row.inputs) {
            for (int kind = 0; kind < 3; ++kind) {
                SCOPED_TRACE(std::string(row.call) + " " + input + " = " + kZuFnBadText[kind]);
                // Taken before the run exists, so that everything created from here on, by the run
                // or by the call, shows in the difference.
                const int64_t live = zuLiveHandles();
                // Lives for one step of the loop. Its destructor releases the copies before the
                // next step counts again, so the steps do not add up.
                ZuFnRun run(fixtures, input, kind);
                const int32_t status = row.run(run);
                // Fetched straight after the call. Changes() below makes further calls with the
                // same key to take the fingerprints, and an error there could replace the message.
                const std::string message = ZuFnLastMessage(fixtures.key);
                EXPECT_EQ(status, row.status) << message;
                EXPECT_TRUE(ZuFnNames(message, input, row.message)) << "message: \"" << message << "\"";
                for (const std::string& change : run.Changes(row.clearsOutput)) ADD_FAILURE() << "changed " << change;
                // The run's own handles are still alive here and are allowed for. A row that made
                // an options dictionary and one model copy has a MadeCount of 2, so the count must
                // be live + 2, and live + 3 means the refused call kept an object. MadeCount is
                // read after the call because the row makes its handles while it runs.
                EXPECT_EQ(zuLiveHandles(), live + static_cast<int64_t>(run.MadeCount())) << "a handle was stored";
            }
        }
    }
    qvLogger::SetLevel(level);
}

namespace {

// A reader's file: the exported call that reads it, its text with "@"
// standing for the number under test, how the call is made, its status for
// a number that is not finite, and how the text becomes the file's bytes
// (null: as it is). good (null: not tried) is a number the reader takes in
// place of "@", so that the file is seen to load when its number is finite.
struct ZuFnReaderRow {
    // The link to the walk: calls whose reason says that the reader table feeds them are looked up
    // here by this name. Several rows may share a call, one for each place in the file where a
    // number can stand.
    const char* call;
    const char* name;
    // A string and not a pointer, since some texts are made when the test runs: read from a data
    // file, built in a loop or saved from a model. It must contain at least one "@", which the
    // test asserts.
    std::string text;
    int32_t (*load)(zuHandle* key, const char* path, zuHandle** out);
    int32_t status;
    // Runs after the number has been put in place of "@". The order matters for the model files,
    // whose packed bytes no longer contain the mark.
    std::string (*pack)(const std::string& text) = nullptr;
    std::string good = std::string();
    // The call empties its handle output first, as it is documented to.
    bool clearsOutput = false;
};

// A dictionary's text form.
std::string ZuFnDictionaryText(const qvDictionary& dictionary) {
    // Saves into memory instead of a file. The string is built from pointer and size, so it holds
    // exactly the bytes written and does not depend on a final zero.
    qvMemoryStreamPtr memory = qvMemoryStream::Create();
    EXPECT_EQ(dictionary.Save(memory), 0);
    qvMemoryHandlePtr handle = memory->GetHandle();
    return std::string(reinterpret_cast<const char*>(handle->GetData()), handle->GetSize());
}

// The text with the value of its first plain double item of the key made
// "@"; good receives the value it held.
std::string ZuFnMarkDouble(std::string text, const std::string& key, std::string& good) {
    // Turns a saved number into a test mark. If the text holds <double key="Yscale">1</double>, it
    // becomes <double key="Yscale">@</double> and good becomes "1". The old value serves as the
    // finite number of the row, so the file with it is the model as it was saved.
    const std::string open = "<double key=\"" + key + "\">";
    const size_t at = text.find(open);
    EXPECT_NE(at, std::string::npos) << key;
    // Without the key the text goes back unmarked and good stays empty. The expectation above
    // reports the key, and the reader test later stops at the row because it has no "@".
    if (at == std::string::npos) return text;
    const size_t start = at + open.size();
    const size_t end = text.find('<', start);
    good = text.substr(start, end - start);
    text.replace(start, end - start, "@");
    return text;
}

// A model file of the text: deflated, padded and enciphered as the engine
// writes model files.
std::string ZuFnModelFile(const std::string& text) {
    // The streams are stacked: text written to zip is deflated, handed to cipher, enciphered and
    // stored in memory. To read the file the engine has to undo the steps in the opposite order,
    // so this order is part of the format.
    qvMemoryStreamPtr memory = qvMemoryStream::Create();
    qvMemoryHandlePtr handle = memory->GetHandle();
    {
        const qvStreamPtr cipher(qvCypherStream::Create(ZuModelFileCipher(), qvStreamPtr(memory), 2));
        const qvStreamPtr zip(qvZipStream::Create(cipher, 2));
        zip->Write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
        // Closing the zip stream pushes out what it still holds back, and leaving the block lets
        // go of both stream pointers. The bytes are read only after that, as the end of the
        // deflated and enciphered data would otherwise be missing.
        zip->Close();
    }
    return std::string(reinterpret_cast<const char*>(handle->GetData()), handle->GetSize());
}

// A chart of density fields, "@" in the second patch's visual density.
const char* const kZuFnDensityFields =
    "CGATS.17\nNUMBER_OF_FIELDS 6\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C D_RED D_GREEN D_BLUE D_VIS\nEND_DATA_FORMAT\n"
    "NUMBER_OF_SETS 2\nBEGIN_DATA\n1 0 0.1 0.1 0.1 0.1\n2 100 1.4 0.5 0.2 @\nEND_DATA\n";

// A spectral chart of two patches, "@" in the solid's reflectance at 550 nm.
std::string ZuFnSpectralChart() {
    // The 38 fields are the sample's name, one device value and 36 reflectances, from 380 to 730
    // in steps of 10.
    std::string text = "CGATS.17\nNUMBER_OF_FIELDS 38\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C";
    for (int w = 380; w <= 730; w += 10) text += " SPECTRAL_NM" + std::to_string(w);
    text += "\nEND_DATA_FORMAT\nNUMBER_OF_SETS 2\nBEGIN_DATA\n1 0";
    for (int i = 0; i < 36; ++i) text += " 0.9";
    text += "\n2 100";
    // Index 17 is 380 + 17 * 10 = 550 nm. The values rise by 0.02 from 0.1, so the one replaced
    // would have been 0.1 + 0.34 = 0.44, the number the reader row gives as its good value. The
    // explicit std::string gives both branches of the choice the same type.
    for (int i = 0; i < 36; ++i) text += i == 17 ? std::string(" @") : " " + std::to_string(0.1 + 0.02 * i);
    return text + "\nEND_DATA\n";
}

std::string ZuFnCxFText() {
    std::string text = ZuFnRead(fs::path(QV_TEST_DATA_DIR) / "chartreaders/cxf3_cmyk_lab.cxf");
    const size_t at = text.find("<cc:L>95.1<");
    // "<cc:L>" is six characters and "95.1" four, so the replacement touches just the number and
    // leaves the tags. If the data file no longer holds this value, the text stays without "@" and
    // the test stops at its check for the mark. The row's good value is the same 95.1.
    if (at != std::string::npos) text.replace(at + 6, 4, "@");
    return text;
}

std::string ZuFnCxFSpectrumText() {
    std::string text = ZuFnRead(fs::path(QV_TEST_DATA_DIR) / "chartreaders/cxf3_cmyk.cxf");
    const size_t open = text.find("<cc:ReflectanceSpectrum");
    // Finds the end of the opening tag, whatever attributes it has. If the tag is missing, npos is
    // passed on so the second search is not made from a meaningless place.
    const size_t values = open == std::string::npos ? open : text.find('>', open);
    // Puts an extra number in front of the spectrum instead of replacing one, so the list has one
    // value more than in the data file. The row for this text gives no good value.
    if (values != std::string::npos) text.insert(values + 1, "@ ");
    return text;
}

// Smallest dictionary with a number. It also serves as the file of the curve row, which gives no
// good value and so tests only the refusal.
const char* const kZuFnDictionaryDouble = "<dictionary key=\"Root\">\n\t<double key=\"x\">@</double>\n</dictionary>\n";
// The mark is in the second item, so a reader that checks only the first value of a list is found
// out.
const char* const kZuFnDictionaryList =
    "<dictionary key=\"Root\">\n\t<doubleList key=\"y\" count=\"2\">\n\t\t<value index=\"0\">0.5</value>\n"
    "\t\t<value index=\"1\">@</value>\n\t</doubleList>\n</dictionary>\n";
// The number is one level down, which makes sure that the check is applied to inner dictionaries
// and not just to the items of the root.
const char* const kZuFnDictionaryNested =
    "<dictionary key=\"Root\">\n\t<dictionary key=\"sub\">\n\t\t<double key=\"x\">@</double>\n\t</dictionary>\n"
    "</dictionary>\n";
const char* const kZuFnCgats =
    "CGATS.17\nNUMBER_OF_FIELDS 6\nBEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R RGB_G RGB_B LAB_L LAB_A LAB_B\n"
    "END_DATA_FORMAT\nNUMBER_OF_SETS 3\nBEGIN_DATA\n"
    "A1 0 0 0 10.5 1.25 -2\nA2 255 0 0 50 @ 40\nA3 255 255 255 95.5 -0.5 2.25\nEND_DATA\n";

}  // namespace

// Every reader of a file refuses "nan", "inf" and numbers too large for a
// double with its format status, and stores nothing.
TEST(zuFiniteNumbers, ReadersRefuseNumbersThatAreNotFinite) {
    // A full set of fixtures is built although the files matter most here: the folder, the key and
    // the two saved models all come from it.
    ZuFnFixtures fixtures;
    ASSERT_FALSE(fixtures.dir.empty());
    // These lambdas bring the readers to one signature so that the rows can hold them as plain
    // function pointers. They capture nothing, which that conversion requires.
    const auto loadDictionary = [](zuHandle* k, const char* p, zuHandle** o) { return zuLoadDictionary(k, p, o); };
    const auto loadCurve = [](zuHandle* k, const char* p, zuHandle** o) { return zuLoadCurve(k, p, o); };
    const auto loadCurveSet = [](zuHandle* k, const char* p, zuHandle** o) { return zuLoadTransferCurveSet(k, p, o); };
    const auto loadCxF = [](zuHandle* k, const char* p, zuHandle** o) { return zuLoadCxFData(k, p, o); };
    const auto loadChart = [](zuHandle* k, const char* p, zuHandle** o) { return zuLoadChartData(k, p, o); };
    const auto loadModel = [](zuHandle* k, const char* p, zuHandle** o) { return zuLoadForwardModel(k, p, o); };
    const auto loadAdjustable = [](zuHandle* k, const char* p, zuHandle** o) {
        return zuLoadAdjustableForwardModel(k, p, o);
    };
    const auto loadAscf = [](zuHandle* k, const char* p, zuHandle** o) { return zuLoadAscf(k, p, o); };
    // The density reader takes one argument more than the others. It is fixed here, 1 for the
    // spectral chart and 5 for the chart that brings its own densities, so the two rows use two
    // lambdas.
    const auto loadStatusT = [](zuHandle* k, const char* p, zuHandle** o) { return zuLoadDensityChartData(k, p, 1, o); };
    const auto loadOwnDensities = [](zuHandle* k, const char* p, zuHandle** o) {
        return zuLoadDensityChartData(k, p, 5, o);
    };
    // The model files: the fixtures' spectral model and ASCF model as saved,
    // one of their numbers under test.
    qvDictionary spectral, ascf;
    // Saves through the object behind the handle, which yields a dictionary whose text can still
    // be edited. The numbers under test are then put into real model text, and ZuFnModelFile packs
    // it again afterwards.
    zuHandleObject<zuForwardModel>(fixtures.neugebauer)->GetObject()->Save(spectral);
    zuHandleObject<zuAscf>(fixtures.ascf)->GetObject()->Save(ascf);
    std::string yscale, n2, misregistration;
    // Has to come before the rows are built: the call fills yscale, and the rows copy it as their
    // good value. The same text serves the forward model and the adjustable model, which are read
    // by different calls.
    const std::string spectralText = ZuFnMarkDouble(ZuFnDictionaryText(spectral), "Yscale", yscale);
    // The ASCF dictionary is turned into text twice, so that each text has its own single mark.
    // One text with both marks would not show which of the two numbers was refused.
    const std::string ascfN2Text = ZuFnMarkDouble(ZuFnDictionaryText(ascf), "BaseN2Factor", n2);
    const std::string ascfMisregistrationText =
        ZuFnMarkDouble(ZuFnDictionaryText(ascf), "Misregistration", misregistration);
    const ZuFnReaderRow rows[] = {
        {"zuLoadDictionary", "dictionary double", kZuFnDictionaryDouble, loadDictionary, 10001, nullptr, "0.5"},
        {"zuLoadDictionary", "dictionary list", kZuFnDictionaryList, loadDictionary, 10001, nullptr, "0.5"},
        {"zuLoadDictionary", "nested dictionary", kZuFnDictionaryNested, loadDictionary, 10001, nullptr, "0.5"},
        {"zuLoadCurve", "curve file", kZuFnDictionaryDouble, loadCurve, 10001},
        {"zuLoadTransferCurveSet", "transfer-curve set", kZuFnCurveSet, loadCurveSet, 27, nullptr, "0.4"},
        {"zuLoadCxFData", "CxF Lab", ZuFnCxFText(), loadCxF, 27, nullptr, "95.1"},
        {"zuLoadCxFData", "CxF spectrum", ZuFnCxFSpectrumText(), loadCxF, 27},
        {"zuLoadChartData", "CGATS Lab", kZuFnCgats, loadChart, 40008, nullptr, "20"},
        {"zuLoadForwardModel", "model file", spectralText, loadModel, 10001, ZuFnModelFile, yscale},
        {"zuLoadAdjustableForwardModel", "adjustable model file", spectralText, loadAdjustable, 13, ZuFnModelFile,
         yscale, true},
        {"zuLoadAscf", "ASCF model file, N2 factor", ascfN2Text, loadAscf, 10001, ZuFnModelFile, n2},
        {"zuLoadAscf", "ASCF model file, misregistration", ascfMisregistrationText, loadAscf, 10001, ZuFnModelFile,
         misregistration},
        {"zuLoadDensityChartData", "spectral density chart", ZuFnSpectralChart(), loadStatusT, 40008, nullptr, "0.44"},
        {"zuLoadDensityChartData", "chart of densities", kZuFnDensityFields, loadOwnDensities, 40008, nullptr, "1.1"},
    };
    // Every reader the walk leaves to this table has a row here.
    for (const auto& entry : ZuFnWithoutNumbers()) {
        // Picks out the calls by the wording of their reason. This closes the gap between the two
        // tests: a reader may be left out of the big table only if it has a row here.
        if (std::string(entry.second).find("the reader table feeds it") == std::string::npos) continue;
        const std::string call = entry.first;
        EXPECT_TRUE(std::any_of(std::begin(rows), std::end(rows), [&](const ZuFnReaderRow& row) { return call == row.call; }))
            << call << " is left to the reader table, which has no row for it";
    }
    const int32_t level = qvLogger::GetLevel();
    qvLogger::SetLevel(0);
    int file = 0;
    // Makes a file from a row and a number and returns its path. It replaces every mark, then
    // packs if the row asks for it, and writes the result as binary.
    const auto write = [&](const ZuFnReaderRow& row, const std::string& number) {
        std::string text = row.text;
        // Searches from the start each time and ends when no mark is left, which is certain
        // because none of the numbers contains "@" itself.
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@')) text.replace(at, 1, number);
        // The counter runs on through all rows, so every file has a name of its own and no reader
        // sees what was left by another.
        const fs::path path = fixtures.dir / ("reader" + std::to_string(file++));
        std::ofstream(path, std::ios::binary | std::ios::trunc) << (row.pack != nullptr ? row.pack(text) : text);
        return path.string();
    };
    for (const ZuFnReaderRow& row : rows) {
        // Without a mark all the files of the row would be the same finite text, and the loop
        // below would say nothing about the number. It also catches a data file that is missing or
        // has changed.
        ASSERT_NE(row.text.find('@'), std::string::npos) << row.name;
        // The finite file has to load first. That shows the later refusals are due to the number
        // and not to a fault somewhere else in the text, in the packing or in the cipher.
        if (!row.good.empty()) {
            SCOPED_TRACE(std::string(row.name) + " " + row.good);
            zuHandle* out = nullptr;
            EXPECT_EQ(row.load(fixtures.key, write(row, row.good).c_str(), &out), 0) << fixtures.key.Message();
            if (out != nullptr) zuRelease(out);
        }
        // Covers the spellings a parser may know, with capitals and signs, and numbers that are
        // written as finite but do not fit: a double ends near 1.8e308, so 1e999 turns into
        // infinity or a range error when it is converted.
        for (const char* bad : {"nan", "NaN", "inf", "-inf", "infinity", "1e999", "-1e999"}) {
            SCOPED_TRACE(std::string(row.name) + " " + bad);
            const std::string path = write(row, bad);
            const int64_t live = zuLiveHandles();
            // Starts at the marker and not at null, so that the two cases below can be told apart:
            // most readers must leave it untouched, and a row with clearsOutput must have set it
            // to null.
            zuHandle* out = kZuFnNoHandle;
            EXPECT_EQ(row.load(fixtures.key, path.c_str(), &out), row.status) << fixtures.key.Message();
            EXPECT_FALSE(ZuFnLastMessage(fixtures.key).empty());
            if (row.clearsOutput) {
                EXPECT_EQ(out, nullptr);
            } else {
                EXPECT_EQ(out, kZuFnNoHandle);
            }
            // No allowance for handles of the test is needed here, as nothing else is created
            // between the two counts. Any difference comes from an object the reader kept after
            // refusing the file.
            EXPECT_EQ(zuLiveHandles(), live);
        }
    }
    qvLogger::SetLevel(level);
}

// The misregistration is a weight in [0, 1]: a value beyond is limited to it
// when it is set, so the model it goes to still evaluates.
TEST(zuFiniteNumbers, MisregistrationIsLimitedToItsRange) {
    // Goes through three calls: the change is made on the shared ASCF model into a new one, the
    // new model is evaluated, and its stored value is asked for. The fixtures' model is only the
    // source.
    ZuFnFixtures fixtures;
    zuTestKey& key = fixtures.key;
    // One value far above the range, one far below and one inside: 1e300 must be stored as 1,
    // -1e300 as 0 and 0.3 as it is. The first two are finite, so they are not refused like NaN or
    // infinity but limited.
    for (const double given : {1e300, -1e300, 0.3}) {
        SCOPED_TRACE(given);
        zuHandle* options = nullptr;
        ASSERT_EQ(zuCreateDictionary(key, &options), 0);
        zuAddDictionarySInt32(key, options, "ParameterCode", 14);
        // The same code and angles as in the table's row for this call, all finite, so that the
        // misregistration is the only unusual value.
        double angles[5] = {0, 15, 75, 0, 45};
        zuAddDictionaryDoubles(key, options, "Parameters", 5, angles);
        zuAddDictionaryDouble(key, options, "Misregistration", given);
        zuHandle* changed = nullptr;
        ASSERT_EQ(zuCreatModifiedAscf(key, fixtures.ascf, options, nullptr, nullptr, &changed), 0) << key.Message();

        double device[8] = {0.3, 0.6, 0.2, 0.1, 0.9, 0.9, 0.0, 0.5};
        // Starts at -1 so that the later check for a positive first value proves that the
        // evaluation wrote a result. The six values are two points of three, matching the eight
        // device values at four channels.
        double lab[6] = {-1, -1, -1, -1, -1, -1};
        zuDoubleList in{4, 2, device};
        zuDoubleList out{3, 2, lab};
        EXPECT_EQ(zuEvalAscf(key, changed, &in, &out), 0) << key.Message();
        for (double v : lab) EXPECT_TRUE(std::isfinite(v));
        // The lightness of the first point, a light to middling mixture, has to be above zero.
        // Being finite alone would not be enough, since the start value of -1 is finite too.
        EXPECT_GT(lab[0], 0.0);

        zuHandle* asked = nullptr;
        zuHandle* answer = nullptr;
        ASSERT_EQ(zuCreateDictionary(key, &asked), 0);
        ASSERT_EQ(zuCreateDictionary(key, &answer), 0);
        zuAddDictionarySInt32(key, asked, "ParameterCode", 14);
        EXPECT_EQ(zuAscfGetParams(key, changed, asked, answer), 0) << key.Message();
        // Outside [0, 1], so an answer that lacks the value cannot pass for a limited one: none of
        // the three expected results is -2.
        double stored = -2.0;
        EXPECT_EQ(zuGetDictionaryDouble(key, answer, "Misregistration", &stored), 0);
        // Compared exactly. The limits 0 and 1 are exact doubles, and 0.3 must come back as the
        // very double that was put in, so no tolerance is needed.
        EXPECT_EQ(stored, std::min(std::max(given, 0.0), 1.0));
        // A new set of four handles is made for each value, so they are released inside the loop.
        // The model they came from stays with the fixtures.
        for (zuHandle* h : {options, changed, asked, answer}) zuRelease(h);
    }
}
