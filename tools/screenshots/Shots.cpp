/*
 * Renders registered windows to PNG files from the command line. Static initialisers fill a
 * registry before main runs; main then creates the QApplication, optionally installs a language,
 * and calls the registered functions in name order. They save through ShotContext, and failures
 * add up in one counter shared by the whole run.
 */
#include "Shots.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <map>
#include <memory>

#include "gui/InitProg.h"

namespace tessary::shots {

namespace {

std::map<std::string, ShotFunction>& Registry() {
  // Built on first use, because registrations run during static initialisation, whose order across
  // source files is not fixed.
  static std::map<std::string, ShotFunction> shots;
  return shots;
}

// Shots that could not be written; the program's exit code.
int gFailed = 0;

QTemporaryDir& Scratch() {
  static QTemporaryDir dir;
  return dir;
}

}  // namespace

bool RegisterShot(const char* name, ShotFunction function) {
  // With a duplicate name, emplace keeps the first function and drops the later one.
  Registry().emplace(name, std::move(function));
  return true;
}

bool ShotContext::Save(QWidget& widget, const QString& name) const {
  widget.show();
  // Showing, layout and painting arrive as events, so five rounds spread over about 50 ms let
  // follow-up events run before the grab.
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
  const QString file = folder_ + "/" + name + suffix_ + ".png";
  const bool ok = widget.grab().save(file, "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", file.toUtf8().constData());
  if (!ok) ++gFailed;
  return ok;
}

bool ShotContext::SaveModal(const QString& name, const std::function<void()>& open) const {
  bool saved = false;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    // Stop first: Save processes events, so a running timer would enter this handler again for the
    // same window.
    poll.stop();
    saved = Save(*modal, name);
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  });
  poll.start();
  open();
  poll.stop();
  if (!saved) {
    std::printf("FAILED %s: no window showed\n", name.toUtf8().constData());
    ++gFailed;
  }
  return saved;
}

QString ShotContext::ScratchFolder() const {
  return Scratch().path();
}

}  // namespace tessary::shots

// Usage: tessary-screenshots DIR [LANG [LOCALEDIR]] [NAME...]
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.isEmpty()) {
    std::fprintf(stderr, "usage: tessary-screenshots DIR [LANG [LOCALEDIR]] [NAME...]\n");
    return 2;
  }
  const QString folder = args.value(0);
  const QString language = args.value(1, "en");
  const QString localeDir = args.value(2);
  const QStringList only = args.mid(3);
  QDir().mkpath(folder);
  if (!localeDir.isEmpty())
    tessary::InstallLanguage(localeDir.toStdString(), language.toStdString());
  // For example, "de" gives "-de", so shot "connection" becomes connection-de.png.
  const QString suffix = language == "en" ? QString() : "-" + language;
  for (const auto& [name, function] : tessary::shots::Registry()) {
    if (!only.isEmpty() && !only.contains(QString::fromStdString(name))) continue;
    function(tessary::shots::ShotContext(folder, suffix));
  }
  return tessary::shots::gFailed;
}
