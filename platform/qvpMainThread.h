// The application's main thread: work that must run there (every change of
// a view) is handed to it from other threads. The main thread is the
// process's first thread unless qvpSetMainThread names another; it runs the
// handed work while it runs its loop (qvpRunMainLoopUntil, qvpDrainMainThread).
// Work handed from the main thread itself runs at once.
#pragma once

#include <functional>

bool qvpIsMainThread();
// The calling thread becomes the main thread.
void qvpSetMainThread();
// Runs the work on the main thread; with wait, returns when it has run.
void qvpPerformOnMainThread(std::function<void()> work, bool wait);
// On the main thread: runs handed work until done() answers true (checked
// after each piece of work and at least every 10 ms) or the timeout (in
// seconds of real time; 0 or less waits without end) has passed; the result
// is done()'s last answer.
bool qvpRunMainLoopUntil(const std::function<bool()>& done, double timeoutSeconds);
// On the main thread: runs the work handed so far; nothing elsewhere.
void qvpDrainMainThread();
