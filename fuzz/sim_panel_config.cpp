// The simulated displays' inputs: a setup file (qvpLoadSimulatedDisplays),
// the "Panel" configurations in it (or the input itself as one) and a panel's
// kept state file. Every accepted configuration's EDID must decode to its
// maker, name, serial, product code and serial number; a panel's state must
// save and load to the same settings and tables. Paths named in a setup file
// are pinned to the run's scratch folder before it is loaded, and a panel
// that names no state file is given one there (its default lies in the
// user's state folder).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "SLXMonitorIdentity.h"
#include "qvFuzzScratch.h"
#include "qvpClock.h"
#include "qvpDisplay.h"
#include "qvpPlist.h"
#include "qvpSimPanel.h"

namespace {

struct SimPanelFuzzFolder {
    qvFuzzScratch scratch{"qv_sim_panel_fuzz"};
    std::string path = scratch.path;
    // The profile every display entry that names one is given.
    SimPanelFuzzFolder() { scratch.Write("f_profile", reinterpret_cast<const uint8_t*>("icc"), 3); }
    void Clear() const {
        for (const char* name : {"setup.plist", "state.plist", "f_state", "f_edid"})
            std::remove((path + "/" + name).c_str());
    }
};

const SimPanelFuzzFolder& Folder() {
    static SimPanelFuzzFolder folder;
    return folder;
}

void CheckEDID(const qvpSimPanelConfig& config) {
    const std::vector<uint8_t> edid = qvpSimPanelEDID(config);
    char vendor[4], model[14], serial[14];
    uint16_t productCode = 0;
    uint64_t serialNumber = 0;
    if (decypher_EDID_info(edid.data(), edid.size(), vendor, model, serial, productCode, serialNumber) != 0 ||
        config.maker != vendor || config.name != model || config.serial != serial ||
        config.productCode != productCode || config.serialNumber != serialNumber)
        std::abort();
}

// The panel's state saved and loaded again gives the same panel.
void CheckState(const qvpSimPanelConfig& config) {
    auto clock = std::make_shared<qvpManualClock>(0.0);
    qvpSimPanel first(config, clock);
    if (!first.SaveState()) return;  // the scratch folder refused the file
    qvpSimPanel again(config, clock);
    std::vector<float> v1[3], v2[3];
    std::vector<double> l1[3], l2[3];
    first.GetVideoTable(v1[0], v1[1], v1[2]);
    again.GetVideoTable(v2[0], v2[1], v2[2]);
    first.GetMonitorLUT(l1[0], l1[1], l1[2]);
    again.GetMonitorLUT(l2[0], l2[1], l2[2]);
    bool same = first.Brightness() == again.Brightness() && first.Contrast() == again.Contrast();
    for (int ch = 0; ch < 3; ++ch)
        same = same && v1[ch] == v2[ch] && l1[ch] == l2[ch] && first.Gain(ch) == again.Gain(ch) &&
               first.SignalGain(ch) == again.SignalGain(ch) && first.BlackLevel(ch) == again.BlackLevel(ch);
    if (!same) std::abort();
}

// A path of the setup file, pinned to the scratch folder.
void Pin(qvpPlist& dict, const char* key, const char* name) {
    if (const qvpPlist* value = dict.Find(key); value && value->IsString()) dict.Set(key, qvpPlist::String(name));
}

void SetupFile(qvpPlist root) {
    if (!root.IsDictionary()) return;
    if (auto displays = root.GetDictionary().find("Displays");
        displays != root.GetDictionary().end() && displays->second.IsArray()) {
        for (qvpPlist& entry : displays->second.GetArray()) {
            if (!entry.IsDictionary()) continue;
            Pin(entry, "EDIDFile", "f_edid");
            Pin(entry, "Profile", "f_profile");
            if (auto panel = entry.GetDictionary().find("Panel");
                panel != entry.GetDictionary().end() && panel->second.IsDictionary()) {
                if (!panel->second.Find("StateFile")) panel->second.Set("StateFile", qvpPlist::String("f_state"));
                Pin(panel->second, "StateFile", "f_state");
            }
        }
    }
    const std::string path = Folder().path + "/setup.plist";
    const std::string xml = qvpPlistToXML(root);
    Folder().scratch.Write(path, reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
    std::shared_ptr<qvpDisplayBackend> backend = qvpLoadSimulatedDisplays(path);
    if (!backend) return;
    std::vector<qvpDisplayID> ids;
    backend->ActiveDisplays(16, ids);
    for (qvpDisplayID id : ids) {
        qvpDisplayBounds bounds;
        qvpPlist info, mode;
        backend->Bounds(id, bounds);
        backend->InfoDictionary(id, info);
        backend->CurrentMode(id, mode);
        if (std::shared_ptr<qvpSimPanel> panel = backend->Panel(id)) {
            CheckEDID(panel->Config());
            if (!panel->Config().stateFile.empty()) CheckState(panel->Config());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const SimPanelFuzzFolder& folder = Folder();
    folder.Clear();
    qvpPlist root;
    if (!qvpPlistParse(data, size, root) || !root.IsDictionary()) return 0;
    qvpSimPanelConfig panel;
    if (qvpSimPanelConfigFromPlist(root, panel)) CheckEDID(panel);
    SetupFile(root);
    // The input as a panel's kept state.
    const std::string state = folder.path + "/state.plist";
    folder.scratch.Write(state, data, size);
    qvpSimPanelConfig config;
    config.stateFile = state;
    CheckState(config);
    return 0;
}
