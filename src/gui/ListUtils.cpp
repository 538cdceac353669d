/*
 * Keeps most-recent-first input histories, places windows on the monitors and measures multi-line
 * texts. A history is loaded from numbered keys of a settings section, changed in memory and
 * written back in the same order. PlaceForm either moves a window at once or attaches a helper
 * that centres it when it is shown; both ways end in FitToWorkArea, which picks the nearest
 * monitor and pulls the window inside. The helper is a named child of the window, so a later
 * PlaceForm can find and replace it.
 */
#include "gui/ListUtils.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <string>

#include "settings/UnicodeIniFile.h"

namespace tessary {

namespace {

std::string KeyName(std::string_view prefix, int i) {
  return std::string(prefix) + std::to_string(i);
}

// Returns the screen containing the point, else the one with the smallest squared distance to it,
// and nullptr when there is no screen. For a screen spanning x 0 to 1919, the point (2000, 500)
// has dx 81 and dy 0, so its distance is 6561.
QScreen* ScreenNearest(QPoint point) {
  if (QScreen* screen = QGuiApplication::screenAt(point)) return screen;
  QScreen* best = QGuiApplication::primaryScreen();
  // A negative value means that no screen has been measured yet.
  long long bestDistance = -1;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect r = screen->geometry();
    const long long dx = std::max({r.left() - point.x(), 0, point.x() - r.right()});
    const long long dy = std::max({r.top() - point.y(), 0, point.y() - r.bottom()});
    const long long distance = dx * dx + dy * dy;
    if (bestDistance < 0 || distance < bestDistance) {
      best = screen;
      bestDistance = distance;
    }
  }
  return best;
}

QRect CentredIn(const QRect& area, QSize size) {
  return QRect(area.x() + (area.width() - size.width()) / 2,
               area.y() + (area.height() - size.height()) / 2, size.width(), size.height());
}

// Centres a window when it is next shown, once: its final size is known only
// then.
class TCentreOnShow : public QObject {
 public:
  // The form is the parent and deletes this object if it is destroyed without having been shown.
  TCentreOnShow(QWidget* form, bool onScreen) : QObject(form), form_(form), onScreen_(onScreen) {
    setObjectName(QStringLiteral("tessaryCentreOnShow"));
    form->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == form_ && event->type() == QEvent::Show) {
      Centre();
      form_->removeEventFilter(this);
      // Deletion waits for the event loop because this object's own handler is still running.
      deleteLater();
    }
    // The event is passed on, so the form handles its showing as usual.
    return false;
  }

 private:
  // Tries the parent's window first, then a visible main window, and otherwise the work area of a
  // screen. An area that is still invalid marks the last case.
  void Centre() {
    QRect area;
    if (!onScreen_) {
      QWidget* over = form_->parentWidget() ? form_->parentWidget()->window() : nullptr;
      if (over == nullptr || !over->isVisible()) over = VisibleMainWindow();
      if (over != nullptr && over != form_ && over->isVisible()) area = over->frameGeometry();
    }
    if (!area.isValid()) {
      QWidget* active = QApplication::activeWindow();
      QScreen* screen = active != nullptr && active != form_ ? active->screen() : form_->screen();
      if (screen == nullptr) screen = QGuiApplication::primaryScreen();
      if (screen == nullptr) return;
      area = screen->availableGeometry();
    }
    const QRect target = CentredIn(area, form_->frameGeometry().size());
    // Centring over a window near a monitor's edge can reach outside, so the result is still
    // fitted.
    form_->move(FitToWorkArea(target.topLeft(), target.size()));
  }

  QWidget* form_;
  bool onScreen_;
};

QStringList SplitLines(const QString& text) {
  static const QRegularExpression kBreak(QStringLiteral("\r?\n"));
  return text.split(kBreak);
}

}  // namespace

QWidget* VisibleMainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMainWindow*>(widget) != nullptr && widget->isVisible()) return widget;
  }
  return nullptr;
}

// With max 3, adding "B" to a, b, c gives B, a, c; adding "d" to a, b, c gives d, a, b. A max of 0
// or less sets no limit.
void AddToHistory(QStringList& list, const QString& text, int max) {
  if (text.isEmpty()) return;
  qsizetype i = -1;
  for (qsizetype k = 0; k < list.size() && i < 0; ++k) {
    if (list[k].compare(text, Qt::CaseInsensitive) == 0) i = k;
  }
  if (i < 0) {
    // Drops one entry at most, so a list already longer than max keeps its length.
    if (max > 0 && list.size() >= max) list.removeLast();
    list.prepend(text);
    return;
  }
  if (i > 0) list.move(i, 0);
  list[0] = text;
}

void AddToComboHistory(QComboBox* combo, const QString& text) {
  QStringList items;
  // Just the texts are carried over; other data attached to the items is lost when the box is
  // refilled.
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  AddToHistory(items, text, combo->maxVisibleItems());
  combo->clear();
  combo->addItems(items);
  if (combo->count() > 0) combo->setCurrentIndex(0);
  // A history of one entry has nothing to drop down.
  combo->setStyleSheet(combo->count() <= 1
                           ? QStringLiteral("QComboBox::drop-down { width: 0px; border: 0px; }"
                                            " QComboBox::down-arrow { image: none; }")
                           : QString());
}

