#pragma once

// How the FTP client passes a proxy or firewall. The ordinals are stored in
// the settings file, so they must not change.

namespace tessary {

enum FtpProxyType : int {
  fpcmNone = 0,
  fpcmUserSite = 1,
  fpcmSite = 2,
  fpcmOpen = 3,
  fpcmUserPass = 4,
  fpcmTransparent = 5,
  fpcmUserHostFireWallID = 6,
};

}  // namespace tessary
