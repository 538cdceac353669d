/*
 * Swaps environment variables of the whole process on construction and puts the old values back on
 * destruction. The old values are saved before anything is set, and the folders are made before
 * user-dirs.dirs is written into one of them.
 */
#include "support/GuiTestEnv.h"

#include <QDir>
#include <cstdlib>
#include <fstream>

namespace tessary::test {

GuiTestEnv::GuiTestEnv() {
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "TMPDIR"}) {
    const char* value = std::getenv(name);
    // nullopt records a variable that was not set, which differs from one set to an empty string:
    // the destructor removes the former and restores the latter.
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  for (const std::string& d : {ConfigHome(), DataHome(), Desktop(), Documents(), Root() + "/tmp"})
    QDir().mkpath(QString::fromStdString(d));
  setenv("XDG_CONFIG_HOME", ConfigHome().c_str(), 1);
  setenv("XDG_DATA_HOME", DataHome().c_str(), 1);
  setenv("XDG_STATE_HOME", StateHome().c_str(), 1);
  setenv("TMPDIR", (Root() + "/tmp").c_str(), 1);
  // user-dirs.dirs names the desktop and documents folders.
  std::ofstream(ConfigHome() + "/user-dirs.dirs")
      << "XDG_DESKTOP_DIR=\"" << Desktop() << "\"\n"
      << "XDG_DOCUMENTS_DIR=\"" << Documents() << "\"\n";
}

GuiTestEnv::~GuiTestEnv() {
  for (const auto& [name, value] : saved_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
}

}  // namespace tessary::test
