/*
 * Draws a progress bar by hand over QProgressBar, whose own range and value are only kept in step
 * with it. A step, from the timer or from Nudge, goes through Tick, which adds to FProgressCurrent
 * and asks for a repaint; painting then turns that offset into shapes and wraps it at the end of
 * its travel. Painting therefore changes state, and between paints the offset just grows. Reset
 * ties the timer to the style: stopped for the filled bar, running for the moving ones.
 */
#include "gui/NewProgressBar.h"

#include <QPainter>
#include <QPolygon>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace tessary {

namespace {

constexpr int kPenWidth = 1;

// Rectangle from its edges, right and bottom exclusive.
QRect Edges(int left, int top, int right, int bottom) {
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

}  // namespace

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  // The product is formed in floating point, so it may exceed the int range on the way.
  const long double exact = static_cast<long double>(a) * b / c;
  return static_cast<int>(std::llround(exact));  // halves away from zero
}

TCustomProgress::TCustomProgress(QWidget* parent)
    : QProgressBar(parent), FProgressTimer(new QTimer(this)) {
  setTextVisible(false);
  FProgressTimer->setInterval(FProgressInterval);
  connect(FProgressTimer, &QTimer::timeout, this, &TCustomProgress::Tick);
  resize(150, 14);
}

void TCustomProgress::SetStatus(TProgressStatus status) {
  if (status == FProgressStatus) return;
  FProgressStatus = status;
  if (status == psOn)
    FProgressTimer->start();
  else
    FProgressTimer->stop();
  // A count left over from an earlier nudge period would make the first step come too soon.
  if (status == psNudge) NudgeCounter = 0;
  Changed();
}

void TCustomProgress::Pause(bool paused) {
  if (paused)
    FProgressTimer->stop();
  else
    FProgressTimer->start();
}

void TCustomProgress::Nudge() {
  if (FProgressStatus != psNudge) return;
  if (++NudgeCounter > FProgressInterval) {
    Tick();
    NudgeCounter = 0;
  }
}

void TCustomProgress::Tick() {
  FProgressCurrent += FIncr;
  if (OnIncrement) OnIncrement(this);
  Changed();
}

void TCustomProgress::SetInterval(int interval) {
  if (interval == FProgressInterval) return;
  FProgressInterval = interval;
  // Only the timer gets the minimum of 1 ms. Nudge counts against the value as given, so 0 makes
  // each of its calls a step.
  FProgressTimer->setInterval(std::max(interval, 1));
}

void TCustomProgress::SetBarColor(const QColor& color) {
  FProgressForeColor = color;
  Changed();
}

void TCustomProgress::SetBackColor(const QColor& color) {
  FProgressBackColor = color;
  Changed();
}

bool TCustomProgress::TimerActive() const {
  return FProgressTimer->isActive();
}

void TCustomProgress::Changed() {
  ++repaints_;
  update();
}

void TCustomProgress::paintEvent(QPaintEvent*) {
  const int w = width(), h = height();
  // At height 0 the loop below would advance by 0 and not end.
  if (h <= 0) return;
  // The stripes repeat every 2 * h pixels, so a full period looks like offset 0: at height 14, 28
  // starts again at 0.
  if (FProgressCurrent >= 2 * h) FProgressCurrent = 0;
  QPainter painter(this);
  painter.fillRect(rect(), FProgressBackColor);
  painter.setPen(Qt::NoPen);
  painter.setBrush(FProgressForeColor);
  const int c = FProgressCurrent;
  for (int x = 0; x <= w + h; x += 2 * h) {
    painter.drawPolygon(QPolygon({QPoint(x + c - h, 1), QPoint(x + c, 1), QPoint(x + c - h, h - 1),
                                  QPoint(x + c - 2 * h, h - 1)}));
  }
}

TNewProgressBar::TNewProgressBar(QWidget* parent) : TCustomProgress(parent) {
  FProgressForeColor = QColor(0, 112, 160);
  FProgressBackColor = palette().color(QPalette::Button);
  resize(151, 11);
  Reset();
}

void TNewProgressBar::Reset() {
  if (FStyle == npsNormal) {
    FPos = 0;
    SyncValue();
    SetStatus(psOff);
  } else {
    FBarFwd = true;
    // The npsContinuous block starts with its right edge at a tenth of its width, 5 for 50, which
    // is also where BarRect wraps to.
    FProgressCurrent = FStyle == npsReverse ? 0 : FBarWidth / 10;
    SetStatus(psOn);
  }
  Changed();
}

