// qorvel-calibrate: the calibrator's command-line front. The main window's
// controller (ViewController) runs the work modes exactly as the window
// does; its views, notifications and alerts become terminal lines, its
// buttons (Go, Continue, Cancel, the result confirmation) are pressed by this
// program, and the alerts are answered at the terminal or by a scripted
// operator. A simulated bench (instruments, lightbox, clock) stands in for
// the hardware when the displays are simulated.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "CliCommon.h"
#include "qvpMainThread.h"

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
    bool putBackFailed = false;
    {
        CliApplication application(options, out, op);
        const bool setUp = application.SetUp(error);
        // A wait for a settings file that another process holds, ended by a
        // signal while the run was being set up: nothing was written.
        const std::string waited = CliStoreWaitCancelled();
        if (!waited.empty()) {
            std::fprintf(stderr, "qorvel-calibrate: cancelled while waiting for the settings file %s: nothing was "
                                 "changed\n",
                         CliPath(waited).c_str());
            return kCliCancelled;
        }
        if (!setUp) {
            std::fprintf(stderr, "qorvel-calibrate: %s\n", error.c_str());
            return application.UsageError() ? kCliUsage : kCliFailed;
        }
        // The console file is made once the run has a display to work on.
        CliMoveConsole(out);
        if (options.command == "calibrate") status = application.Calibrate();
        else if (options.command == "check") status = options.system ? application.SystemCheck() : application.Check();
        else if (options.command == "settings") status = application.Settings();
        else status = application.Lightbox();
        putBackFailed = application.PutBackFailed();
    }
    // A script answer that named no button stopped the run: said on the
    // error stream as every refusal of what the user gave is.
    const std::string refusal = op.ScriptRefusal();
    if (!refusal.empty()) {
        std::fprintf(stderr, "qorvel-calibrate: %s\n", refusal.c_str());
        // A put-back that failed leaves files that are not as they were:
        // that is no usage error.
        if (status == kCliCancelled || (status == kCliFailed && !putBackFailed)) status = kCliUsage;
    }
    return status;
}