void LoadHistory(const TUnicodeIniFile& ini, std::string_view section, std::string_view prefix,
                 QStringList& list, int max, bool quote) {
  if (!ini.SectionExists(section)) return;
  list.clear();
  for (int i = 0; i < max; ++i) {
    QString value = QString::fromStdString(ini.ReadString(section, KeyName(prefix, i), ""));
    // Gaps close up: with values under keys 0 and 2 the list gets two neighbouring entries.
    if (value.isEmpty()) continue;
    // Reverses the replacement made by SaveHistory, so both must be called with the same quote
    // setting.
    if (quote) value.replace(QLatin1Char('#'), QLatin1Char('"'));
    list << value;
  }
}

void LoadHistory(const TUnicodeIniFile& ini, std::string_view section, QStringList& list,
                 bool quote) {
  LoadHistory(ini, section, "History", list, MaxHistory, quote);
}

void SaveHistory(TUnicodeIniFile& ini, std::string_view section, std::string_view prefix,
                 bool erase, const QStringList& list, int max, bool quote) {
  // Without erase, keys beyond the new list survive: after saving five entries and then three,
  // keys 3 and 4 still hold old values that LoadHistory would read.
  if (erase) ini.EraseSection(section);
  const int count = std::min<qsizetype>(max, list.size());
  for (int i = 0; i < count; ++i) {
    QString value = list[i];
    if (quote) value.replace(QLatin1Char('"'), QLatin1Char('#'));
    ini.WriteString(section, KeyName(prefix, i), value.toStdString());
  }
}

void SaveHistory(TUnicodeIniFile& ini, std::string_view section, std::string_view prefix,
                 bool erase, const QStringList& list, bool quote) {
  SaveHistory(ini, section, prefix, erase, list, MaxHistory, quote);
}

void SaveHistory(TUnicodeIniFile& ini, std::string_view section, bool erase,
                 const QStringList& list, bool quote) {
  SaveHistory(ini, section, "History", erase, list, MaxHistory, quote);
}

int ScaleForMonitor(int n, const QScreen* screen) {
  if (screen == nullptr) return n;
  // 20 pixels become 25 at 120 dots per inch.
  return static_cast<int>(std::lround(n * screen->logicalDotsPerInch() / 96.0));
}

QRect WorkAreaAt(QPoint point) {
  QScreen* screen = ScreenNearest(point);
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

// In a work area of 1920 by 1040 at the origin and at 96 dots per inch, a 400 by 300 window at
// (1700, 900) moves to (1500, 710). A window that just touches an edge is not moved.
QPoint FitToWorkArea(QPoint topLeft, QSize size) {
  QScreen* screen = ScreenNearest(topLeft);
  if (screen == nullptr) return topLeft;
  const QRect area = screen->availableGeometry();
  // Edges as the system's rectangles give them: right and bottom exclusive.
  const int left = area.x(), top = area.y();
  const int right = area.x() + area.width(), bottom = area.y() + area.height();
  int x = topLeft.x(), y = topLeft.y();
  if (x + size.width() > right) x = right - size.width() - ScaleForMonitor(20, screen);
  // Tested after the right edge so that it has the last word: a window wider than the work area
  // shows its left part and runs over on the right. The top edge is treated alike.
  if (x < left) x = left + ScaleForMonitor(20, screen);
  if (y + size.height() > bottom) y = bottom - size.height() - ScaleForMonitor(30, screen);
  if (y < top) y = top + ScaleForMonitor(20, screen);
  return {x, y};
}

void FitFormToWorkArea(QWidget* form) {
  const QRect frame = form->frameGeometry();
  form->move(FitToWorkArea(frame.topLeft(), frame.size()));
}

void PlaceForm(QWidget* form, QPoint pos, bool above) {
  // Drops a centring request from an earlier call, which would otherwise override the new position
  // when the form is shown.
  if (auto* pending = form->findChild<QObject*>(QStringLiteral("tessaryCentreOnShow"),
                                                Qt::FindDirectChildrenOnly)) {
    form->removeEventFilter(pending);
    delete pending;
  }
  // Must be tested before the general case below, which its negative x would also meet.
  if (pos == ScreenCenterPos) {
    new TCentreOnShow(form, true);
    return;
  }
  if (pos.x() < 0 || pos.y() < 0) {
    new TCentreOnShow(form, false);
    return;
  }
  // The form should have its final size by now, because the fitting and the shift for above both
  // rely on it.
  const QSize size = form->frameGeometry().size();
  if (above) pos.ry() -= size.height();
  form->move(FitToWorkArea(pos, size));
}

QPoint PointBelowControl(const QWidget* control, int dx, int dy) {
  // The position is relative to the parent, so the parent maps it; a control without one already
  // has screen coordinates.
  const QPoint corner(control->x(), control->y() + control->height());
  const QWidget* parent = control->parentWidget();
  const QPoint screen = parent != nullptr ? parent->mapToGlobal(corner) : corner;
  return screen + QPoint(dx, dy);
}

int MaxLineWidth(const QString& text, const QFontMetrics& metrics) {
  int width = 0;
  for (const QString& line : SplitLines(text))
    width = std::max(width, metrics.horizontalAdvance(line));
  return width;
}

int MaxLineWidth(const QString& text, const QFont& font) {
  return MaxLineWidth(text, QFontMetrics(font));
}

// Counting LF alone agrees with SplitLines, since a CR LF pair contains one LF: "a\r\nb" gives 2,
// and an empty text gives 1.
int LineCount(const QString& text) {
  return 1 + static_cast<int>(text.count(QLatin1Char('\n')));
}

}  // namespace tessary
