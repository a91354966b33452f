// Corrects the colours of a display model for the viewing light. XYZ goes to
// XYZ inside a reference RGB space in three stages: a grey tone stage
// (per-channel exponent and black-point lift), a hue-selective stage (six
// sextant spaces whose corners are moved by offsets) and a white adaptation
// stage. Forward runs the stages in order; inverse undoes them in reverse.
//
// Once built, ConvertXYZ and Convert only read the object, so several threads
// may convert through one connector; construction, Load, Save and changes of
// m_DirectionIsForward happen while nothing converts.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvLab.h"
#include "ColorSpaces/qvRGB.h"
#include "ColorSpaces/qvXYZ.h"
#include "Connectors/qvConnector.h"

class qvDictionary;

class qvSLLightCorrectionConnector : public qvConnector {
public:
    // "mrlc"
    static constexpr uint32_t kClassCode = 0x6D726C63u;
    static constexpr uint32_t kVersion = 1;

    // A built-in correction, 0 (neutral), 1 or 2; any other index raises
    // qvArgumentInvalidException "Invalid light correction index".
    explicit qvSLLightCorrectionConnector(int32_t index);
    // The 36-value parameter list (lifts, exponents, whites, LCh offsets,
    // scale, reference primaries); a shorter list raises.
    explicit qvSLLightCorrectionConnector(const std::vector<double>& parameters);
    // From a display model: reference white, six primary chromaticities and
    // six XYZ offsets of the hue corners. Converts in the inverse direction.
    qvSLLightCorrectionConnector(const qvXYZ& white, const std::vector<double>& xyData,
                                 const std::vector<qvXYZ>& deltaXYZ);
    qvSLLightCorrectionConnector(const qvSLLightCorrectionConnector& other);
    explicit qvSLLightCorrectionConnector(const qvDictionary& dictionary);
    ~qvSLLightCorrectionConnector() override;

    qvCountedPointer<qvConnector> CloneReference() const override;
    bool Convert(const qvDeviceCoord& device, const qvLabTriple& in, qvLabTriple& out) override;
    bool ConvertXYZ(const qvDeviceCoord& device, const qvXYZ& in, qvXYZ& out) override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    // True: ConvertXYZ runs the forward stages; false: the inverse ones.
    bool m_DirectionIsForward = true;

    // False: ConvertXYZ scales by the reference white over D50 on the way in
    // and back on the way out.
    void SetScaledToMediaWhite(bool scaled) { m_IsScaledToMediaWhite = scaled; }
    bool IsScaledToMediaWhite() const { return m_IsScaledToMediaWhite; }
    const qvXYZ& GetAdobeWhite() const { return m_AdobeWhiteXYZ; }
    const std::vector<qvXYZ>& GetDeltaXYZ() const { return m_Delta_xyzData; }

private:
    typedef std::array<double, 3> Triple;

    void SetAdobeRGBSpace(const std::vector<double>& xy, const qvXYZ& white);
    void SetCorrectionLab(double lift, const std::vector<double>& lifts,
                          const std::vector<double>& exponents, double displayA, double displayB,
                          double adaptA, double adaptB, const std::vector<qvLabTriple>& offsets,
                          double scale);
    void SetCorrectionLCh(double lift, const std::vector<double>& lifts,
                          const std::vector<double>& exponents, double displayA, double displayB,
                          double adaptA, double adaptB, const std::vector<qvLCh>& offsets,
                          double scale);
    void SetDisplayWhite(double x, double y);
    void SetDisplayWhite(const qvXYZ& xyz);
    void FinishDisplayWhite();
    void SetDisplayWhiteVarnCA(double x, double y);
    void SetDisplayWhiteVarnCA(const qvXYZ& xyz);
    void FinishDisplayWhiteVarnCA();
    void SetDeltaLab(const std::vector<qvLabTriple>& offsets, double scale);
    void BuildVarnCASpaces();
    void BuildSelectiveAdjustSpaces();
    void ComputeDeltaLCh();
    void CornerColours(qvXYZ corners[6]) const;

    qvXYZ GrayToneForward(const qvXYZ& v) const;
    qvXYZ GrayToneInverse(const qvXYZ& v) const;
    qvXYZ SelectiveAdjustForward(const qvXYZ& v) const;
    qvXYZ SelectiveAdjustInverse(const qvXYZ& v) const;
    qvXYZ VarnCAForward(const qvXYZ& v) const;
    qvXYZ VarnCAInverse(const qvXYZ& v) const;

    // Lab of an XYZ and XYZ of a Lab in m_LabConvert without touching it.
    qvLabTriple LabOf(const qvXYZ& xyz) const;
    qvXYZ XYZOf(const qvLabTriple& lab) const;

    qvCIELabConvert m_LabConvert;
    qvRGB m_AdobeRGB;
    qvRGB m_CorrectedWhiteRGB;
    std::vector<qvRGB> m_VarnCARGB;
    std::vector<qvRGB> m_SelectiveAdjustRGB;
    double m_BPCAdobeRGB = 0.0;
    std::vector<double> m_BPCgrayAdobeRGB;
    std::vector<double> m_GammaGrayAdobeRGB;
    qvXYZ m_DisplayWhiteVarnCAXYZ;
    qvXYZ m_DisplayWhiteXYZ;
    std::vector<qvXYZ> m_Delta_xyzData;
    std::vector<qvLabTriple> m_Delta_labData;
    std::vector<qvLCh> m_Delta_lchData;
    uint32_t m_DeltaSpaceForSelectiveAdjust = 0;
    std::vector<double> m_Adobe_xyData;
    qvXYZ m_AdobeWhiteXYZ;
    bool m_IsScaledToMediaWhite = true;
};
