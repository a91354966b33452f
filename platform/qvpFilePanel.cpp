/*
 * Passes each panel request to the installed responder, or logs it and returns nothing when there
 * is none.
 */
#include "qvpFilePanel.h"

#include <mutex>

#include "qvpSystemLog.h"

namespace {
std::mutex& qvpFilePanelMutex() {
    static std::mutex m;
    return m;
}
qvpFilePanelResponder& qvpFilePanelResponderRef() {
    static qvpFilePanelResponder responder;
    return responder;
}
}  // namespace

std::optional<std::string> qvpRunFilePanel(const qvpFilePanel& panel) {
    // Copied under the lock but called after its release, so a responder may run another panel or
    // replace itself without deadlock.
    qvpFilePanelResponder responder;
    {
        std::lock_guard<std::mutex> lock(qvpFilePanelMutex());
        responder = qvpFilePanelResponderRef();
    }
    if (responder) return responder(panel);
    qvpSystemLog("File panel without a responder: " + panel.title + " - " + panel.message);
    return std::nullopt;
}

void qvpSetFilePanelResponder(qvpFilePanelResponder responder) {
    std::lock_guard<std::mutex> lock(qvpFilePanelMutex());
    qvpFilePanelResponderRef() = std::move(responder);
}
