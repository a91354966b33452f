// The command line's options and its usage text.
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "CliCommon.h"
#include "SLXSettingsStores.h"
#include "SLXValues.h"

#ifndef QV_CLI_VERSION
// The guard lets a build that already defines QV_CLI_VERSION keep its own value. A definition must
// be a quoted string, since it initialises the const char pointer kCliVersion.
#define QV_CLI_VERSION "unknown"
#endif

// The pieces join into one string, so a line without its closing \n runs into the next. Several
// limits given here are repeated in the messages below: lifespan 1 to 14 in CliSettingValue,
// offsets -30 to 30 in CliCheckCommand, and the instrument names. A change to one of them has to
// be carried to both places.
const char* const kCliUsageText =
    "usage: qorvel-calibrate [options] <command> [arguments]\n"
    "\n"
    "commands:\n"
    "  calibrate                      calibrate the display and install its profile\n"
    "  check                          check the display against its profile\n"
    "  check --system                 the system check (proof chain and portal server)\n"
    "  settings show                  the system settings and the display's own\n"
    "  settings set <key> <value>     keys: luminance-mode (max|fixed), target-luminance (cd/m2,\n"
    "                                 at most six decimals, with luminance-mode fixed),\n"
    "                                 instrument (i1pro|i1pro3|\n"
    "                                 i1display3), lifespan (whole days, 1 to 14); a value\n"
    "                                 already set changes nothing. A change of luminance-mode\n"
    "                                 or instrument starts every display over: each display's\n"
    "                                 settings and record say not calibrated (show: calibrated\n"
    "                                 = no), and each is checked and calibrated as after\n"
    "                                 clear-history. target-luminance is shared as they are:\n"
    "                                 after it no display calibrated at another target reads\n"
    "                                 as calibrated. A calibration holds only under the\n"
    "                                 settings it was made under (luminance-mode, the target\n"
    "                                 with fixed, instrument), however they changed (a deleted\n"
    "                                 or edited SystemSetting.plist reads as what it now says,\n"
    "                                 a missing one as the defaults); show names what moved\n"
    "  settings clear-history         delete the display's calibration history, asking first as\n"
    "                                 an alert is asked: at a terminal the user answers; with\n"
    "                                 --yes, or when the input is no terminal, it is cleared\n"
    "                                 (the default button); --operator answers from the script\n"
    "  settings white-offset <a*> <b*>  the white's offset from the target, applied now and\n"
    "                                 aimed at by the next calibration (-30 to 30, at most six\n"
    "                                 decimals; 0 0 is always taken)\n"
    "  lightbox measure-target|measure|auto-set\n"
    "                                 the target is the display's white; auto-set measures it,\n"
    "                                 then sets the lamp until the paper matches it, for this\n"
    "                                 run only (the level is not stored)\n"
    "\n"
    "options:\n"
    "  --display <id>                 the display (default: the first)\n"
    "  --operator <file>              answers to the alerts, one a line: a button number\n"
    "                                 (1 is the default button), a button's title, or\n"
    "                                 \"cancel\" (answer with the default button, then cancel);\n"
    "                                 a line that answers no button of its alert stops the\n"
    "                                 run, cancelled, with exit status 64 naming the line\n"
    "  --yes                          answer every alert with its default button\n"
    "                                 (the default when the input is no terminal)\n"
    "  --sim-instrument <kind>        attach a simulated i1pro, i1pro3 or i1display3 for this\n"
    "                                 run, placed on the display (waits then run on a simulated\n"
    "                                 clock); the stored instrument setting stays. A calibration\n"
    "                                 with i1pro or i1pro3 of a display measured with a\n"
    "                                 colorimeter is refused until settings clear-history\n"
    "  --noise none|low|medium|high   the simulated instrument's noise (default none; needs\n"
    "                                 --sim-instrument)\n"
    "  --seed <n>                     its noise seed (default 1; needs --sim-instrument)\n"
    "  --sim-lightbox                 attach a simulated lightbox, the instrument on its paper\n"
    "  --quiet                        only the closing report\n"
    "  --version                      the program's version\n"
    "  -h, --help                     this text\n"
    "An option's value may also follow it after \"=\" (--display=2).\n"
    "Errors and refusals go to standard error; lines, questions and the report to standard\n"
    "output.\n"
    "\n"
    "Every command but settings show takes the display's lock (they may change the display,\n"
    "its records or the settings): a second such run of the same display is refused, and\n"
    "settings show, which only reads, never waits. The system settings are shared by all\n"
    "displays: settings set is refused while a run of any display holds them, and a run does\n"
    "not start while they are being changed.\n"
    "SIGINT, SIGTERM, SIGHUP and SIGPIPE (the output's reader gone) cancel a run: the display is put\n"
    "back and the report printed; settings set and white-offset, which wait seconds while a\n"
    "calibrated display is set up for its settings, are cancelled with nothing stored. One cancel\n"
    "ends the run at any question; one that reaches a calibration already recorded and validated\n"
    "comes too late: the calibration stands, and the run says so. A signal in the run's first\n"
    "moments, before it has set up its handling of signals, is no cancel: it ends the run at\n"
    "once, with no output and nothing changed (exit status 128 + the signal's number).\n"
    "A settings file that another process holds (its lock taken, as a run stopped with Ctrl-Z\n"
    "while it writes leaves it) is waited for, and the run says which file; the signals above\n"
    "end the wait as a cancel (3, nothing changed).\n"
    "A damaged settings file (no property list: SystemSetting.plist, MonitorInfo.plist or the\n"
    "display's own settings file) is reported by settings show (1, naming it, the line and what\n"
    "is wrong there), which leaves it as it is: mend it before any other command. Every other\n"
    "command keeps it aside as <file>.damaged (<file>.damaged.1, ... when\n"
    "that is taken: an earlier copy is never replaced), says so in its output and report, and\n"
    "starts over what it held: a fresh SystemSetting.plist (the defaults) or MonitorInfo.plist\n"
    "starts every display over (not calibrated), a fresh settings file its display. Only the\n"
    "displays' settings files are touched; other files of the folder stay as they are. A\n"
    "command refused at its question or cancelled puts the damaged file back as it was.\n"
    "A SystemSetting.plist or MonitorInfo.plist that is missing (or a link to nothing) while a\n"
    "display's files say calibrated is met alike: every display starts over, said so.\n"
    "A SystemSetting.plist that parses but holds a value that is no setting of its key (a hand\n"
    "edit's 120 cd, 120,5, fixed, a number out of range) is not damaged: it is its owner's.\n"
    "Every command stops before it changes anything (1, every file as it was), naming the\n"
    "file, the key, the value and the mend; settings show shows the other settings and the\n"
    "display too. settings set <key> <value> of that key mends it, keeping every other key as\n"
    "the file holds it; a key no command sets (lightSource, colorTarget, systemCheckSource) is\n"
    "mended by removing it from the file (it then reads as its default) or editing it.\n"
    "A settings change refused or cancelled at its alert puts back only what its own run\n"
    "wrote; what other displays' runs wrote meanwhile stays. A cancelled calibrate or check\n"
    "puts back its display's files alike. A put-back restores the system settings first;\n"
    "once begun it is not cancelled by a signal (it says which file it waits for and gives up\n"
    "after 30 s), and one that fails exits 1 naming what it could not restore.\n"
    "A display reads as calibrated only where its settings file and its record both say so,\n"
    "whatever point a run was cut at. For every command the exit status comes from what\n"
    "every write of the run did: 0 only where each file holds what the run meant (a failed\n"
    "write that a later one made good is noted, \"Note: a write of <file> failed ...\"), else\n"
    "1 naming the file.\n"
    "\n"
    "exit status:\n"
    "  0   succeeded\n"
    "  1   failed (nothing stored that the report does not name)\n"
    "  2   validation failed or could not run (the calibration is kept) or check failed\n"
    "  3   cancelled (the display and its records as they were)\n"
    "  4   calibrated, validation cancelled (the new profile is installed and recorded)\n"
    "  64  usage (a command, option, value, display set-up file or operator answer refused)\n"
    "  128+n  ended by signal n before the run had set up its handling of signals (130:\n"
    "         SIGINT, 143: SIGTERM, 129: SIGHUP): no output, nothing changed\n"
    "\n"
    "environment:\n"
    "  QORVEL_DISPLAYS      the display set-up file: the simulated displays, their panels and\n"
    "                       profiles (without it, the system's displays)\n"
    "  QORVEL_SYSTEM_ROOT   the folder that stands for \"/\" for the system-wide folders\n"
    "                       (\"/Library\", \"/Applications\"; default /)\n"
    "  QORVEL_SYSLOG_FILE   a file that takes the system-log lines (default: the system log)\n"
    "  QORVEL_RESOURCES     the application's charts and images (default: the build's)\n"
    "  HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME, XDG_CACHE_HOME  the user's folders\n"
    "                       below\n"
    "\n"
    "files:\n"
    "  $XDG_CONFIG_HOME/Solvane Zuvevur  the settings (SystemSetting.plist), the displays'\n"
    "                       records (MonitorInfo.plist), each display's settings and lock, the\n"
    "                       system settings' lock (SystemSettingInUse.lock), and\n"
    "                       measurement files of the calibrations\n"
    "  $XDG_DATA_HOME/icc   the installed display profiles\n"
    "  $XDG_STATE_HOME      working measurement files; Tarvo/Console.log, the instruments' own\n"
    "                       lines\n"
    "  $XDG_STATE_HOME/Solvane Zuvevur/LogFiles  the work logs: one per calibration and per system\n"
    "                       check; a monitor check's lines go to the shared \"SystemLog \" (the\n"
    "                       report names the file that took the run's lines)\n"
    "  $XDG_STATE_HOME/Qorvel/Displays/<maker>_<name>_<serial>.plist  a simulated panel's state\n"
    "                       (brightness, gains, video table, age), kept by the panel's identity\n"
    "                       wherever its set-up file lies, unless its entry names a StateFile;\n"
    "                       never beside the shipped set-up files\n"
    "  $XDG_CACHE_HOME/qorvel/icc  profiles made from the displays' EDIDs\n"
    "  The display set-up file (QORVEL_DISPLAYS) names its files relative to its own folder.\n"
    "(unset, XDG_CONFIG_HOME is ~/.config, XDG_DATA_HOME ~/.local/share, XDG_STATE_HOME\n"
    "~/.local/state, XDG_CACHE_HOME ~/.cache)\n";

