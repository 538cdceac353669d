#pragma once

#include <ostream>
#include <string>

#include "console/ConsoleFrontEnd.h"

namespace tessary {

// The argument that asks Brantide for the stored form of a password.
inline constexpr const char* kEncryptPasswordOption = "--encrypt-password";

// Reads a password with `read` and prints the text that the settings file
// stores for it (a task's "Password" or "ProxyPassword"), so that a task can
// be prepared without the windowed program. Writes no file. Returns the exit
// code: 0, or 1 when no password was entered.
int RunEncryptPassword(std::ostream& out, const TPasswordReader& read);

}  // namespace tessary
