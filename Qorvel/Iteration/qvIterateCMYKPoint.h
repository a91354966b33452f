// One correction step for one patch of a CMYK device link: new output values
// whose colour under the destination (proofer) model is the model's colour of
// the current output plus a share of the measured error. Black is held as
// close to its current value as the corrected colour allows; pure-black and
// paper-white source patches keep their other channels when the pure-black
// rule asks for it; otherwise the point of the solution manifold nearest to
// the current output is taken.
//
// One object per device-link iteration, used from one thread; it keeps its
// own clone of the destination model, shared by its search objects.
#pragma once

#include <cstdint>

#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvLab.h"
#include "ForwardModels/qvForwardModel.h"
#include "Minimization/qvParameterVector.h"
#include "PointInversion/qv1DContinuation.h"
#include "Separators/qvColorantSelectionSettings.h"
#include "Separators/qvIterationSelection.h"
#include "Separators/qvSearchBasedSeparator.h"
#include "System/qvCountedPointer.h"
#include "Utilities/qvDictionary.h"

class qvIterateCMYKPoint {
public:
    // A colour within this of its target counts as reached.
    static constexpr double kReached = 0.01;
    // Channel values below this count as no colorant (source rules).
    static constexpr double kNoColorant = 0.0001;

    qvIterateCMYKPoint();
    qvIterateCMYKPoint(const qvIterateCMYKPoint&) = delete;
    qvIterateCMYKPoint& operator=(const qvIterateCMYKPoint&) = delete;
    virtual ~qvIterateCMYKPoint();

    // Drops the model and the search objects; keeps a clone of a model over
    // the CMYK device space. True when a model is held.
    bool SetDestinationModel(const qvCountedPointer<qvForwardModel>& model);
    // The separation settings the dictionary gives ("TAC", "BlackMax",
    // "PureBlack", ...).
    void ReadSettings(const qvDictionary& options);
    // values: the current output on entry, the new output on return. Without
    // a model qvArgumentInvalidException "Destination model not specified",
    // values untouched. Returns true.
    bool Iterate(const qvLabTriple& target, const qvDeviceCoord& source, const qvLabTriple& measured,
                 qvDeviceCoord& values);

    const qvColorantSelectionSettings& GetSettings() const { return m_Settings; }
    uint32_t GetBlackChannel() const { return m_BlackChannel; }
    bool HasSearch() const { return !m_Separator.IsEmpty(); }

    uint32_t m_BlackChannel;
    const double m_CorrectionGain;

private:
    void InitializeSearch();
    // The colour difference of the model's colour of the values to the target.
    double Miss(const qvDeviceCoord& values, const qvLabTriple& target);
    // One search of the separator from the start values into `into`, with the
    // given search space (values set to the start values).
    void Search(qvParameterVector& space, const qvDeviceCoord& start, const qvLabTriple& target,
                qvDeviceCoord& into);

    qvCountedPointer<qvForwardModel> m_DestinationModel;
    qvColorantSelectionSettings m_Settings;
    qvCountedPointer<qvSearchBasedSeparator> m_Separator;
    qvCountedPointer<qv1DContinuation> m_Continuation;
    qvCountedPointer<qvIterationSelection> m_Selection;

    // Working values, kept so that a step allocates nothing once sized.
    qvParameterVector m_Standard;
    qvParameterVector m_Space;
    qvDeviceCoord m_Old;
    qvDeviceCoord m_Bracket;
    qvDeviceCoord m_Middle;
    qvDeviceCoord m_Candidate;
    qvDeviceCoord m_Lower;
    qvDeviceCoord m_Upper;
    std::vector<double> m_StartValues;
};

typedef qvCountedPointer<qvIterateCMYKPoint> qvIterateCMYKPointPtr;
