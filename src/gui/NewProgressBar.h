#pragma once

// A self-drawn progress bar: a filled bar for a position between a minimum
// and a maximum, or one of two moving-block animations driven by a timer
// (or advanced step by step with Nudge).

#include <QColor>
#include <QProgressBar>
#include <QRect>
#include <functional>

class QTimer;

namespace tessary {

enum TProgressStatus { psOn, psOff, psNudge };
enum TNewProgressBarStyle { npsNormal, npsReverse, npsContinuous };

// The rounded a * b / c of the system; -1 when c is 0.
int MulDiv(int a, int b, int c);

// The animation base: a timer that moves an offset by Increment pixels per
// Interval milliseconds. Drawn alone it shows slanted stripes. It is a
// QProgressBar whose range and value follow Min, Max and Position (the value
// clamped to the range), so that it reads like any progress bar.
class TCustomProgress : public QProgressBar {
  Q_OBJECT

 public:
  explicit TCustomProgress(QWidget* parent = nullptr);

  void Start() { SetStatus(psOn); }
  void Stop() { SetStatus(psOff); }
  // Stops (true) or restarts (false) the timer; the status stays.
  void Pause(bool paused);
  // In psNudge: every (Interval + 1)-th call moves the animation one step.
  void Nudge();
  void SetStatus(TProgressStatus status);
  TProgressStatus Status() const { return FProgressStatus; }

  int Interval() const { return FProgressInterval; }
  void SetInterval(int interval);
  int Increment() const { return FIncr; }
  void SetIncrement(int increment) { FIncr = increment; }
  QColor BarColor() const { return FProgressForeColor; }
  void SetBarColor(const QColor& color);
  QColor BackColor() const { return FProgressBackColor; }
  void SetBackColor(const QColor& color);
  // Called after every animation step.
  std::function<void(TCustomProgress*)> OnIncrement;

  int Current() const { return FProgressCurrent; }
  bool TimerActive() const;
  // Repaints asked for so far (each change that shows asks for one).
  int RepaintCount() const { return repaints_; }

 protected:
  void Tick();
  void Changed();
  void paintEvent(QPaintEvent* event) override;

  TProgressStatus FProgressStatus = psOff;
  QTimer* FProgressTimer;
  QColor FProgressForeColor = Qt::blue;
  QColor FProgressBackColor = Qt::red;
  int FProgressInterval = 10;
  int FProgressCurrent = 0;
  int FIncr = 2;
  int NudgeCounter = 0;

 private:
  int repaints_ = 0;
};

class TNewProgressBar : public TCustomProgress {
  Q_OBJECT

 public:
  explicit TNewProgressBar(QWidget* parent = nullptr);

  // Normal style: position 0, no animation; moving styles: the animation
  // starts from its beginning.
  void Reset();

  int BarWidth() const { return FBarWidth; }
  void SetBarWidth(int value);
  int Border() const { return FBorder; }
  void SetBorder(int value);
  int Min() const { return FMin; }
  void SetMin(int value);
  int Max() const { return FMax; }
  void SetMax(int value);
  int Position() const { return FPos; }
  void SetPosition(int value);
  bool Flat() const { return FFlat; }
  void SetFlat(bool value);
  bool Transparent() const { return FTrans; }
  void SetTransparent(bool value);
  TNewProgressBarStyle Style() const { return FStyle; }
  void SetStyle(TNewProgressBarStyle value);

  // Inner margin for a control of height h: pen width + Border, at most
  // h div 2 - 1 when it would exceed h div 2.
  int Margin(int h) const;
  // The filled rectangle of the current state in a control of size w x h
  // (empty: nothing drawn). Moving styles advance their offset bookkeeping
  // here, as drawing does.
  QRect BarRect(int w, int h);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void SyncValue();

  int FBarWidth = 50;
  int FBorder = 1;
  int FPos = 0;
  int FMin = 0;
  int FMax = 100;
  bool FBarFwd = true;
  bool FFlat = true;
  bool FTrans = true;
  TNewProgressBarStyle FStyle = npsNormal;
};

}  // namespace tessary