// Set apart from the macro so that the fallback or the build's value is fixed in this one
// translation unit.
const char* const kCliVersion = QV_CLI_VERSION;

// True when the text as a whole is one finite number. Blanks before the number are skipped by the
// stream, but a blank or a letter after it is refused, and so is an empty text. The value means
// something only after a true result. CliOperator::Choice reads button numbers through it too, so
// a looser rule here would also change what counts as an operator's answer.
bool CliParseNumber(const std::string& text, double& value) {
    std::istringstream in(text);
    // A stream starts with the program's global locale, under which a comma could be the decimal
    // sign or a digit separator. The classic locale keeps the dot as the decimal point whatever
    // the user's language.
    in.imbue(std::locale::classic());
    in >> value;
    // Reaching the end of the text is what proves nothing was left over: "120.5" is read to its
    // end, while "120,5" gives 120 and stops at the comma, so eof is not set and the text is
    // refused.
    return !in.fail() && in.eof() && std::isfinite(value);
}

// The reverse of CliInstrumentName, found by asking it for 0, 1, 2 and so on until it returns
// null. The numbers must therefore run from 0 without a gap, or the names after the gap would not
// be found. The match is exact, capitals included, and -1 means no such name.
int CliInstrumentNumber(const std::string& name) {
    for (int number = 0; CliInstrumentName(number); ++number)
        if (name == CliInstrumentName(number)) return number;
    return -1;
}

