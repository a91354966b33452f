// A run's status, decided in one place from what the command found and what
// each of its writes did, and the one put-back of every cancel and refusal.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CliCommon.h"
#include "SLXSettingsStores.h"
#include "qvpPaths.h"
#include "qvpPlist.h"

std::vector<std::pair<std::string, std::string>> CliApplication::WritesNotMade() const {
    // The last write of each file decides: a failed write that a later one
    // of the same file made good holds what the run meant.
    std::map<std::string, std::pair<size_t, std::string>> last;  // file: its order and why it failed (empty: made)
    size_t order = 0;
    for (const qvpWriteNote& note : qvpWriteNotesSince(writesFrom_)) {
        const std::string file = std::filesystem::path(note.path).lexically_normal().string();
        last[file] = {order++, note.written ? std::string() : note.why};
    }
    std::vector<std::pair<size_t, std::pair<std::string, std::string>>> failed;
    for (const auto& [file, at] : last)
        if (!at.second.empty()) failed.push_back({at.first, {file, at.second}});
    std::sort(failed.begin(), failed.end());
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& f : failed) files.push_back(f.second);
    return files;
}

std::string CliApplication::FirstFailedWrite() const {
    for (const qvpWriteNote& note : qvpWriteNotesSince(writesFrom_))
        if (!note.written) return CliPath(note.path) + " could not be written (" + note.why + ")";
    return "";
}

std::string CliApplication::RefusedForMemory() const {
    for (const qvpWriteNote& note : qvpWriteNotesSince(writesFrom_))
        if (!note.written && qvpPlistNoMemory(note.why))
            return CliPath(note.path) + " could not be written (" + note.why + ")";
    return "";
}

std::set<std::string> CliApplication::SettingsLocks() {
    std::set<std::string> locks;
    // Looked at, not made: a run refused at its start makes nothing.
    const std::string folder = SLXSettingsFolderPath();
    std::error_code fault;
    if (folder.empty()) return locks;
    for (std::filesystem::directory_iterator entry(folder, fault), end; !fault && entry != end;
         entry.increment(fault)) {
        const std::string name = entry->path().filename().string();
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0) locks.insert(entry->path().string());
    }
    return locks;
}

std::vector<std::string> CliApplication::LocksMadeLines() const {
    // A lock is no setting: it stays, as every settings file's does.
    std::vector<std::string> lines;
    for (const std::string& lock : SettingsLocks())
        if (!locksBefore_.count(lock))
            lines.push_back("Kept: the lock file " + CliPath(lock) +
                            ", made while the run went on; the lock files beside the settings files stay");
    return lines;
}

bool CliApplication::PutBackRun(const CliSettingsFiles* stored, std::string& error, bool& restored, bool startOver) {
    keepNoState_ = true;  // the panel stays as its file has it
    putBackDone_ = true;
    restored = false;
    // A save refused for the memory it lacked is a refusal: the damaged
    // stores the run started over go back too, as at a cancel.
    if (!RefusedForMemory().empty()) startOver = true;
    bool ok = true;
    {
        // Once begun, not cancelled by the signal that began it.
        CliPutBackScope scope;
        // Of the files that others may write too, only those this run wrote.
        std::set<std::string> written;
        std::vector<std::string> made;  // the files the run changed, in the order of their first write
        for (const qvpWriteNote& note : qvpWriteNotesSince(writesFrom_)) {
            const std::string file = std::filesystem::path(note.path).lexically_normal().string();
            written.insert(file);
            if (note.written && std::find(made.begin(), made.end(), file) == made.end()) made.push_back(file);
        }
        bool own = false, damaged = false;
        // What every put-back of the run answers for (a refused change puts
        // back its files, then the stores it started over).
        std::set<std::string>& covered = putBackCovered_;
        ok = (!stored || stored->PutBack(error, &own, &written, &covered)) &&
             (!startOver || PutBackStartOver(error, &damaged, &covered));
        restored = own || damaged;
        // What the put-back does not answer for stays as the run left it.
        // A simulated panel's kept state is the display itself, which the
        // cancel puts back as a monitor is (its settings and video table),
        // and the cache holds files made again alike each time (a profile
        // from an EDID): neither is a file of the run's.
        std::string panelState;
        if (auto backend = qvpDisplays())
            if (auto panel = backend->Panel(display_); panel && !panel->Config().stateFile.empty())
                panelState = std::filesystem::path(panel->Config().stateFile).lexically_normal().string();
        const std::string cache = qvpUserFolderPath(qvpUserFolder::Cache);
        const std::string cached = cache.empty() ? "" : std::filesystem::path(cache).lexically_normal().string() + "/";
        notPutBack_.clear();
        putBackFiles_.clear();
        for (const std::string& file : made)
            if (covered.count(file)) putBackFiles_.push_back(file);
            else if (file != panelState && (cached.empty() || file.rfind(cached, 0) != 0))
                notPutBack_.push_back(file);
    }
    if (!ok) putBackFailed_ = true;
    return ok;
}

std::vector<std::string> CliApplication::PutBackLines(const std::string& what, bool restored, bool naming) const {
    std::vector<std::string> lines;
    // The notes of calibrations found stay: they say what was so before the
    // run.
    const std::string notes = noted_.empty() ? "" : " (the notes it wrote, \"Noted:\", stay)";
    // A file the run changed that no put-back answers for is named:
    // "nothing changed" is said only where nothing was.
    const std::string but = notPutBack_.empty() ? "" : ", but for those it does not put back, named below";
    std::string files;
    for (const std::string& file : putBackFiles_) files += (files.empty() ? "" : ", ") + CliPath(file);
    if (!naming || files.empty()) files.clear();
    else files = " (" + files + ")";
    lines.push_back(restored ? "Put back: the files the " + what + " wrote are as they were before it" + files + but +
                                   notes
                    : !notPutBack_.empty()
                        ? "Nothing to put back: the " + what + " had changed no file it puts back" + notes
                    : noted_.empty() ? "Nothing to put back: the " + what + " had changed no file"
                                     : "Nothing to put back: the " + what +
                                           " had changed no file but the notes it wrote (\"Noted:\"), which stay");
    for (const std::string& file : notPutBack_)
        lines.push_back("Not put back: " + CliPath(file) + " holds what the " + what + " wrote");
    for (const std::string& line : LocksMadeLines()) lines.push_back(line);
    return lines;
}

