/*
 * Routes a question to the installed responder, or logs it and picks a button by title when there
 * is none. The responder and the default title are process-wide and share one mutex.
 * qvpScriptedResponder plugs in through Install and guards its own queue and record with a
 * separate mutex.
 */
#include "qvpAlert.h"

#include "qvpSystemLog.h"

namespace {
std::mutex& qvpAlertMutex() {
    static std::mutex m;
    return m;
}
qvpAlertResponder& qvpAlertResponderRef() {
    static qvpAlertResponder responder;
    return responder;
}
std::string& qvpAlertDefaultAnswerRef() {
    static std::string title;
    return title;
}
// The index of the last button, so 2 for three buttons; 0 when the alert has none.
int qvpAlertLastButton(const qvpAlert& alert) {
    return alert.buttons.empty() ? 0 : static_cast<int>(alert.buttons.size()) - 1;
}
}  // namespace

int qvpRunAlertModal(const qvpAlert& alert) {
    qvpAlertResponder responder;
    std::string answer;
    {
        // Both settings are copied so that the responder runs without the lock: it may take long,
        // or set another responder itself, without a deadlock.
        std::lock_guard<std::mutex> lock(qvpAlertMutex());
        responder = qvpAlertResponderRef();
        answer = qvpAlertDefaultAnswerRef();
    }
    if (responder) return responder(alert);
    qvpSystemLog("Question without a responder: " + alert.messageText + " - " + alert.informativeText);
    // The first button with the exact title wins.
    for (size_t b = 0; b < alert.buttons.size() && !answer.empty(); ++b)
        if (alert.buttons[b] == answer) return static_cast<int>(b);
    return 0;
}

void qvpSetAlertResponder(qvpAlertResponder responder) {
    std::lock_guard<std::mutex> lock(qvpAlertMutex());
    qvpAlertResponderRef() = std::move(responder);
}

void qvpSetAlertDefaultAnswer(const std::string& buttonTitle) {
    std::lock_guard<std::mutex> lock(qvpAlertMutex());
    qvpAlertDefaultAnswerRef() = buttonTitle;
}

void qvpScriptedResponder::PushAnswer(int button) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(button);
}

int qvpScriptedResponder::Answer(const qvpAlert& alert) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the answer is chosen, so questions met by an empty queue are kept too.
    shown_.push_back(alert);
    if (answers_.empty()) return qvpAlertLastButton(alert);
    int a = answers_.front();
    answers_.pop_front();
    return a;
}

std::vector<qvpAlert> qvpScriptedResponder::Shown() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
}

void qvpScriptedResponder::Install() {
    // The lambda holds a bare pointer to this object.
    qvpSetAlertResponder([this](const qvpAlert& a) { return Answer(a); });
}
