// Publication of the agent's service by DNS service discovery (Avahi).
#pragma once

#include <memory>
#include <string>

class SLDnsSdPublisher {
public:
    // Starts publishing type on port; a failure (no daemon, no bus) is
    // written as one level-1 line and leaves nothing running.
    SLDnsSdPublisher(const std::string& name, const std::string& type, int port);
    ~SLDnsSdPublisher();
    bool Published() const;
    struct State;

private:
    std::unique_ptr<State> state_;
};
