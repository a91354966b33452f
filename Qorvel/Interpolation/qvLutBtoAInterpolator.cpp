/*
 * Evaluates a lookup-table tag in the direction whose inputs go through the tag's input curves
 * (kept as B curves) and whose results leave through its output curves (kept as A curves).
 * SetLutTag or Load fills the stages and the work vectors, Prepare then points the fast path at
 * them, and only after that is the object marked initialised. Interpolate runs a 9-value matrix, B
 * curves, a 12-value matrix, M curves, the table and the A curves, in that order, skipping absent
 * stages. It writes its intermediate values into work vectors held by the object, so one object
 * must not evaluate on two threads at once.
 */
#include "Interpolation/qvLutBtoAInterpolator.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "ICCSupport/qvICCCurveFactory.h"
#include "Interpolation/qv1DFunctionFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

// Also handed to qvLoadLutCurves, so a missing curve reports the same text with the curve kind
// added.
constexpr const char* kLutBtoAMalformed = "qvLutBtoAInterpolator dictionary malformed";

// Dictionary calls report failure through a nonzero status; this turns it into an exception, so
// Save stops at the first entry that can't be stored.
void LutBtoACheck(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}

[[noreturn]] void LutBtoAMalformed(const char* suffix = "") {
    throw qvFileFormatException(std::string(kLutBtoAMalformed) + suffix, QV_HERE);
}


}  // namespace

qvLutBtoAInterpolator::qvLutBtoAInterpolator()
    : doACurveEval(true),
      doBCurveEval(true),
      numInputChannels(0),
      numOutputChannels(0),
      initialized(false),
      ACurvesAreParametric(false),
      hasCLUT(false) {}

// The delegated constructor has finished before SetLutTag runs, so if the tag is refused the
// members are destroyed normally and the exception reaches the caller.
qvLutBtoAInterpolator::qvLutBtoAInterpolator(const qvICCLookupTableTag& tag)
    : qvLutBtoAInterpolator() {
    SetLutTag(tag);
}

qvLutBtoAInterpolator::qvLutBtoAInterpolator(const qvLutBtoAInterpolator& other)
    : doACurveEval(other.doACurveEval),
      doBCurveEval(other.doBCurveEval),
      numInputChannels(other.numInputChannels),
      numOutputChannels(other.numOutputChannels),
      initialized(other.initialized),
      ACurvesAreParametric(other.ACurvesAreParametric),
      aCurves(other.aCurves),
      hasCLUT(other.hasCLUT),
      clut(other.clut),
      mCurves(other.mCurves),
      matrix(other.matrix),
      bCurves(other.bCurves),
      firstWork(other.firstWork),
      secondWork(other.secondWork) {
    // The fast path isn't copied from the other object: it holds raw pointers into the objects it
    // was prepared from, which must be this object's own table and lists.
    if (hasCLUT) qvLutPipeline::Warm(clut, numInputChannels);
    Prepare();
}

qvLutBtoAInterpolator::~qvLutBtoAInterpolator() = default;

