/*
 * Creates the "C" locale on first use and keeps sharing it.
 */
#include "Utilities/qvCLocale.h"

locale_t qvCLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}
