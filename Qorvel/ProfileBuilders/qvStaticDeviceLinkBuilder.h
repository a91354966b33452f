// The static device link: two finished ICC profiles concatenated through the
// connection space. The source side is the source profile's AToB table, else
// its matrix/TRC or grey TRC description; the destination side the inverse of
// the destination profile's BToA table, else of its matrix/TRC or grey TRC
// description. Optionally the source black lands on the destination black
// (black-point compensation under the relative colorimetric intent).
//
// The grid build of the device-link base evaluates the source model at each
// node, applies the compensation connector and separates with the one
// destination separator; this builder prepares those objects and writes the
// profile sequence of the two profiles and the build and machine information.
#pragma once

#include <cstdint>
#include <vector>

#include "ICC/qvICCProfile.h"
#include "ProfileBuilders/qvDeviceLinkBuilder.h"
#include "Separators/qvLutBtoASeparator.h"

class qvStaticDeviceLinkBuilder : public qvDeviceLinkBuilder {
public:
    qvStaticDeviceLinkBuilder();
    ~qvStaticDeviceLinkBuilder() override;

    // The intent is checked (0..3) before the intent list takes it.
    void SetRenderingIntent(const uint32_t& intent) override;
    // The device-link options, the intent list from the header, then
    // "BlackPointCompensation" (read under the relative colorimetric intent).
    void SetParameters(const qvDictionary& options) override;
    void Initialize(const qvProgressFunctionPtr& progress) override;
    void Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) override;
    void Finish(const qvProgressFunctionPtr& progress) override;

    // Source first; the intent list becomes the header's intent.
    void SetProfiles(const qvICCProfilePtr& source, const qvICCProfilePtr& destination);
    // Exactly two profiles and one intent.
    void SetProfiles(const std::vector<qvICCProfilePtr>& profiles, const std::vector<uint32_t>& intents);

    // The lightness (0..50) of the darkest colour of one side: the
    // separator's black when it gives one of L* 0..70, else the black of the
    // device extremes by colour space. Raises qvArgumentInvalidException
    // "Null model specified" and "Must have valid B2A0" ('3CLR'..'7CLR'),
    // qvNotSupportedException "Device color space not supported".
    static double ComputeBlackPointL(const bool& destination, const qvForwardModelPtr& model,
                                     const qvSeparatorPtr& separator);

    bool m_SuppressDiscontinuities = true;
    bool m_BlackPointCompensation = false;
    std::vector<uint32_t> m_RenderingIntents;
    std::vector<qvICCProfilePtr> m_Profiles;
    // The black-point lightness of each side after Initialize.
    double m_SourceBlackL = 0.0;
    double m_DestinationBlackL = 0.0;

private:
    void ReadDestinationBuildInfo(qvDictionary& info) const;
    // The pure-black rule ("PureBlack" 1 or 2) of a CMYK table destination:
    // a pure-black constraint from the source, or none.
    void SetPureBlackRule(const qvForwardModel& sourceModel, uint32_t intent, qvLutBtoASeparator& separator) const;
};
