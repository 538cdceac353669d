#pragma once

// A small program that renders every window and dialog of Tessary into PNG
// files, so that anyone can look at the program without clicking through it.
// Each window adds itself with TESSARY_SHOT in a file of this folder:
//
//   TESSARY_SHOT(connection) {
//     TFtpDialog dialog;
//     dialog.Init(...);                 // fill it as a user would see it
//     ctx.Save(dialog, "connection");   // -> connection.png (connection-de.png)
//   }

#include <QString>
#include <QWidget>
#include <functional>

namespace tessary::shots {

class ShotContext {
 public:
  ShotContext(QString folder, QString suffix)
      : folder_(std::move(folder)), suffix_(std::move(suffix)) {}
  // Shows widget (not modally), lets it lay itself out and saves it as
  // <folder>/<name><suffix>.png. Returns false when the file cannot be written.
  bool Save(QWidget& widget, const QString& name) const;
  // For a window that only a blocking call fills and shows (a dialog's
  // Execute): runs open, saves the modal window it shows as Save does and
  // closes it with Cancel, so that open returns. False when none showed.
  bool SaveModal(const QString& name, const std::function<void()>& open) const;
  // A scratch folder that lives as long as the program (for settings files,
  // source folders and the like).
  QString ScratchFolder() const;

 private:
  QString folder_, suffix_;
};

using ShotFunction = std::function<void(const ShotContext&)>;

// Adds a shot; the program runs them in the order of their names.
bool RegisterShot(const char* name, ShotFunction function);

}  // namespace tessary::shots

#define TESSARY_SHOT(id)                                                  \
  static void TessaryShot_##id(const ::tessary::shots::ShotContext& ctx); \
  [[maybe_unused]] static const bool kTessaryShotRegistered_##id =        \
      ::tessary::shots::RegisterShot(#id, &TessaryShot_##id);             \
  static void TessaryShot_##id([[maybe_unused]] const ::tessary::shots::ShotContext& ctx)
