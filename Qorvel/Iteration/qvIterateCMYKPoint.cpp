/*
 * Corrects one patch by shifting the model's colour of its current output and inverting the
 * destination model for the shifted colour. SetDestinationModel has to succeed first; it drops the
 * search objects, and the next Iterate builds new ones. Iterate works in stages that can each
 * replace the earlier result: black held, black free with bisection, source rules, solution
 * manifold. The separator's parameter vector is shared by all searches and by later calls, so
 * stages that change which channels are held put the standard vector back.
 */
#include "Iteration/qvIterateCMYKPoint.h"

#include <cmath>

#include "ColorSpaces/qvDeviceSpace.h"
#include "Utilities/qvException.h"

namespace {

double IteratePointDistance(const qvLabTriple& a, const qvLabTriple& b) {
    const double dL = a.L - b.L, da = a.a - b.a, db = a.b - b.b;
    return std::sqrt(dL * dL + da * da + db * db);
}

}  // namespace

qvIterateCMYKPoint::qvIterateCMYKPoint() : m_BlackChannel(3), m_CorrectionGain(0.85) {}

qvIterateCMYKPoint::~qvIterateCMYKPoint() = default;

// The search objects were built for the old model, so they go with it. A null model or another
// device space returns false with nothing held. If the clone has no black colorant, the channel
// index keeps its previous value, 3 after construction.
bool qvIterateCMYKPoint::SetDestinationModel(const qvCountedPointer<qvForwardModel>& model) {
    m_DestinationModel.Reset();
    m_Separator.Reset();
    m_Continuation.Reset();
    m_Selection.Reset();
    if (!model.IsEmpty() && model->m_DeviceSpace == qvDeviceSpace::CMYKSpace) {
        m_DestinationModel = model->Clone();
        uint32_t black = 0;
        if (m_DestinationModel->m_DeviceSpace.FindColorant(qvColorantBlack, black)) m_BlackChannel = black;
    }
    return !m_DestinationModel.IsEmpty();
}

void qvIterateCMYKPoint::ReadSettings(const qvDictionary& options) { m_Settings.Read(options); }

void qvIterateCMYKPoint::InitializeSearch() {
    if (m_DestinationModel.IsEmpty())
        throw qvArgumentInvalidException("Destination model not specified", QV_HERE);
    const uint32_t n = m_DestinationModel->GetNumChannels();
    m_Separator = qvCountedPointer<qvSearchBasedSeparator>(new qvSearchBasedSeparator(m_DestinationModel, false));
    qvParameterVector parameters(n);
    for (uint32_t c = 0; c < n; ++c) {
        parameters.SetStatus(c, qvParameterBounded);
        parameters.SetBounds(c, 0.0, 1.0);
    }
    // Black starts out fixed, so the standard search varies only the other channels. BlackMax is
    // read here and not again until a new model forces a rebuild, whereas TAC and PureBlack are
    // read during Iterate.
    if (m_BlackChannel < n) {
        parameters.SetStatus(m_BlackChannel, qvParameterFixed);
        parameters.SetBounds(m_BlackChannel, 0.0, m_Settings.BlackMax);
    }
    m_Separator->SetParameterVector(parameters);
    m_Continuation = qvCountedPointer<qv1DContinuation>(new qv1DContinuation());
    m_Continuation->SetForwardModel(m_DestinationModel);
    m_Selection = qvCountedPointer<qvIterationSelection>(new qvIterationSelection());
}

double qvIterateCMYKPoint::Miss(const qvDeviceCoord& values, const qvLabTriple& target) {
    qvLabTriple lab;
    m_DestinationModel->Evaluate(values, lab);
    return IteratePointDistance(lab, target);
}

void qvIterateCMYKPoint::Search(qvParameterVector& space, const qvDeviceCoord& start, const qvLabTriple& target,
                                qvDeviceCoord& into) {
    // The start values must be in the parameter vector before the separator receives it. The given
    // space stays in the separator after the call.
    m_StartValues.assign(start.GetCoords().begin(), start.GetCoords().end());
    space.SetValues(m_StartValues);
    m_Separator->SetParameterVector(space);
    into = start;
    m_Separator->Separate(target, into);
}