bool CliApplication::PutBackSetUp(std::string& error) {
    if (!beforeStartOver_) return true;
    bool restored = false;
    return PutBackRun(nullptr, error, restored);
}

int CliApplication::Conclude(int status, const CliSettingsFiles* stored, const std::string& what) {
    // An operator script's answer that named no button stopped the run: it
    // ends as a cancel does, every file put back, with 64, whatever the
    // command made of the stop (a cancel, or a failure on the way), unless
    // the command's own put-back failed (1: files are not as they were).
    if (!operator_.ScriptRefusal().empty() && (status == kCliCancelled || (status == kCliFailed && !putBackFailed_)))
        status = kCliUsage;
    // A cancel, or the script's stop: every file the run wrote goes back as
    // it was, where the command has not already put it back (a command whose
    // own put-back failed answers 1).
    if ((status == kCliCancelled || status == kCliUsage) && putBackDone_) return status;
    if (status == kCliCancelled || status == kCliUsage) {
        std::string error;
        bool restored = false;
        if (!PutBackRun(stored, error, restored)) {
            out_.Error("Error: the " + what + " was " +
                       (status == kCliUsage ? "stopped by the operator script" : "cancelled") +
                       ", but its files could not be put back as they were: " + error);
            status = kCliFailed;
        } else {
            for (const std::string& line : PutBackLines(what, restored, false)) out_.Line(line);
            return status;
        }
    }
    // A save refused for the memory it lacked, which no later write of its
    // file made good or which failed the run, is a refusal, as a cancel is:
    // every file the run wrote goes back through the one put-back (its
    // working files too), and the run fails naming the save and what was
    // put back. A put-back of its own (a refused change's) has said so.
    const std::string refused = RefusedForMemory();
    if (!refused.empty() && !putBackDone_) {
        const auto notMade = WritesNotMade();
        if (status == kCliFailed || !notMade.empty()) {
            const std::string text =
                notMade.empty() ? refused
                                : CliPath(notMade.front().first) + " could not be written (" + notMade.front().second +
                                      ")" +
                                      (notMade.size() > 1 ? CliFormat(", and %zu more files", notMade.size() - 1) : "");
            if (writeNotMade_.empty()) writeNotMade_ = text;
            std::string error;
            bool restored = false;
            if (!PutBackRun(stored, error, restored))
                out_.Error("Error: the " + what + " failed: " + text +
                           "; its files could not be put back as they were: " + error);
            else {
                out_.Error("Error: the " + what + " failed: " + text + "; it was refused, and its files are put back");
                for (const std::string& line : PutBackLines(what, restored, true)) out_.Report(line);
            }
            ListFilesLeft(kCliFailed);
            return kCliFailed;
        }
    }
    // What the run changed of its display is kept before its status is
    // decided (a run that ends in its validation changes the panel last): a
    // display state that cannot be kept fails the run, which says so.
    if (!keepNoState_ && status != kCliFailed) {
        std::string why;
        if (!KeepDisplay(why)) {
            stateNotKept_ = why;
            out_.Error("Error: the " + what + " failed: " + why);
            status = kCliFailed;
        }
        keepNoState_ = true;  // kept: not tried again as the run ends
    }
    // Every other status stands only where the run's writes were made.
    const auto notMade = WritesNotMade();
    // A failed write that a later one made good is said where the status
    // stands on it; a change put back has its own words.
    if (notMade.empty() && status != kCliFailed && !putBackDone_) {
        std::set<std::string> said;
        for (const qvpWriteNote& note : qvpWriteNotesSince(writesFrom_)) {
            const std::string file = std::filesystem::path(note.path).lexically_normal().string();
            if (!note.written && said.insert(file).second)
                out_.Line("Note: a write of " + CliPath(file) + " failed (" + note.why +
                          "); a later write of the run stored it, so the file holds what the run meant");
        }
    }
    if (!notMade.empty()) {
        const std::string text = CliPath(notMade.front().first) + " could not be written (" + notMade.front().second +
                                 ")" + (notMade.size() > 1 ? CliFormat(", and %zu more files", notMade.size() - 1) : "");
        if (writeNotMade_.empty()) writeNotMade_ = text;
        if (status != kCliFailed)
            out_.Error("Error: the " + what + " failed: " + text + "; the file does not hold what the run meant");
        status = kCliFailed;
    }
    ListFilesLeft(status);
    return status;
}

void CliApplication::ListFilesLeft(int status) {
    // A calibration that failed names every file it left changed.
    if (status == kCliFailed && options_.command == "calibrate") {
        const std::map<std::string, CliFileDigest> after = StoredFiles();
        filesLeft_.emplace();
        for (const auto& [path, digest] : after) {
            const auto was = storedBefore_.find(path);
            if (was == storedBefore_.end()) filesLeft_->push_back(CliPath(path) + " (made)");
            else if (was->second != digest) filesLeft_->push_back(CliPath(path));
        }
        for (const auto& [path, digest] : storedBefore_)
            if (!after.count(path)) filesLeft_->push_back(CliPath(path) + " (removed)");
    }
}