// The position in the table is the instrument's number, and the lightbox command looks up the
// stored measurementDeviceIndex here, so reordering the names would give stored settings another
// instrument. A new name goes at the end, with the bound of 3 raised to match. Null for a number
// outside the table, which callers test for.
const char* CliInstrumentName(int number) {
    static const char* const kNames[] = {"i1pro", "i1pro3", "i1display3"};
    return number >= 0 && number < 3 ? kNames[number] : nullptr;
}

// True for i1pro (0) and i1pro3 (1). The numbers are positions in CliInstrumentName's table and
// have to follow it. With i1display3 (2) or -1, the result of an unknown name, it is false.
bool CliSpectralInstrument(int number) { return number == 0 || number == 1; }

// Turns the word typed on the command line into the key used in the system settings file, or null
// for a word that is no such setting. The results are string literals, so a caller may keep the
// pointer.
const char* CliSystemSettingKey(const std::string& key) {
    return key == "luminance-mode"     ? "LuminosityMode"
           : key == "target-luminance" ? "TargetY"
           : key == "instrument"       ? "measurementDevice"
           : key == "lifespan"         ? "lifeSpan"
                                       : nullptr;
}

// Empty in two cases that the caller cannot tell apart: the key is no system setting, or the
// settings rule refuses the value. The typed text is wrapped as a property-list string so that
// SLXSystemSettingNumber judges it.
std::optional<double> CliSettingNumber(const std::string& key, const std::string& value) {
    const char* systemKey = CliSystemSettingKey(key);
    const qvpPlist text = qvpPlist::String(value);
    return systemKey ? SLXSystemSettingNumber(systemKey, &text) : std::nullopt;
}