bool qvIterateCMYKPoint::Iterate(const qvLabTriple& target, const qvDeviceCoord& source, const qvLabTriple& measured,
                                 qvDeviceCoord& values) {
    // 1. The search objects, built on the first step after a model is set.
    if (m_Separator.IsEmpty()) InitializeSearch();
    const uint32_t n = m_DestinationModel->GetNumChannels();
    const uint32_t black = m_BlackChannel;

    // 2.-3. The corrected target from the model's colour of the old values.
    m_Old = values;
    qvLabTriple p;
    m_DestinationModel->Evaluate(m_Old, p);
    // The measured error is added to the model's own colour, not to the target, so a constant
    // offset between model and measurement drops out. With target L 50, measured 52 and model 51,
    // the new L is 51 + 0.85 * (50 - 52) = 49.3.
    const qvLabTriple t{p.L + m_CorrectionGain * (target.L - measured.L),
                        p.a + m_CorrectionGain * (target.a - measured.a),
                        p.b + m_CorrectionGain * (target.b - measured.b)};

    // 4. The standard search space.
    m_Standard = m_Separator->GetParameterVector();

    // 5. Black held.
    m_Space = m_Standard;
    Search(m_Space, m_Old, t, values);
    if (Miss(values, t) > kReached) {
        // 6. Black free.
        m_Bracket = values;
        m_Space = m_Standard;
        // Freed black is still limited to 0..BlackMax. If this search misses as well, its result
        // stands and no bisection follows.
        for (uint32_t c = 0; c < n; ++c) m_Space.SetStatus(c, qvParameterBounded);
        m_Candidate = values;
        Search(m_Space, m_Candidate, t, values);
        m_Separator->SetParameterVector(m_Standard);
        if (Miss(values, t) <= kReached && black < n) {
            // 7. Black bisection between the free result (reaches T) and the
            // held one (does not).
            m_Middle = values;
            // The standard space holds black at the middle while the other channels are searched
            // again, so the gap in black halves each round: from 0.4 it takes 12 rounds to fall
            // below 0.0001. A middle that exceeds TAC counts as a miss, which keeps the result
            // nearer to the free one.
            while (std::fabs(values[black] - m_Bracket[black]) > 0.0001) {
                for (uint32_t c = 0; c < n; ++c) m_Middle[c] = 0.5 * (values[c] + m_Bracket[c]);
                m_Space = m_Standard;
                m_Candidate = m_Middle;
                Search(m_Space, m_Candidate, t, m_Middle);
                double sum = 0.0;
                for (uint32_t c = 0; c < n; ++c) sum += m_Middle[c];
                if (Miss(m_Middle, t) <= kReached && sum <= m_Settings.TAC)
                    values = m_Middle;
                else
                    m_Bracket = m_Middle;
            }
        }
    }

    // 8. Source rules.
    bool sourceRule = false;
    const int32_t pureBlack = m_Settings.PureBlack;
    if ((pureBlack == 1 || pureBlack == 2) && source.GetNumChannels() >= 4 && black < n) {
        const uint32_t sourceBlack = black < source.GetNumChannels() ? black : 3;
        bool noColour = true;
        // Only the first three source channels are tested for colour, leaving out the black one
        // should it be among them.
        for (uint32_t c = 0; c < source.GetNumChannels() && noColour; ++c)
            if (c != sourceBlack && c < 3 && source[c] >= kNoColorant) noColour = false;
        if (noColour) {
            if (source[sourceBlack] >= kNoColorant) {
                // Pure black: only black is searched.
                values = m_Old;
                m_Space = m_Standard;
                for (uint32_t c = 0; c < n; ++c) m_Space.SetStatus(c, c == black ? qvParameterBounded : qvParameterFixed);
                Search(m_Space, m_Old, t, values);
                sourceRule = true;
            } else {
                // Paper white: one of cyan, magenta and yellow held at a time.
                double best = 1000000.0;
                // Black is free here too, and each candidate starts from the old output. The
                // smallest miss wins; on a tie the lower channel stays.
                for (uint32_t held = 0; held < 3 && held < n; ++held) {
                    m_Space = m_Standard;
                    for (uint32_t c = 0; c < n; ++c)
                        m_Space.SetStatus(c, c == held ? qvParameterFixed : qvParameterBounded);
                    Search(m_Space, m_Old, t, m_Candidate);
                    const double miss = Miss(m_Candidate, t);
                    if (miss < best) {
                        best = miss;
                        values = m_Candidate;
                        sourceRule = true;
                    }
                }
            }
            m_Separator->SetParameterVector(m_Standard);
        }
    }

    // 9. The manifold point nearest to the old values; not after a source
    // rule, whose held channels it would move.
    if (!sourceRule && black < n) {
        if (m_Lower.GetNumChannels() != n) {
            m_Lower = qvDeviceCoord(n);
            m_Upper = qvDeviceCoord(n);
            for (uint32_t c = 0; c < n; ++c) m_Upper[c] = 1.0;
        }
        m_Continuation->SolveFrom(values, t, m_Lower, m_Upper, true);
        qvCountedPointer<qvSolutionManifold>& manifold = m_Continuation->GetSolutionManifold();
        if (!manifold.IsEmpty()) {
            double lo = 0.0, hi = 0.0;
            manifold->colorantRanges.GetRange(black, lo, hi);
            // Outside the manifold's black range the earlier result is kept. Inside it, values
            // goes back to the old output first, since that is the point Select has to stay near.
            if (values[black] >= lo && values[black] <= hi) {
                values = m_Old;
                m_Selection->Select(*manifold, source, values);
            }
        }
    }
    return true;
}
