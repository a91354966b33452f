/*
 * Keeps the latest instruction text and hands it to an optional output. The notification handler
 * moves its work to the main thread, where text and callback are handled under the mutex that the
 * accessors share.
 */
#include "InstructionViewController.h"

#include "qvpMainThread.h"
#include "qvpNotificationCenter.h"

InstructionViewController::~InstructionViewController() {
    if (_token) qvpNotificationCenter::DefaultCenter().RemoveObserver(_token);
}

void InstructionViewController::awakeFromNib() {
    // A repeated call keeps the first registration, so one notification is not shown twice.
    if (_token) return;
    _token = qvpNotificationCenter::DefaultCenter().AddObserver(
        "showInstruction", [this](const std::string&, const qvpUserInfo& info) {
            auto it = info.find("InstructionStr");
            const std::string text = it == info.end() ? std::string() : it->second;
            qvpPerformOnMainThread(
                [this, text] {
                    std::function<void(const std::string&)> output;
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        _instructionText = text;
                        // Copied under the lock and called after its release, so an output that
                        // calls instructionText() cannot deadlock on the mutex.
                        output = _output;
                    }
                    if (output) output(text);
                },
                true);
        });
}

std::string InstructionViewController::instructionText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return _instructionText;
}

void InstructionViewController::setLineOutput(std::function<void(const std::string&)> output) {
    std::lock_guard<std::mutex> lock(mutex_);
    _output = std::move(output);
}
