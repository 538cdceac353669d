#pragma once

// A small text input dialog: one or two labelled edits and an optional
// check box. No caller in this program opens it.

#include <QDialog>
#include <QPoint>
#include <QString>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tessary {

enum TSwitchMode { tsNotVis, tsOff, tsOn };

class TTextEingabe : public QDialog {
  Q_OBJECT

 public:
  explicit TTextEingabe(QWidget* parent = nullptr);

  // Desc2 empty: only the first edit. TSw tsNotVis hides the check box
  // (labelled SwDesc); otherwise it shows tsOn ticked. On OK the texts and
  // the switch take what the user entered and true is returned.
  bool Execute(QPoint APos, const QString& Titel, const QString& Desc1, const QString& Desc2,
               const QString& SwDesc, QString& AText, QString& BText, TSwitchMode& TSw);

 private:
  QFrame* Rahmen;
  QLabel* Descriptor1;
  QLabel* Descriptor2;
  QLineEdit* TextFeld1;
  QLineEdit* Textfeld2;
  QCheckBox* Switch;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

}  // namespace tessary