void qvLutBtoAInterpolator::SetLutTag(const qvICCLookupTableTag& tag) {
    // Cleared first and set again only at the end, so a tag refused halfway leaves an evaluator
    // that returns false and zeros rather than one running mixed stages.
    initialized = false;
    aCurves.clear();
    mCurves.clear();
    bCurves.clear();
    const uint32_t nIn = tag.GetNumInputs();
    const uint32_t nOut = tag.GetNumOutputs();
    // These bounds also make the narrowing of curve indexes to uint8_t below lossless.
    if (nIn == 0 || nOut == 0 || nIn > 15 || nOut > 16)
        throw qvFormatException("Invalid B2A tag", QV_HERE);
    numInputChannels = nIn;
    numOutputChannels = nOut;
    firstWork.assign(nIn, 0.0);
    secondWork.assign(nIn, 0.0);

    if (tag.HasInputCurves()) {
        for (uint32_t i = 0; i < nIn; ++i) {
            qvICCConstCurveFunctionTagPtr curve = tag.GetInputCurve(static_cast<uint8_t>(i));
            if (curve.IsEmpty()) throw qvFormatException("Invalid B2A tag", QV_HERE);
            bCurves.push_back(qvICCCurveFactory::CreateFunction(*curve));
        }
    }
    matrix.clear();
    // An identity matrix is dropped; an empty matrix list means that no matrix stage runs.
    if (tag.HasMatrix() && !tag.GetMatrix().IsIdentity()) {
        // Both matrix forms work on exactly three channels.
        if (nIn != 3) throw qvFormatException("Invalid B2A tag", QV_HERE);
        const qvICCMatrix& m = tag.GetMatrix();
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t c = 0; c < 3; ++c) matrix.push_back(m.GetElement(r, c));
        // The list's length later selects the stage: 9 values run before the B curves, 12 (nine
        // elements by rows, then three offsets) run after them.
        if (tag.GetTypeSignature() == qvICCLutBtoATag::kTypeSignature)
            for (uint32_t r = 0; r < 3; ++r) matrix.push_back(m.GetOffset(r));
    }
    if (tag.HasMCurves()) {
        for (uint32_t i = 0; i < nIn; ++i) {
            qvICCConstCurveFunctionTagPtr curve = tag.GetMCurve(static_cast<uint8_t>(i));
            if (curve.IsEmpty()) throw qvFormatException("Invalid B2A tag", QV_HERE);
            mCurves.push_back(qvICCCurveFactory::CreateFunction(*curve));
        }
    }
    hasCLUT = false;
    if (!tag.HasCLUT()) {
        // Without a table the values pass straight from input channels to output channels, so the
        // counts must agree.
        if (nIn != nOut) throw qvFormatException("Invalid B2A tag", QV_HERE);
    } else {
        qvLutPipeline::BuildCLUT(tag, clut, "Invalid B2A tag");
        hasCLUT = true;
    }
    ACurvesAreParametric = false;
    if (tag.HasOutputCurves()) {
        for (uint32_t i = 0; i < nOut; ++i) {
            qvICCConstCurveFunctionTagPtr curve = tag.GetOutputCurve(static_cast<uint8_t>(i));
            if (curve.IsEmpty()) throw qvFormatException("Invalid B2A tag", QV_HERE);
            // One parametric output curve is enough to set the flag for the whole set.
            if (dynamic_cast<const qvICCParametricCurveTag*>(curve.Get()) != nullptr)
                ACurvesAreParametric = true;
            aCurves.push_back(qvICCCurveFactory::CreateFunction(*curve));
        }
    }
    Prepare();
    initialized = true;
}

bool qvLutBtoAInterpolator::Interpolate(const std::vector<double>& in, std::vector<double>& out) {
    // This test comes before the size check, so an uninitialised evaluator never throws here,
    // whatever the sizes of the lists.
    if (!initialized) {
        std::fill(out.begin(), out.end(), 0.0);
        return false;
    }
    const uint32_t nIn = numInputChannels;
    const uint32_t nOut = numOutputChannels;
    // Input must match exactly. Output may be longer only without a table, and its extra entries
    // then keep their values.
    if (in.size() != nIn || out.size() < nOut)
        throw qvArgumentInvalidException("Incorrect number of channels in parameter", QV_HERE);
    double* first = firstWork.data();
    double* second = secondWork.data();
    const double* e = matrix.data();
    if (matrix.size() == 9) {
        for (uint32_t r = 0; r < 3; ++r) {
            double sum = 0.0;
            // Row r starts at 3 * r: for r = 1 the sum uses e[3], e[4] and e[5].
            for (uint32_t j = 0; j < 3; ++j) sum += in[j] * e[3 * r + j];
            first[r] = sum;
        }
    } else {
        for (uint32_t i = 0; i < nIn; ++i) first[i] = in[i];  // a loop: no memmove call for 3 values
    }
    // The loop runs over the prepared curves, so an absent set leaves the values as they are.
    if (doBCurveEval)
        for (size_t i = 0; i < fast.b.size(); ++i) first[i] = qvLutFastPath::Evaluate(fast.b[i], first[i]);
    if (matrix.size() == 12) {
        // Offsets follow the nine elements, so row 1 starts from e[10]. Results go to the second
        // work vector because every row still needs all three unmodified inputs.
        for (uint32_t r = 0; r < 3; ++r) {
            double sum = e[9 + r];
            for (uint32_t j = 0; j < 3; ++j) sum += first[j] * e[3 * r + j];
            second[r] = sum;
        }
    } else {
        for (uint32_t i = 0; i < nIn; ++i) second[i] = first[i];
    }
    // M curves have no switch of their own, unlike the A and B curves.
    for (size_t i = 0; i < fast.m.size(); ++i) second[i] = qvLutFastPath::Evaluate(fast.m[i], second[i]);
    if (hasCLUT) {
        if (out.size() == nOut) {
            if (fast.table)
                fast.Table(second, out.data());
            else
                clut.Interpolate(secondWork, out);
        } else {
            // The interpolator fills lists of exactly its output count.
            throw qvArgumentInvalidException("Incorrect number of channels in parameter", QV_HERE);
        }
    } else {
        for (uint32_t i = 0; i < nOut; ++i) out[i] = second[i];
    }
    // Applied in place on the table's results, one curve per output channel.
    if (doACurveEval)
        for (size_t i = 0; i < fast.a.size(); ++i) out[i] = qvLutFastPath::Evaluate(fast.a[i], out[i]);
    return true;
}

