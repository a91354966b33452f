/*
 * Assigns an observer by copying its three colour-matching functions, guarding against
 * self-assignment.
 */
#include "ColorSpaces/qvObserverFunction.h"

qvObserverFunction& qvObserverFunction::operator=(const qvObserverFunction& other) {
    if (this == &other) return *this;
    xObserver = other.xObserver;
    yObserver = other.yObserver;
    zObserver = other.zObserver;
    return *this;
}
