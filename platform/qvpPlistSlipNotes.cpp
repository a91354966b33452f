/*
 * Keeps the slips of form found while parsing files until a caller takes them, for as long as the
 * process runs. Both parse functions gather slips in a local vector and pass them on only after a
 * successful parse. Taking a slip removes it from the waiting list but not from the set of those
 * seen, so a later read does not bring it back. One mutex guards both containers.
 */
#include "qvpPlistSlipNotes.h"

#include <mutex>
#include <set>
#include <tuple>

namespace {

std::mutex gSlipsMutex;
// The slips read and not yet taken, and every slip kept this run (file,
// line, what): a slip is kept once, however often its file is read.
std::vector<qvpFileSlip> gSlipsUnsaid;
std::set<std::tuple<std::string, size_t, std::string>> gSlipsKept;

void qvpKeepFileSlips(const std::string& path, const std::vector<qvpPlistSlip>& slips) {
    if (slips.empty()) return;
    std::lock_guard<std::mutex> guard(gSlipsMutex);
    for (const qvpPlistSlip& slip : slips)
        if (gSlipsKept.emplace(path, slip.line, slip.what).second) gSlipsUnsaid.push_back({path, slip});
}

}  // namespace

bool qvpPlistParseFile(const std::string& path, const uint8_t* bytes, size_t size, qvpPlist& out,
                       std::string* error, qvpPlistRoot root) {
    std::vector<qvpPlistSlip> slips;
    if (!qvpPlistParse(bytes, size, out, error, &slips, root)) return false;
    qvpKeepFileSlips(path, slips);
    return true;
}

bool qvpPlistReadNotedFile(const std::string& path, qvpPlist& out, std::string* error, qvpPlistRoot root) {
    std::vector<qvpPlistSlip> slips;
    if (!qvpPlistReadFile(path, out, error, &slips, root)) return false;
    qvpKeepFileSlips(path, slips);
    return true;
}

std::vector<qvpFileSlip> qvpTakeFileSlips(const std::string& path) {
    std::lock_guard<std::mutex> guard(gSlipsMutex);
    std::vector<qvpFileSlip> taken, left;
    // The path is compared before the entry is moved from, and both vectors keep the order of
    // reading.
    for (qvpFileSlip& kept : gSlipsUnsaid)
        (path.empty() || kept.path == path ? taken : left).push_back(std::move(kept));
    gSlipsUnsaid.swap(left);
    return taken;
}

std::string qvpFileSlipNote(const std::string& file, size_t line, const std::string& what, qvpSlipFileFate fate) {
    return "the file " + file + " has a slip of form on line " + std::to_string(line) + " (" + what +
           "): it is read as the list it holds, and " +
           (fate == qvpSlipFileFate::WrittenBack
                ? "written back in the writer's form: its comments and the slip are gone"
                : "left as it is");
}

void qvpForgetFileSlips() {
    // Declared before the guard, these are destroyed after it, so the old contents are freed once
    // the mutex is released.
    std::vector<qvpFileSlip> unsaid;
    std::set<std::tuple<std::string, size_t, std::string>> kept;
    std::lock_guard<std::mutex> guard(gSlipsMutex);
    gSlipsUnsaid.swap(unsaid);
    gSlipsKept.swap(kept);
}
