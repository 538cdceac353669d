#include "Shots.h"
#include "gui/FtpDialog.h"
#include "gui/FtpProxyDialog.h"
#include "settings/UnicodeIniFile.h"

namespace {

using namespace tessary;

TFtpParams WebsiteConnection() {
  TFtpParams p;
  p.Host = "www.example.org";
  p.Username = "webmaster";
  p.Password = "secret";
  p.Directory = "htdocs";
  p.SecureMode = 1;
  p.Passive = true;
  p.Proxy.Mode = fpcmUserSite;
  p.Proxy.Server = "proxy.example.org";
  p.Proxy.Port = 2121;
  p.Proxy.Username = "anna";
  return p;
}

}  // namespace

// The connection dialog as "FTP settings" opens it, with a proxy and a few
// servers in the history.
TESSARY_SHOT(connection) {
  const std::string ini = (ctx.ScratchFolder() + "/connection.ini").toStdString();
  {
    TUnicodeIniFile file = TUnicodeIniFile::CreateForWrite(ini, true);
    file.WriteString("FtpServer", "History0", "www.example.org");
    file.WriteString("FtpServer", "History1", "files.example.org");
    file.WriteString("Usernames", "History0", "webmaster");
    file.WriteString("FtpDirs", "History0", "htdocs");
    file.UpdateFile();
  }
  TFtpDialog dialog;
  dialog.Init(ini, std::string());
  TFtpParams params = WebsiteConnection();
  ctx.SaveModal("connection", [&] { dialog.Execute(params, false, true, false); });
}

// The connection dialog on a machine where TLS cannot be used: the secure
// modes are greyed out and a line says why.
TESSARY_SHOT(connection_notls) {
  TFtpDialog dialog;
  dialog.Init((ctx.ScratchFolder() + "/connection-notls.ini").toStdString(), std::string());
  TFtpParams params = WebsiteConnection();
  ctx.SaveModal("connection-notls", [&] {
    dialog.Execute(params, false, false, false,
                   "the system's trusted certificates could not be loaded");
  });
}

// The proxy dialog that "Proxy server settings" opens.
TESSARY_SHOT(proxy) {
  TFtpProxyParams proxy = WebsiteConnection().Proxy;
  proxy.Password = "fw-secret";
  ctx.SaveModal("proxy", [&] { ExecuteProxyDialog(proxy, false); });
}
