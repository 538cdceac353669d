#include "Shots.h"
#include "environment/DateTime.h"
#include "ftp/ExtFtp.h"
#include "gui/CertificateDialog.h"

using namespace tessary;

// The question a run asks about a server certificate that no trusted CA
// signed (a self-signed one, as small servers and appliances have).
TESSARY_SHOT(certificate) {
  TCerticateInfo info;
  info.Server = "ftp.example.org";
  info.Subject = "CN=ftp.example.org, O=Example Hosting";
  info.Issuer = "CN=ftp.example.org, O=Example Hosting";
  info.Fingerprint =
      "3F:A1:7C:0B:92:5E:D4:18:6A:C3:E7:20:BB:41:9D:08:"
      "F6:52:2C:7E:A9:13:60:D5:84:1B:CE:37:0A:F9:6D:E2";
  TryEncodeDateTime({2026, 3, 1, 9, 30, 0, 0}, info.ValidFrom);
  TryEncodeDateTime({2028, 3, 1, 9, 30, 0, 0}, info.ValidUntil);
  info.Problem = "self-signed certificate";
  TCertificateDialog dialog;
  ctx.SaveModal("certificate", [&] { dialog.Execute(info); });
}
