// The "C" locale, for reading and writing numbers in text formats whatever
// the host's locale is (with strtod_l, snprintf under uselocale, ...).
#pragma once

#include <locale.h>

locale_t qvCLocale();
