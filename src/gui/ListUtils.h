#pragma once

// History lists of recently used inputs (kept in string lists or combo boxes
// and stored in sections of the settings file), the placement of windows
// inside a monitor's work area, and the measuring of multi-line texts.

#include <QFont>
#include <QFontMetrics>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <string_view>

class QComboBox;
class QScreen;
class QWidget;

namespace tessary {

class TUnicodeIniFile;

// Default maximum number of history entries.
inline constexpr int MaxHistory = 50;
// No position given: the window centres itself on the main window.
inline constexpr QPoint DefaultPos{-1, -1};
// Centre on the screen.
inline constexpr QPoint ScreenCenterPos{-1, 0};

// Puts text at the top of list (most recent first). An entry equal to it
// ignoring case moves to the top and takes its spelling; a new text drops
// the last entry of a list that already holds max entries. An empty text
// changes nothing.
void AddToHistory(QStringList& list, const QString& text, int max = MaxHistory);
// AddToHistory on the combo box's items, with its number of visible
// drop-down lines as maximum; selects the first entry. While the combo box
// holds at most one entry it shows no drop-down button.
void AddToComboHistory(QComboBox* combo, const QString& text);

// Reads the keys <prefix>0 ... <prefix><max-1> of section into list (empty
// values and missing keys skipped), turning "#" into '"' when quote is set.
// A missing section leaves list as it is.
void LoadHistory(const TUnicodeIniFile& ini, std::string_view section, std::string_view prefix,
                 QStringList& list, int max, bool quote);
void LoadHistory(const TUnicodeIniFile& ini, std::string_view section, QStringList& list,
                 bool quote);
// Writes the first max entries of list as <prefix>0, <prefix>1, ... into
// section, turning '"' into "#" when quote is set; with erase the section is
// erased first.
void SaveHistory(TUnicodeIniFile& ini, std::string_view section, std::string_view prefix,
                 bool erase, const QStringList& list, int max, bool quote);
void SaveHistory(TUnicodeIniFile& ini, std::string_view section, std::string_view prefix,
                 bool erase, const QStringList& list, bool quote);
void SaveHistory(TUnicodeIniFile& ini, std::string_view section, bool erase,
                 const QStringList& list, bool quote);

// The program's main window while it is visible (the first visible
// QMainWindow), else nullptr.
QWidget* VisibleMainWindow();

// n pixels at 96 dots per inch, scaled to the monitor's dots per inch.
int ScaleForMonitor(int n, const QScreen* screen);
// The work area (available geometry) of the monitor nearest to point.
QRect WorkAreaAt(QPoint point);
// Moves the top-left point so that a rectangle of size lies in the work area
// of the monitor nearest to that point.
QPoint FitToWorkArea(QPoint topLeft, QSize size);
// FitToWorkArea on the form's frame, moving the form there.
void FitFormToWorkArea(QWidget* form);
// ScreenCenterPos: the form centres itself on its screen when shown; a
// negative coordinate: it centres itself on the main window (or its parent
// window; on the screen while neither is visible); otherwise it is placed
// at pos, kept inside the work area, with its bottom edge at pos when above.
void PlaceForm(QWidget* form, QPoint pos, bool above = false);
// The control's bottom-left corner in screen coordinates, plus (dx, dy).
QPoint PointBelowControl(const QWidget* control, int dx, int dy);

// Texts are cut into lines at CR LF pairs and at single LF characters.
// The largest pixel width of the lines of text.
int MaxLineWidth(const QString& text, const QFontMetrics& metrics);
int MaxLineWidth(const QString& text, const QFont& font);
// 1 plus the number of line breaks (a break at the very end counts).
int LineCount(const QString& text);

}  // namespace tessary
