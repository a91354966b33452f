/*
 * Makes the engine client first, then the display utilities, which get a raw pointer to it; null
 * comes back when either cannot be made.
 */
#include "SLUtils2.h"

#include <new>

#include "CocoaDisplayUtilities.h"
#include "NewZUCalls.h"

std::unique_ptr<SLUtils2> SLUtils2::Create() {
    std::unique_ptr<SLUtils2> utils(new (std::nothrow) SLUtils2());
    if (!utils) return nullptr;
    try {
        utils->_newZUCalls = std::make_unique<NewZUCalls>();
    } catch (...) {
        return nullptr;
    }
    // The display calibrator lives as long as the engine client.
    utils->_newZUCalls->CreateDisplayCalibrator();
    utils->_cocoaDisplayUtilities = CocoaDisplayUtilities::Create();
    if (!utils->_cocoaDisplayUtilities) return nullptr;
    utils->_cocoaDisplayUtilities->SetNewZUCalls(utils->_newZUCalls.get());
    return utils;
}

// Defaulted here, where both held types are complete. The utilities, declared last, are destroyed
// first, so the client outlives them.
SLUtils2::~SLUtils2() = default;