// Each accepted value returns true from inside its branch, and what is left falls through to the
// one false at the end with error filled in. On success error is not touched. CliCheckCommand
// depends on both: it ignores the result and looks at error alone.
bool CliSettingValue(const std::string& key, const std::string& value, std::string& error) {
    // A number is taken as the settings files' readers take it, by the one
    // rule of what a setting is: a value set here reads back as set.
    const auto setting = [&key, &value] { return CliSettingNumber(key, value); };
    // The mode is compared as a word and does not go through the number rule, so "Max" or "1" is
    // refused.
    if (key == "luminance-mode") {
        if (value == "max" || value == "fixed") return true;
        error = "luminance-mode is max or fixed";
    } else if (key == "target-luminance") {
        // Set only with the fixed luminance mode, whose target is more than 0.
        // The file keeps it with six decimals: a target that would read back
        // as another number ("0.0000001" as 0, "120.0000004" as 120) is
        // refused, never changed without a word.
        if (const std::optional<double> number = setting(); number && *number > 0) {
            // The value is written as it would be kept and then read again by the same rule. 120.5
            // comes back as 120.5 and is accepted.
            const std::string kept = SLXSixDecimals(*number);
            const qvpPlist keptText = qvpPlist::String(kept);
            // Compares two optionals: number is known to hold a value here, so a kept text that
            // the rule refuses comes back empty, counts as different and ends in the message
            // below.
            if (SLXSystemSettingNumber("TargetY", &keptText) == number) return true;
            error = "target-luminance is kept with six decimals, where " + value + " would be " + kept +
                    ": give it with at most six decimals";
        } else {
            // Reached when the rule refuses the text and also when it gives 0, which the test
            // above turns away. The upper limit is not tested in this function; the message
            // repeats what the shared rule enforces, so the two must agree.
            error = "target-luminance takes cd/m2, more than 0 and at most 10000";
        }
    } else if (key == "instrument") {
        // The value is a name, so the instrument table decides and not the number rule. A name
        // added to the table is accepted here at once, but the message has to be extended by hand.
        if (CliInstrumentNumber(value) >= 0) return true;
        error = "instrument is i1pro, i1pro3 or i1display3";
    } else if (key == "lifespan") {
        // Asks whether a number came back, not whether it is nonzero. The range is the shared
        // rule's.
        if (setting()) return true;
        error = "lifespan takes whole days from 1 to 14";
    } else {
        // An empty key ends here as well.
        error = "unknown setting \"" + key + "\"";
    }
    return false;
}

