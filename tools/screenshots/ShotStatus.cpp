#include "Shots.h"
#include "gui/TransferStatus.h"
#include "gui/Translate.h"

// The transfer status window during a run: a few lines, the bar at 40%.
TESSARY_SHOT(status) {
  using namespace tessary;
  TTransferStatus status;
  status.ShowWindow(nullptr, _("Transfer files"), "ftp://uploader@ftp.example.org:21/",
                    _("Connecting to FTP server"));
  status.SetDirectory("/reports/2026");
  status.StartCopy();
  status.SetAction(_("Copy from ") + "/home/anna/Documents/Reports/");
  status.SetTarget(_("to ") + "ftp://uploader@ftp.example.org:21/reports/2026");
  status.SetStatus("quarterly-summary.pdf (1.24 MiB)");
  status.SetStatus("sales-figures-q3.ods (86.5 KiB)");
  status.SetError("==> " + _("File not found: ") + "/home/anna/Documents/Reports/missing.txt");
  status.SetStatus("presentation-october.odp (12.8 MiB)");
  status.UpdateProgress(5368709, 13421773);
  ctx.Save(status, "status");
}
