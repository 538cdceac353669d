#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/TempDir.h"

namespace tessary::test {

// Points the XDG folders (config, data, state, desktop, documents) and TMPDIR at a
// private temporary folder for the life of the object, so that GUI tests never
// touch the user's own settings, trash or desktop.
class GuiTestEnv {
 public:
  GuiTestEnv();
  ~GuiTestEnv();
  GuiTestEnv(const GuiTestEnv&) = delete;
  GuiTestEnv& operator=(const GuiTestEnv&) = delete;

  const std::string& Root() const { return dir_.Path(); }
  std::string ConfigHome() const { return Root() + "/config"; }
  std::string DataHome() const { return Root() + "/data"; }
  // Made by the programs when they first record something there.
  std::string StateHome() const { return Root() + "/state"; }
  std::string Desktop() const { return Root() + "/Desktop"; }
  std::string Documents() const { return Root() + "/Documents"; }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  TempDir dir_{"tessary-gui"};
};

}  // namespace tessary::test
