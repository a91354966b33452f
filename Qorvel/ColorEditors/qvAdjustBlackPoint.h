// The black-point edit: finds where a profile's black lies on the input side
// of the edited table and what the table gives there; the colour correction
// it derives from then moves the table's output there.
#pragma once

#include "ColorEditors/qvColorCorrection.h"

class qvAdjustBlackPoint : public qvColorCorrection {
public:
    qvAdjustBlackPoint(const qvICCProfilePtr& profile, const ProfileTable& table, const uint32_t& intent,
                       const ProfileTableSide& side);
    ~qvAdjustBlackPoint() override;

    // pcsBlack (at least three values) receives the black in the edited
    // tag's Lab encoding; deviceBlack (one value per device channel of the
    // table) its device values. A list of the wrong length raises
    // qvArgumentOutOfRangeException "Unmatched size", a device-link table
    // qvNotSupportedException "Unsupported Flow".
    void FindBlackPoint(const qvICCProfilePtr& profile, std::vector<double>& pcsBlack,
                        std::vector<double>& deviceBlack);
    // The device values of the perceptual BToA table for the PCS black.
    void ComputeDeviceBlack(const qvICCProfilePtr& profile, std::vector<double>& deviceBlack);

private:
    // Table-encoded PCS values to the Lab-encoded black (absolute for intent 3).
    void ToPCSBlack(const std::vector<double>& pcs, std::vector<double>& pcsBlack) const;

    uint32_t m_DeviceClass;
    uint32_t m_ColorSpace;
};
