/*
 * Default behaviour for selections that neither turn down candidates nor move the target:
 * IsFeasible ignores its arguments and MapTarget hands back the same Lab values.
 */
#include "Separators/qvColorantSelection.h"

qvColorantSelection::~qvColorantSelection() = default;

bool qvColorantSelection::IsFeasible(const qvLabTriple&, const qvDeviceCoord&,
                                     const qvDeviceCoord&) {
    return true;
}

qvLabTriple qvColorantSelection::MapTarget(const qvLabTriple& target) {
    return qvLabTriple{target.L, target.a, target.b};
}
