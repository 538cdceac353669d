#pragma once

#include <string>
#include <string_view>

namespace tessary {

// Folder of the running executable with a trailing "/", read from
// /proc/self/exe; empty when it cannot be read.
std::string GetProgramFolder();

// The user's configuration folder: $XDG_CONFIG_HOME, else $HOME/.config,
// empty when neither is set. A relative XDG_CONFIG_HOME is ignored, as the
// XDG base directory rules ask.
std::string GetConfigFolder();

// The configuration folder with a trailing "/", followed by subFolder;
// created with its parents when create is set. The program folder when the
// configuration folder is unknown or cannot be created.
std::string GetAppDataPath(std::string_view subFolder, bool create);

// The user's state folder: $XDG_STATE_HOME, else $HOME/.local/state, empty
// when neither is set (a relative XDG_STATE_HOME is ignored).
std::string GetStateFolder();

// Folder of Brantide's communication log, with a trailing "/": $TMPDIR when
// set. Otherwise a folder of the user's own, since in a shared /tmp another
// user could create the log first: $XDG_RUNTIME_DIR, else $XDG_STATE_HOME,
// else $HOME/.local/state (which may not exist yet); "/tmp/" only when none
// is known.
std::string GetLogFolder();

}  // namespace tessary
