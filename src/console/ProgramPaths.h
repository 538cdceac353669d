#pragma once

#include <string>

namespace tessary {

// Folder of the running executable with a trailing "/", read from
// /proc/self/exe; empty when it cannot be read.
std::string GetProgramFolder();

// The user's configuration folder: $XDG_CONFIG_HOME, else $HOME/.config,
// empty when neither is set. A relative XDG_CONFIG_HOME is ignored, as the
// XDG base directory rules ask.
std::string GetConfigFolder();

}  // namespace tessary
