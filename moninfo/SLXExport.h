// Symbols of the monitor frameworks' interface; everything else stays hidden.
#pragma once

#define SLX_EXPORT __attribute__((visibility("default")))