namespace {

// The command and its arguments, checked before anything is set up or
// written; what the command does with the files is decided here, once.
bool CliCheckCommand(CliOptions& o, std::string& error) {
    // Aliases into o, not copies. The verdict is whether error is still empty after the checks, so
    // error has to be empty on entry: text left in it would refuse a good command.
    const std::vector<std::string>& a = o.arguments;
    const std::string& c = o.command;
    if (c == "calibrate" || c == "check") {
        if (!a.empty()) error = c + " takes no arguments";
    } else if (c == "settings") {
        // The order of this chain matters. The empty test comes before the first look at a[0], and
        // the size test for "set" comes before a[1] and a[2] are read, so no branch reads past the
        // arguments given.
        if (a.empty()) error = "settings needs show, set, clear-history or white-offset";
        else if (a[0] == "show" && a.size() != 1) error = "settings show takes no arguments";
        else if (a[0] == "clear-history" && a.size() != 1) error = "clear-history takes no arguments";
        else if (a[0] == "set" && a.size() != 3) error = "settings set takes a key and a value";
        else if (a[0] == "set") CliSettingValue(a[1], a[2], error);
        else if (a[0] == "white-offset") {
            // The offsets are taken as the display's settings file's readers
            // take them, by the file's rule: an offset set reads back as set.
            if (a.size() != 3) error = "white-offset takes a* and b*";
            else if (!SLXDisplaySettingNumber("DeltaTargetAstar", qvpPlist::String(a[1])) ||
                     !SLXDisplaySettingNumber("DeltaTargetBstar", qvpPlist::String(a[2])))
                error = "white-offset takes two numbers from -30 to 30";
            // The file keeps them with six decimals, as it keeps the target:
            // an offset that would read back as another number is refused.
            for (size_t i = 1; i < a.size() && error.empty(); ++i) {
                // Index 0 is the word white-offset itself, so 1 is a* and 2 is b*.
                const char* key = i == 1 ? "DeltaTargetAstar" : "DeltaTargetBstar";
                const std::optional<double> number = SLXDisplaySettingNumber(key, qvpPlist::String(a[i]));
                // The dereference needs no test of its own: the loop runs only while error is
                // empty, which means that both texts passed the same rule just above. Loosening
                // that check or the loop's condition would leave an empty optional to be read
                // here.
                const std::string kept = SLXSixDecimals(*number);
                if (SLXDisplaySettingNumber(key, qvpPlist::String(kept)) != number)
                    error = "white-offset is kept with six decimals, where " + a[i] + " would be " + kept +
                            ": give it with at most six decimals";
            }
        } else if (a[0] != "show" && a[0] != "clear-history") {
            // A well-formed show or clear-history matches no earlier branch and arrives at this
            // last test, which is why both are named in its condition. Without them "settings
            // show" would be called unknown.
            error = "unknown settings command \"" + a[0] + "\"";
        }
    } else if (c == "lightbox") {
        // The count is tested first so that a[0] exists. CliApplication::Lightbox and LightboxTask
        // later read arguments[0] without a test of their own and count on its being one of these
        // three words.
        if (a.size() != 1 || (a[0] != "measure-target" && a[0] != "measure" && a[0] != "auto-set"))
            error = "lightbox takes measure-target, measure or auto-set";
    } else {
        error = "unknown command \"" + c + "\"";
    }
    // The flags below are set for an accepted command alone; after a refusal they stay as they
    // were.
    if (!error.empty()) return false;
    // With this flag SettingsFolder, StorePath and PrefsPath only name paths and do not make the
    // folder, so it must not be set for a command that writes. Reading a[0] is sound because
    // settings without arguments was refused above, and && skips it for other commands.
    o.readOnly = c == "settings" && a[0] == "show";
    // Set for the check command with or without --system.
    o.judged = c == "check";
    // False for clear-history and white-offset, which work on one display's own records and
    // settings.
    o.systemSettingsOnly = c == "settings" && (a[0] == "show" || a[0] == "set");
    return true;
}

}  // namespace