// Must run after every change to the curves or the table, since the prepared forms point into
// them. Both loading routes and the copy constructor end with it.
void qvLutBtoAInterpolator::Prepare() {
    fast.PrepareCurves(aCurves, fast.a);
    fast.PrepareCurves(mCurves, fast.m);
    fast.PrepareCurves(bCurves, fast.b);
    if (hasCLUT)
        fast.PrepareTable(clut);
    else
        fast.table = false;
}

void qvLutBtoAInterpolator::Save(qvDictionary& dictionary) const {
    qvDictionary clutDictionary;
    // Stored even when there is no table, because Load requires the entry in every case.
    clut.Save(clutDictionary);
    LutBtoACheck(dictionary.AddUInt32("id", kClassCode));
    LutBtoACheck(dictionary.AddUInt32("version", kVersion));
    LutBtoACheck(dictionary.AddDictionary("clut", clutDictionary));
    LutBtoACheck(dictionary.AddUInt32("numInputChannels", numInputChannels));
    LutBtoACheck(dictionary.AddUInt32("numOutputChannels", numOutputChannels));
    LutBtoACheck(dictionary.AddSInt32("initialized", initialized ? 1 : 0));
    LutBtoACheck(dictionary.AddSInt32("doACurveEval", doACurveEval ? 1 : 0));
    LutBtoACheck(dictionary.AddSInt32("doBCurveEval", doBCurveEval ? 1 : 0));
    LutBtoACheck(dictionary.AddSInt32("ACurvesAreParametric", ACurvesAreParametric ? 1 : 0));
    LutBtoACheck(dictionary.AddSInt32("hasCLUT", hasCLUT ? 1 : 0));
    // Load needs the counts to know how many numbered curve entries to read back for each prefix.
    LutBtoACheck(dictionary.AddUInt32("ACurveCount", static_cast<uint32_t>(aCurves.size())));
    LutBtoACheck(dictionary.AddUInt32("MCurveCount", static_cast<uint32_t>(mCurves.size())));
    LutBtoACheck(dictionary.AddUInt32("BCurveCount", static_cast<uint32_t>(bCurves.size())));
    LutBtoACheck(dictionary.AddDoubleList("matrix", matrix, true));
    qvSaveLutCurves(dictionary, "ACurve", aCurves);
    qvSaveLutCurves(dictionary, "MCurve", mCurves);
    qvSaveLutCurves(dictionary, "BCurve", bCurves);
}

