#include "Shots.h"
#include "gui/TransferStatus.h"
#include "gui/Translate.h"

namespace {

using namespace tessary;

// A run of three reports to the server, as the runner reports it.
void ShowRun(TTransferStatus& status) {
  status.ShowWindow(_("Transfer files"), "ftp://uploader@ftp.example.org:21/",
                    _("Connecting to FTP server"));
  status.SetDirectory("/reports/2026");
  status.StartCopy();
  status.SetAction(_("Copy from ") + "/home/anna/Documents/Reports/");
  status.SetTarget(_("to ") + "ftp://uploader@ftp.example.org:21/reports/2026");
  status.SetStatus("quarterly-summary.pdf");
  status.SetStatus("sales-figures-q3.ods");
}

}  // namespace

// The transfer status window during a run: a few lines, the bar at 40%.
TESSARY_SHOT(status) {
  TTransferStatus status;
  ShowRun(status);
  status.SetError("==> " + _("File not found: ") + "/home/anna/Documents/Reports/missing.txt");
  status.SetStatus("presentation-october.odp");
  status.UpdateProgress(5368709, 13421773);
  ctx.Save(status, "status");
}

// The same window at the end of a run: the result and OK.
TESSARY_SHOT(status_done) {
  TTransferStatus status;
  ShowRun(status);
  status.SetStatus("presentation-october.odp");
  status.UpdateProgress(13421773, 13421773);
  status.SetStatus(_("Done"));
  ctx.SaveModal("status-done", [&] { status.CloseWindow(0, 3); });
}
