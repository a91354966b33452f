// qorvel-calibrate: the calibrator's command-line front. The main window's
// controller (ViewController) runs the work modes exactly as the window
// does; its views, notifications and alerts become terminal lines, its
// buttons (Go, Continue, Cancel, the result confirmation) are pressed by this
// program, and the alerts are answered at the terminal or by a scripted
// operator. A simulated bench (instruments, lightbox, clock) stands in for
// the hardware when the displays are simulated.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <system_error>

#include "CliCommon.h"
#include "qvpMainThread.h"
#include "qvpPlist.h"

namespace {

// Memory refused (under a limit of address space, or on a machine short of
// it), or a thread that could not be started for it, in any thread: the run
// ends with its words and status 1, not a signal, where it stood, as a run
// cut there does (each file it replaced is whole, as it was or as written;
// nothing is unwound, so no thread is waited for). Anything else ends the
// run as before.
std::terminate_handler gCliTerminateBefore = nullptr;
[[noreturn]] void CliEndedForMemory() {
    const std::exception_ptr thrown = std::current_exception();
    if (thrown) {
        try {
            std::rethrow_exception(thrown);
        } catch (const std::bad_alloc&) {
            static const char words[] = "qorvel-calibrate: not enough memory to go on: the run stopped where it stood\n";
            (void)!::write(STDERR_FILENO, words, sizeof words - 1);
            ::_exit(kCliFailed);
        } catch (const std::system_error& e) {
            if (e.code() == std::errc::resource_unavailable_try_again || e.code() == std::errc::not_enough_memory) {
                static const char words[] =
                    "qorvel-calibrate: not enough memory to go on (no thread could be started): the run stopped "
                    "where it stood\n";
                (void)!::write(STDERR_FILENO, words, sizeof words - 1);
                ::_exit(kCliFailed);
            }
        } catch (...) {
        }
    }
    if (gCliTerminateBefore) gCliTerminateBefore();
    std::abort();
}

// Set up before any other constructor of the program runs (the engine's
// tables of colour spaces among them, which allocate): memory refused that
// early ends the run with its words too, and every block is had of the one
// arena from the first.
struct CliBeforeEverything {
    CliBeforeEverything() {
        qvpPlistShareOneAllocatorArena();
        gCliTerminateBefore = std::set_terminate(CliEndedForMemory);
    }
};
__attribute__((init_priority(101))) const CliBeforeEverything gCliBeforeEverything;

}  // namespace

int main(int argc, char** argv) {
    CliOptions options;
    std::string error;
    if (!CliParseOptions(argc, argv, options, error)) {
        if (error == "help") {
            std::fputs(kCliUsageText, stdout);
            return kCliSucceeded;
        }
        if (error == "version") {
            std::printf("qorvel-calibrate %s\n", kCliVersion);
            return kCliSucceeded;
        }
        return CliApplication::Usage(error);
    }
    qvpSetMainThread();

    CliInstallSignalHandlers();

    CliOutput out(options.quiet);
    CliOperator::Mode mode = CliOperator::kDefaultButton;
    if (!options.operatorScript.empty()) mode = CliOperator::kScript;
    else if (!options.yes && ::isatty(STDIN_FILENO)) mode = CliOperator::kTerminal;
    CliOperator op(out, mode);
    if (mode == CliOperator::kScript && !op.LoadScript(options.operatorScript, error))
        return CliApplication::Usage(error);

    int status = kCliFailed;
    {
        CliApplication application(options, out, op);
        const bool setUp = application.SetUp(error);
        // A wait for a settings file that another process holds, ended by a
        // signal while the run was being set up: what the set-up's start-over
        // wrote goes back, so nothing was changed.
        std::string waited;
        if (CliStoreWaitCancelled(&waited)) {
            const std::string file =
                !waited.empty()  ? "the settings file " + CliPath(waited)
                : error.empty() ? std::string("a settings file that another process holds")
                                 : "a settings file that another process holds (" + error + ")";
            std::string why;
            const bool putBack = !application.PutBackFailed() && application.PutBackSetUp(why);
            // The slips of the files read so far are said once the run's
            // writes are over, with what it did to each file.
            application.SaySlipNotes();
            if (!putBack) {
                std::fprintf(stderr, "qorvel-calibrate: cancelled while waiting for %s, but %s\n", file.c_str(),
                             why.empty() ? error.c_str()
                                         : ("the files the start-over changed could not be put back as they were: " +
                                            why).c_str());
                return kCliFailed;
            }
            std::fprintf(stderr, "qorvel-calibrate: cancelled while waiting for %s: nothing was changed\n",
                         file.c_str());
            return kCliCancelled;
        }
        if (!setUp) {
            application.SaySlipNotes();
            // A display or a set-up file refused is the user's to name, as
            // an option is: said with where the help is.
            if (application.UsageError()) return CliApplication::Usage(error);
            std::fprintf(stderr, "qorvel-calibrate: %s\n", error.c_str());
            return kCliFailed;
        }
        // The console file is made once the run has a display to work on;
        // a show, which only reads and runs no instrument, makes nothing.
        if (!options.readOnly) CliMoveConsole(out);
        if (options.command == "calibrate") status = application.Calibrate();
        else if (options.command == "check") status = options.system ? application.SystemCheck() : application.Check();
        else if (options.command == "settings") status = application.Settings();
        else status = application.Lightbox();
        application.SaySlipNotes();
    }
    // A script answer that named no button stopped the run (its status was
    // decided with the rest, in Conclude): said on the error stream as every
    // refusal of what the user gave is.
    const std::string refusal = op.ScriptRefusal();
    if (!refusal.empty()) std::fprintf(stderr, "qorvel-calibrate: %s\n", refusal.c_str());
    return status;
}
