// The white-point edit: gives a profile a new media white point tag ('wtpt')
// holding the white the caller asks for, in the PCS encoding of the
// profile's colorimetric BToA table. Only the absolute colorimetric intent
// uses the media white, so only it is edited; no lookup table changes.
#pragma once

#include "ColorEditors/qvEditFunctions.h"

class qvAdjustWhitePoint : public qvEditFunctions {
public:
    qvAdjustWhitePoint(const qvICCProfilePtr& profile, const ProfileTable& table, const uint32_t& intent);
    ~qvAdjustWhitePoint() override;

    // The white (three values, the table's Lab encoding) becomes the
    // profile's 'wtpt'. A device-link table or another intent raises
    // qvNotSupportedException "Unsupported Profile Table Type ", another
    // count qvArgumentInvalidException "Invalid Input Size"; the profile is
    // then unchanged.
    void Edit(const qvICCProfilePtr& profile, const std::vector<double>& whitePoint);
};
