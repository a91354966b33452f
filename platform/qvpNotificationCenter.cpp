/*
 * Keeps the observers in one vector, in registration order, under a mutex. Posting copies the
 * matching callbacks while the lock is held and runs them after it is released.
 */
#include "qvpNotificationCenter.h"

qvpNotificationCenter& qvpNotificationCenter::DefaultCenter() {
    static qvpNotificationCenter center;
    return center;
}

int qvpNotificationCenter::AddObserver(const std::string& name, Observer observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    int token = nextToken_++;
    entries_.push_back({token, name, std::move(observer)});
    return token;
}

void qvpNotificationCenter::RemoveObserver(int token) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->token == token) {
            entries_.erase(it);
            return;
        }
    }
}

void qvpNotificationCenter::Post(const std::string& name, const qvpUserInfo& userInfo) {
    // An observer removed after this copy is taken is still called for this post, and one added
    // meanwhile waits for the next.
    std::vector<Observer> targets;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& e : entries_)
            if (e.name == name) targets.push_back(e.observer);
    }
    for (const Observer& o : targets) o(name, userInfo);
}
