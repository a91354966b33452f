// The application's holder of the engine client and the display utilities:
// both are made together, and the display utilities get the engine client.
#pragma once

#include <memory>

class CocoaDisplayUtilities;
class NewZUCalls;

class SLUtils2 {
public:
    // Null when either cannot be made (the engine key or the profile folder).
    static std::unique_ptr<SLUtils2> Create();
    ~SLUtils2();

    NewZUCalls* newZUCalls() const { return _newZUCalls.get(); }
    CocoaDisplayUtilities* cocoaDisplayUtilities() const { return _cocoaDisplayUtilities.get(); }

private:
    SLUtils2() = default;
    std::unique_ptr<NewZUCalls> _newZUCalls;
    std::unique_ptr<CocoaDisplayUtilities> _cocoaDisplayUtilities;
};
