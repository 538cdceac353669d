#pragma once

#include <string>
#include <string_view>

#include "settings/CopySettings.h"
#include "settings/UnicodeIniFile.h"

namespace tessary {

// Name of the section of the task with this index: "Task00", "Task01", ...
std::string TaskSectionName(int index);

// Fills `task` from a task section (TaskName excepted: the caller named the
// task already). Missing keys give their defaults; a stored password that
// does not decode reads as empty. An old "CheckTimeStamp" key is turned into
// the overwrite mode and removed from the in-memory file.
void ReadTaskSection(TUnicodeIniFile& ini, std::string_view section, TCopySettings& task);

// Writes every stored key of `task` to the section, passwords encrypted.
void WriteTaskSection(TUnicodeIniFile& ini, std::string_view section, const TCopySettings& task);

// The stored form of a password and back, with the program's codec key.
// An empty password is an empty text; a text that does not decode gives an
// empty password.
std::string EncodeStoredPassword(const std::string& password);
std::string DecodeStoredPassword(const std::string& text);

}  // namespace tessary
