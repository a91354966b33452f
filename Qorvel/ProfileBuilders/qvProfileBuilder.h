// The abstract base of the engine's ICC profile and device-link builders, and
// the driver that runs any builder into a new profile in one fixed order:
// Initialize, the common header and text tags, Build, Finish, each within its
// share of the caller's progress (0..2, 2..5 and 5..100 per cent).
//
// The base holds the header of the new profile, the text of its description
// tag, the separation, perceptual and gamut-mapping settings read from the
// caller's option dictionary and the per-channel ink-space curves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ColorSpaces/qvLab.h"
#include "Curves/qvCurve.h"
#include "GamutMapping/qvGamutMappingSettings.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCProfileHeader.h"
#include "Separators/qvColorantSelectionSettings.h"
#include "Separators/qvPerceptualSettings.h"
#include "System/qvCountedPointer.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvDictionary.h"

class qvForwardModel;

typedef qvCountedPointer<qvProgressFunction> qvProgressFunctionPtr;
typedef std::vector<qvCountedPointer<qvCurve>> qvCurveList;

// Reports p per cent (0..100) of the function's current sub-range.
void qvReportProgress(const qvProgressFunctionPtr& progress, double percent);
// The same where a builder's step may run without a progress function (an
// empty one reports nothing), and the setting of its sub-range.
void qvReportProgressIfGiven(const qvProgressFunctionPtr& progress, double percent);
void qvSetProgressRange(const qvProgressFunctionPtr& progress, double start, double end);

class qvProfileBuilder {
public:
    virtual ~qvProfileBuilder();

    // 0..3 becomes the header's rendering intent; 4 or more raises
    // qvArgumentInvalidException "Invalid rendering intent specified".
    virtual void SetRenderingIntent(const uint32_t& intent);
    // "ICCversion" (2 or 4), "RenderingIntent" (0..3), then the separation,
    // gamut-mapping and perceptual settings, each read into a copy of the
    // member that then replaces it; see the .cpp.
    virtual void SetParameters(const qvDictionary& options);
    // Empties the prepared curve lists and keeps the given curves (shared).
    virtual void SetCurves(const qvCurveList& curves);
    virtual void Initialize(const qvProgressFunctionPtr& progress) = 0;
    virtual void Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) = 0;
    virtual void Finish(const qvProgressFunctionPtr& progress) = 0;

    // A major version of 2 or 4 is stored in the header; any other raises
    // qvArgumentOutOfRangeException "Not a supported profile version".
    void SetVersion(const uint32_t& version);

    // Channel delta-E curves: the accumulated colour difference along the
    // ramp of one channel (the others 0), normalised to 0..1, as N entries
    // on 0..1. Forward maps device value to difference, inverse back.
    static void CreateDDECurve(qvForwardModel& model, const bool& forward, const uint32_t& channel,
                               const uint32_t& entries, std::vector<double>& curve);
    // The forward curve of a channel whose colour jumps at x0: 0 up to the
    // jump, one grid step of an M-point table at the first entry past it,
    // then the normalised difference up to 1.
    static void CreateDiscontinuousDDECurve(qvForwardModel& model, const bool& forward,
                                            const uint32_t& channel, const uint32_t& entries,
                                            std::vector<double>& curve, const uint32_t& gridPoints,
                                            double x0);
    // 256 knots of the normalised difference of such a channel, passing
    // through start at xs and ending at 1.
    static void CreateNormailizedDDEKnots(double start, qvForwardModel& model,
                                          const uint32_t& channel, double entriesMinusOne,
                                          std::vector<double>& x, std::vector<double>& y,
                                          double x0, double xs);
    // The colour of the channel's first step from x0 that differs by more
    // than 0.1 from the substrate; raises qvArgumentOutOfRangeException
    // "Unable to detect discontinuity" when none does within 100 half
    // 16-bit steps.
    static void DetectDiscontinuityColor(qvForwardModel& model, const uint32_t& channel,
                                         qvLabTriple& lab, double x0);

    qvICCProfileHeader m_Header;
    std::string m_Description;
    // The separation, perceptual and gamut-mapping settings, each updated by
    // SetParameters from the keys of its group. The separation settings keep
    // no restricted-gamut options: the builders that need them hold their own.
    qvColorantSelectionSettings m_ColorantSelectionSettings;
    qvPerceptualSettings m_PerceptualSettings;
    qvGamutMappingSettings m_GamutMappingSettings;
    qvCurveList m_InkSpaceCurves;
    qvCurveList m_ForwardCurves;
    qvCurveList m_InverseCurves;

    // The colorant table ('clrt' or 'clot') of a model of 2 to 15
    // multi-colorant channels: each channel's name and the Lab of its solid
    // relative to the media white, in the profile version's encoding. Other
    // colour spaces get no tag.
    static void qvAddColorantTableTag(const uint32_t& signature, const uint32_t& profileVersion,
                                      qvForwardModel& model, const qvICCProfilePtr& profile);
    // m_ForwardCurves from m_InkSpaceCurves (continuous curves resampled at
    // 33 knots from 0 to 1; curves with a start offset kept, or smoothed from
    // their start when smoothing is on) and m_InverseCurves their inverses.
    void PrepareInkSpaceCurves(const bool& smoothing);
    // The private lut16 tag 'Tcrv' mapping each channel through its
    // ink-space curve (256-entry output tables, 4081 when a curve has a
    // start offset); nothing when no curves were prepared.
    void AddInkSpaceCurvesTag(const qvICCProfilePtr& profile);

    // The private tags of dictionaries: 'Tbld' (how the profile was built)
    // and 'Tmch' (on what machine). A 'text' tag holding the dictionary's
    // text form (root "Root", keys in ascending order) replaces the tag of
    // that signature.
    static constexpr uint32_t kBuildInfoTag = 0x54626C64u;    // 'Tbld'
    static constexpr uint32_t kMachineInfoTag = 0x546D6368u;  // 'Tmch'
    static void SetDictionaryTag(const qvICCProfilePtr& profile, uint32_t signature,
                                 const qvDictionary& dictionary);
    // 'Tmch': one item "MachineInfo", the machine dictionary of qvAddMachineInfo.
    static void SetMachineInfoTag(const qvICCProfilePtr& profile);
    // What the printer builders record in 'Tbld': the separation, perceptual
    // and gamut-mapping settings as their writers write them, and "Version".
    void WriteBuildSettings(qvDictionary& build) const;
    // The dictionary of a text tag written so; false when the profile has no
    // such tag, the tag is not a text tag or its text is no dictionary.
    static bool GetDictionaryTag(const qvICCProfile& profile, uint32_t signature, qvDictionary& dictionary);

protected:
    qvProfileBuilder();
    qvProfileBuilder(const qvProfileBuilder&) = delete;
    qvProfileBuilder& operator=(const qvProfileBuilder&) = delete;
};

// Runs the builder into a new profile. An empty progress function is replaced
// by a silent one for the driver's own reports and for Build; Initialize and
// Finish receive the caller's function as given. Exceptions pass to the
// caller and no profile is returned.
qvICCProfilePtr qvRunProfileBuilder(qvProfileBuilder* builder,
                                    const qvProgressFunctionPtr& progress);
