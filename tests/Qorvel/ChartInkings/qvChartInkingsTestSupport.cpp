/*
 * Maps a string of colorant letters to a device space with one channel per letter, in the order
 * given. Repeated letters stay repeated, and "CMYA" puts gray in the fourth channel.
 */
#include "qvChartInkingsTestSupport.h"

qvDeviceSpace SpaceOf(const std::string& letters) {
    std::vector<qvColorant> colorants;
    for (char letter : letters) {
        switch (letter) {
            case 'C': colorants.push_back(qvColorantCyan); break;
            case 'M': colorants.push_back(qvColorantMagenta); break;
            case 'Y': colorants.push_back(qvColorantYellow); break;
            case 'K': colorants.push_back(qvColorantBlack); break;
            case 'R': colorants.push_back(qvColorantRed); break;
            case 'G': colorants.push_back(qvColorantGreen); break;
            case 'B': colorants.push_back(qvColorantBlue); break;
            case 'O': colorants.push_back(qvColorantOrange); break;
            case 'V': colorants.push_back(qvColorantViolet); break;
            case 'P': colorants.push_back(qvColorantPurple); break;
            case 'A': colorants.push_back(qvColorantGray); break;
            // A character without a case of its own, such as the 1 of "CMYK1", still adds a
            // channel.
            default: colorants.push_back(qvColorantCOL_1); break;
        }
    }
    return qvDeviceSpace(colorants);
}