#define TESSARY_SETTER(Name, field)            \
  void TNewProgressBar::Set##Name(int value) { \
    if (value == field) return;                \
    field = value;                             \
    Changed();                                 \
  }
TESSARY_SETTER(BarWidth, FBarWidth)
TESSARY_SETTER(Border, FBorder)
#undef TESSARY_SETTER

void TNewProgressBar::SetMin(int value) {
  if (value == FMin) return;
  FMin = value;
  SyncValue();
  Changed();
}

void TNewProgressBar::SetMax(int value) {
  if (value == FMax) return;
  FMax = value;
  SyncValue();
  Changed();
}

void TNewProgressBar::SetPosition(int value) {
  if (value == FPos) return;
  FPos = value;
  SyncValue();
  Changed();
}

void TNewProgressBar::SyncValue() {
  // Reversed limits are swapped because std::clamp needs them in order. QProgressBar ignores a
  // value outside its range, so the range is set first and the value clamped. FPos stays as given:
  // 150 in 0 to 100 reads as 100, and as 150 once Max is 200.
  const int low = std::min(FMin, FMax), high = std::max(FMin, FMax);
  setRange(low, high);
  setValue(std::clamp(FPos, low, high));
}

void TNewProgressBar::SetFlat(bool value) {
  if (value == FFlat) return;
  FFlat = value;
  Changed();
}

void TNewProgressBar::SetTransparent(bool value) {
  if (value == FTrans) return;
  FTrans = value;
  Changed();
}

void TNewProgressBar::SetStyle(TNewProgressBarStyle value) {
  if (value == FStyle) return;
  FStyle = value;
  Reset();
}

int TNewProgressBar::Margin(int h) const {
  int m = kPenWidth + FBorder;
  if (m > h / 2) m = h / 2 - 1;
  return m;
}

QRect TNewProgressBar::BarRect(int w, int h) {
  const int m = Margin(h);
  switch (FStyle) {
    case npsNormal: {
      // At 151 x 11 with margin 2, position 50 of 0 to 100 fills 73.5 of 147 pixels, rounded to
      // 74. Equal limits make MulDiv return -1, which ends as an empty rectangle.
      const int filled = MulDiv(FPos - FMin, w - 2 * m, FMax - FMin);
      if (filled <= 0) return {};
      return Edges(m, m, m + filled, h - m);
    }
    case npsReverse: {
      // The offset is the distance from the side the block started at; a turn zeroes it and swaps
      // the side. At width 151 and block 50 that happens from 99 on.
      if (FProgressCurrent >= w - FBarWidth - 2) {
        FProgressCurrent = 0;
        FBarFwd = !FBarFwd;
      }
      const int left = FBarFwd ? m + FProgressCurrent : w - FBarWidth - m - FProgressCurrent;
      return Edges(left, m, left + FBarWidth, h - m);
    }
    case npsContinuous: {
      const int q = FBarWidth / 10;
      if (FProgressCurrent >= w + FBarWidth - q) FProgressCurrent = q;
      // The offset is the block's right edge, so the block slides in at the left margin and out at
      // the right: with width 151 and block 50, offset 5 shows columns 2 to 4 and 195 shows 145 to
      // 148.
      int left = FProgressCurrent - FBarWidth;
      if (left < 2) left = m;
      const int right = std::min(FProgressCurrent, w - m);
      if (right <= left) return {};
      return Edges(left, m, right, h - m);
    }
  }
  return {};
}

void TNewProgressBar::paintEvent(QPaintEvent*) {
  const int w = width(), h = height();
  const QPalette& pal = palette();
  QColor background = FProgressBackColor;
  // A transparent bar takes the colour of what it sits on.
  if (FTrans) background = pal.color(backgroundRole());
  QPainter painter(this);
  painter.setPen(QPen(pal.color(QPalette::Dark), kPenWidth));
  painter.setBrush(background);
  painter.drawRect(0, 0, w - 1, h - 1);
  if (!FFlat) {
    painter.setPen(QPen(pal.color(QPalette::Light), kPenWidth));
    painter.drawPolyline(QPolygon({QPoint(w - 1, 0), QPoint(w - 1, h - 1), QPoint(0, h - 1)}));
  }
  const QRect bar = BarRect(w, h);
  if (!bar.isEmpty()) painter.fillRect(bar, FProgressForeColor);
}

}  // namespace tessary
