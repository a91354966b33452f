/*
 * Announces a service through an Avahi client that runs on its own event-loop thread. The
 * constructor creates the loop and the client and starts the thread last; the client callback
 * registers the service once the daemon is running, and the group callback records the outcome.
 * Both callbacks get the State as their user pointer, so it must outlive the thread.
 */
#include "SLDnsSd.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <atomic>

#include "SLReviewLog.h"

struct SLDnsSdPublisher::State {
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    std::string name, type;
    int port = 0;
    // Written by the group callback on the Avahi thread and read through Published on the
    // caller's, hence atomic.
    std::atomic<bool> published{false};
    // Keeps the callbacks to one log line per publisher, however many failures follow.
    bool reported = false;
};

namespace {

void SLDnsSdGroupCallback(AvahiEntryGroup*, AvahiEntryGroupState state, void* user) {
    auto* s = static_cast<SLDnsSdPublisher::State*>(user);
    if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) s->published = true;
    if (state == AVAHI_ENTRY_GROUP_COLLISION || state == AVAHI_ENTRY_GROUP_FAILURE) {
        s->published = false;
        if (!s->reported) SLLogf(1, "DNS-SD: the service \"%s\" could not be published", s->name.c_str());
        s->reported = true;
    }
}

void SLDnsSdClientCallback(AvahiClient* client, AvahiClientState state, void* user) {
    auto* s = static_cast<SLDnsSdPublisher::State*>(user);
    // Avahi may call this before avahi_client_new has returned, while s->client is still null, so
    // the client parameter is used. The group test keeps a repeated running state from registering
    // the service twice.
    if (state == AVAHI_CLIENT_S_RUNNING && !s->group) {
        s->group = avahi_entry_group_new(client, SLDnsSdGroupCallback, s);
        // A successful commit only submits the entry; published stays false until the group
        // callback sees the established state.
        if (!s->group || avahi_entry_group_add_service(s->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                       s->name.c_str(), s->type.c_str(), nullptr, nullptr,
                                                       uint16_t(s->port), nullptr) < 0 ||
            avahi_entry_group_commit(s->group) < 0) {
            if (!s->reported) SLLogf(1, "DNS-SD: cannot publish the service: %s", avahi_strerror(avahi_client_errno(client)));
            s->reported = true;
        }
    } else if (state == AVAHI_CLIENT_FAILURE) {
        if (!s->reported) SLLogf(1, "DNS-SD: the service is not announced: %s", avahi_strerror(avahi_client_errno(client)));
        s->reported = true;
    }
}

}  // namespace

SLDnsSdPublisher::SLDnsSdPublisher(const std::string& name, const std::string& type, int port)
    : state_(std::make_unique<State>()) {
    state_->name = name;
    // Avahi spells the type without the trailing dot.
    state_->type = !type.empty() && type.back() == '.' ? type.substr(0, type.size() - 1) : type;
    state_->port = port;
    state_->poll = avahi_threaded_poll_new();
    if (!state_->poll) {
        SLLogf(1, "DNS-SD: the service is not announced: no event loop");
        return;
    }
    int error = 0;
    avahi_threaded_poll_lock(state_->poll);
    state_->client = avahi_client_new(avahi_threaded_poll_get(state_->poll), AvahiClientFlags(0), SLDnsSdClientCallback,
                                      state_.get(), &error);
    avahi_threaded_poll_unlock(state_->poll);
    if (!state_->client) {
        SLLogf(1, "DNS-SD: the service is not announced: %s", avahi_strerror(error));
        // Freed and cleared here so that the destructor finds no loop to stop.
        avahi_threaded_poll_free(state_->poll);
        state_->poll = nullptr;
        return;
    }
    avahi_threaded_poll_start(state_->poll);
}

SLDnsSdPublisher::~SLDnsSdPublisher() {
    if (state_->poll) {
        // The thread stops first, so no callback can run while the client and the State are being
        // destroyed.
        avahi_threaded_poll_stop(state_->poll);
        if (state_->client) avahi_client_free(state_->client);  // frees the group too
        avahi_threaded_poll_free(state_->poll);
    }
}

bool SLDnsSdPublisher::Published() const { return state_->published; }
