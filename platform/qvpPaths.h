// Folders of the stand-in system. The user's folders are where a Linux
// desktop keeps them (the XDG base directories, qvpUserPath); the
// system-wide folders ("/Library/...", "/Applications/...") lie under a
// system root, "/" unless moved by qvpSetSystemRoot or the environment
// variable QORVEL_SYSTEM_ROOT (tests point it at a scratch folder).
#pragma once

#include <string>

// The user's home folder: $HOME, else the password database's entry.
std::string qvpHomeFolder();
// The system root without a trailing separator ("" for "/").
std::string qvpSystemRoot();
// Moves the system root for this process; an empty text returns to the
// environment's (or "/").
void qvpSetSystemRoot(const std::string& root);
// A system-wide path: relative is like "Library/Application Support".
std::string qvpSystemPath(const std::string& relative);
// A path under the home folder, as it is.
std::string qvpHomePath(const std::string& relative);

// The user's folders on a Linux desktop. An XDG variable that is unset,
// empty or not an absolute path counts as unset.
enum class qvpUserFolder {
    Settings,  // settings and records: $XDG_CONFIG_HOME, else ~/.config
    Logs,      // logs and working files: $XDG_STATE_HOME, else ~/.local/state
    Profiles,  // display profiles: $XDG_DATA_HOME/icc, else ~/.local/share/icc
    Pictures,  // XDG_PICTURES_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (what
               // "xdg-user-dir PICTURES" says), else ~/Pictures
    Cache,     // files that can be made again: $XDG_CACHE_HOME, else ~/.cache
};
// The folder, never made here; empty when neither its variable nor a home
// folder is known.
std::string qvpUserFolderPath(qvpUserFolder folder);
// Where a path the frameworks name relative to a home folder in the
// original system's layout lies on Linux:
//   "Library/Application Support/<rest>"  the Settings folder/<rest>
//   "Library/Logs/<rest>"                 the Logs folder/<rest>
//   "Library/ColorSync/Profiles/<rest>"   the Profiles folder/<rest>
//   "Pictures/<rest>"                     the Pictures folder/<rest>
//   anything else                         under the home folder
// Leading separators are ignored; empty when the folder is unknown.
std::string qvpUserPath(const std::string& relative);
// Creates a folder and any missing parents with the given mode; true when
// the folder exists afterwards (an existing file in the way fails).
bool qvpMakeFolders(const std::string& path, unsigned mode = 0755);
// Creates the folder as qvpMakeFolders does and checks that a file can be
// made in it (a probe file, removed again); false with the reason in why.
bool qvpMakeWritableFolder(const std::string& path, std::string& why);

// The running application's resources folder and version texts; set by the
// application (or QORVEL_RESOURCES), empty when unknown.
std::string qvpApplicationResources();
void qvpSetApplicationResources(const std::string& folder);
std::string qvpApplicationShortVersion();
std::string qvpApplicationBuildVersion();
void qvpSetApplicationVersions(const std::string& shortVersion, const std::string& buildVersion);