void qvLutBtoAInterpolator::Load(const qvDictionary& dictionary) {
    uint32_t id = 0, version = 0;
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", version) != 0) version = 0;
    if (id != kClassCode || version != kVersion)
        throw qvFileFormatException("Invalid qvLutBtoAInterpolator dictionary version", QV_HERE);
    const qvDictionary* clutDictionary = nullptr;
    uint32_t nIn = 0, nOut = 0, aCount = 0, mCount = 0, bCount = 0;
    int32_t init = 0, doA = 0, parametric = 0, table = 0;
    const std::vector<double>* storedMatrix = nullptr;
    // Every entry read here is required; doBCurveEval is left out and read later as an optional
    // one.
    if (dictionary.GetDictionary("clut", clutDictionary) != 0 || clutDictionary == nullptr ||
        dictionary.GetUInt32("numInputChannels", nIn) != 0 ||
        dictionary.GetUInt32("numOutputChannels", nOut) != 0 ||
        dictionary.GetSInt32("initialized", init) != 0 ||
        dictionary.GetSInt32("doACurveEval", doA) != 0 ||
        dictionary.GetSInt32("ACurvesAreParametric", parametric) != 0 ||
        dictionary.GetSInt32("hasCLUT", table) != 0 ||
        dictionary.GetUInt32("ACurveCount", aCount) != 0 ||
        dictionary.GetUInt32("MCurveCount", mCount) != 0 ||
        dictionary.GetUInt32("BCurveCount", bCount) != 0 ||
        dictionary.GetDoubleList("matrix", storedMatrix) != 0 || storedMatrix == nullptr)
        LutBtoAMalformed();
    const size_t ms = storedMatrix->size();
    // A curve set is either absent or complete. With 3 inputs and 4 outputs, the A count must be 0
    // or 4, and the M and B counts 0 or 3; Interpolate relies on this to stay inside its arrays.
    if (nIn == 0 || nOut == 0 || nIn > 15 || nOut > 16 || (aCount != 0 && aCount != nOut) ||
        (mCount != 0 && mCount != nIn) || (bCount != 0 && bCount != nIn) ||
        (ms != 0 && ((ms != 9 && ms != 12) || nIn != 3)))
        LutBtoAMalformed();
    // Restored into a local object, so that a dictionary refused by the checks up to here leaves
    // this evaluator unchanged.
    qvMDSimplexInterpolator restored;
    restored.Load(*clutDictionary);
    // The table needs one value per output at every grid node: 9 nodes on each of 3 channels with
    // 4 outputs make 729 * 4 = 2916 values.
    if (table != 0 &&
        (restored.GetGrid().GetNumChannels() != nIn || restored.GetNumOutChannels() != nOut ||
         restored.GetKnotValues().size() !=
             static_cast<size_t>(restored.GetGrid().GetNumElements()) * nOut))
        LutBtoAMalformed();
    if (table == 0 && nIn != nOut) LutBtoAMalformed();

    // From here on members are replaced. If a curve fails to load, the evaluator stays
    // uninitialised.
    initialized = false;
    doBCurveEval = true;
    clut = restored;
    numInputChannels = nIn;
    numOutputChannels = nOut;
    doACurveEval = doA != 0;
    int32_t doB = 1;
    // A dictionary without this entry keeps the B curves switched on.
    if (dictionary.GetSInt32("doBCurveEval", doB) == 0) doBCurveEval = doB != 0;
    ACurvesAreParametric = parametric != 0;
    hasCLUT = table != 0;
    matrix = *storedMatrix;
    qvLoadLutCurves(dictionary, "ACurve", aCount, kLutBtoAMalformed, " (A curve)", aCurves);
    qvLoadLutCurves(dictionary, "MCurve", mCount, kLutBtoAMalformed, " (M curve)", mCurves);
    qvLoadLutCurves(dictionary, "BCurve", bCount, kLutBtoAMalformed, " (B curve)", bCurves);
    firstWork.assign(nIn, 0.0);
    secondWork.assign(nIn, 0.0);
    if (hasCLUT) qvLutPipeline::Warm(clut, nIn);
    Prepare();
    // The stored flag decides, so an evaluator saved uninitialised comes back that way even though
    // its stages were loaded.
    initialized = init != 0;
}
