// Open and save panels. Linux has no desktop session here, so the choice
// comes from a responder: a scripted one in tests and tools, or the default
// one, which logs the request and cancels.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct qvpFilePanel {
    bool save = false;  // a save panel, else an open panel
    std::string title, prompt, message;
    std::vector<std::string> allowedFileTypes;  // extensions without the dot
    std::string directory;                      // empty: none preset
    std::string proposedName;                   // save panels
    bool canChooseFiles = true, canChooseDirectories = false;
    bool resolvesAliases = true, allowsMultipleSelection = false;
    bool canSelectHiddenExtension = false;
};

// The chosen path, or nothing when the panel was cancelled.
typedef std::function<std::optional<std::string>(const qvpFilePanel&)> qvpFilePanelResponder;

std::optional<std::string> qvpRunFilePanel(const qvpFilePanel& panel);
// An empty responder restores the default one.
void qvpSetFilePanelResponder(qvpFilePanelResponder responder);
