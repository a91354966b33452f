// Holds the process to a few bytes of file while in scope, as under a full
// quota: a write past the limit fails with EFBIG (SIGXFSZ ignored) rather
// than ending the process. Leaving the scope restores the limit and the
// signal's handler.
#pragma once

#include <signal.h>
#include <sys/resource.h>

class qvFileSizeLimit {
public:
    explicit qvFileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ignored_ = ::sigaction(SIGXFSZ, &ignore, &previous_) == 0;
        if (::getrlimit(RLIMIT_FSIZE, &old_) != 0) return;
        rlimit tight = old_;
        tight.rlim_cur = bytes;
        held_ = ::setrlimit(RLIMIT_FSIZE, &tight) == 0;
    }
    ~qvFileSizeLimit() {
        if (held_) ::setrlimit(RLIMIT_FSIZE, &old_);
        if (ignored_) ::sigaction(SIGXFSZ, &previous_, nullptr);
    }
    qvFileSizeLimit(const qvFileSizeLimit&) = delete;
    qvFileSizeLimit& operator=(const qvFileSizeLimit&) = delete;

    // Whether the limit and the ignored signal are in force.
    bool Held() const { return held_ && ignored_; }

private:
    rlimit old_{};
    struct sigaction previous_ {};
    bool ignored_ = false, held_ = false;
};
