// A process-wide notification centre: observers register for a name and are
// called on the posting thread with the notification's user-info texts.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

typedef std::map<std::string, std::string> qvpUserInfo;

class qvpNotificationCenter {
public:
    typedef std::function<void(const std::string& name, const qvpUserInfo& userInfo)> Observer;

    static qvpNotificationCenter& DefaultCenter();

    // Returns a token for RemoveObserver.
    int AddObserver(const std::string& name, Observer observer);
    void RemoveObserver(int token);
    // Calls every observer of the name, in registration order, outside the
    // centre's lock (so observers may post or unregister).
    void Post(const std::string& name, const qvpUserInfo& userInfo);

private:
    struct Entry {
        int token;
        std::string name;
        Observer observer;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    int nextToken_ = 1;
};