// Reads the words once from left to right: options fill their fields, the first plain word becomes
// the command and later ones its arguments. Rules that join two options wait until the loop has
// ended, and CliCheckCommand then judges the command. On false, o may be partly filled and error
// says why, except that the bare words "help" and "version" are requests that the caller has to
// recognise. Error must be empty on entry.
bool CliParseOptions(int argc, char** argv, CliOptions& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // This copy may lose its "=value" part below, while word keeps what was typed for the
        // unknown-option message.
        std::string a = word;
        // --option=value: the value given in the same word.
        std::string inlineValue;
        // Kept apart from the text because "--operator=" gives an empty value, which is not the
        // same as giving none.
        bool hasInline = false;
        const size_t equals = a.find('=');
        // Only words that start with two dashes are split, so an equals sign in a plain argument
        // stays. The split is at the first one: --operator=a=b names the file "a=b".
        if (a.rfind("--", 0) == 0 && equals != std::string::npos) {
            inlineValue = a.substr(equals + 1);
            a.erase(equals);
            hasInline = true;
        }
        // Set by next and compared with hasInline at the foot of the loop, so that a value given
        // to an option that takes none does not pass unnoticed.
        bool valueTaken = false;
        // Fetches the current option's value, from the same word if it came with "=", else from
        // the following word. It captures i by reference and moves it on, or the loop would read
        // the value again as a command or argument. The following word is taken whatever it looks
        // like: in "--display --yes" the value is "--yes", which then fails as a number.
        auto next = [&](std::string& out) {
            valueTaken = true;
            if (hasInline) {
                out = inlineValue;
                return true;
            }
            // Without this test the last option on the line would take the null pointer that ends
            // argv as its value.
            if (i + 1 >= argc) {
                error = a + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--display") {
            double d = 0;
            // The range is tested before the cast below, because converting a double that does not
            // fit the integer type is undefined. 2 passes, while 0 and 2.5 are refused.
            if (!next(v) || !CliParseNumber(v, d) || d < 1 || d > 4294967295.0 || d != std::floor(d)) {
                // A missing value has already left its own message through next, and that more
                // exact one is kept.
                if (error.empty()) error = "--display takes a display number";
                return false;
            }
            o.display = static_cast<qvpDisplayID>(d);
            o.haveDisplay = true;
        } else if (a == "--operator") {
            if (!next(o.operatorScript)) return false;
            // An empty name is no file of answers, not "no script".
            if (o.operatorScript.empty()) {
                error = "--operator takes the name of a file of answers";
                return false;
            }
        } else if (a == "--yes") {
            o.yes = true;
        } else if (a == "--sim-instrument") {
            if (!next(o.simInstrument)) return false;
            // Checked while parsing, so an accepted name is known to have a number in the
            // instrument table.
            if (CliInstrumentNumber(o.simInstrument) < 0) {
                error = "unknown instrument \"" + o.simInstrument + "\"";
                return false;
            }
        } else if (a == "--noise") {
            if (!next(v)) return false;
            // Records that the option was given, whatever its value, so "--noise none" without
            // --sim-instrument is refused like the other levels.
            o.haveNoise = true;
            if (v == "none") o.noise = qvpInstrumentNoise::None;
            else if (v == "low") o.noise = qvpInstrumentNoise::Low;
            else if (v == "medium") o.noise = qvpInstrumentNoise::Medium;
            else if (v == "high") o.noise = qvpInstrumentNoise::High;
            else {
                error = "unknown noise \"" + v + "\"";
                return false;
            }
        } else if (a == "--seed") {
            double s = 0;
            // A double holds every whole number up to 2^53, about 9.007e15, exactly, so a seed
            // within this bound reaches the cast unrounded. 0 is a valid seed, and "1e3" is read
            // as 1000.
            if (!next(v) || !CliParseNumber(v, s) || s < 0 || s != std::floor(s) || s > 9.0e15) {
                if (error.empty()) error = "--seed takes a whole number";
                return false;
            }
            o.seed = static_cast<uint64_t>(s);
            o.haveSeed = true;
        } else if (a == "--sim-lightbox") {
            o.simLightbox = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--system" && o.command == "check") {
            // Counts only once check has been read: "check --system" is accepted, while "--system
            // check" and "calibrate --system" end as unknown options.
            o.system = true;
        } else if (a == "-h" || a == "--help") {
            // Ends the parsing at once, so words after it are not looked at, but a mistake earlier
            // on the line is reported instead.
            error = "help";
            return false;
        } else if (a == "--version") {
            error = "version";
            return false;
        } else if (a.rfind("--", 0) == 0) {
            // Words with a single dash do not match here and go on as plain words, which lets
            // "settings white-offset -5 0" pass its negative number. A bare "--" is refused; it
            // does not mark the end of the options.
            error = "unknown option " + word;
            return false;
        } else if (o.command.empty()) {
            o.command = a;
        } else {
            o.arguments.push_back(a);
        }
        // For example, --quiet=1 stops here: the option matched, but its branch did not call next.
        // The field it set no longer matters, since the parse fails.
        if (hasInline && !valueTaken) {
            error = a + " takes no value";
            return false;
        }
    }
    if (o.command.empty()) {
        error = "no command";
        return false;
    }
    // Tested after the loop so that the order is free: "--seed 3 --sim-instrument i1pro" is as
    // good as the reverse. When both are given without an instrument, the message names --noise.
    if ((o.haveNoise || o.haveSeed) && o.simInstrument.empty()) {
        error = std::string(o.haveNoise ? "--noise" : "--seed") + " needs --sim-instrument (it sets the simulated instrument)";
        return false;
    }
    return CliCheckCommand(o, error);
}

// The reason alone, and where the whole text is: the reason stays on the
// screen, not scrolled away by a hundred lines of help.
int CliApplication::Usage(const std::string& why) {
    // The reason is passed as an argument and not as the format, since it can quote the user's own
    // words, and a percent sign in them would otherwise be read as a conversion.
    std::fprintf(stderr, "qorvel-calibrate: %s\nRun \"qorvel-calibrate --help\" for the commands and options.\n",
                 why.c_str());
    return kCliUsage;
}
