/*
 * Builds the input dialog's widgets once in the constructor and refills them on each Execute call.
 * Execute puts the caller's values into the widgets, runs the modal loop and copies the entries
 * back into the same reference parameters only after OK, so Cancel leaves the caller's variables
 * untouched. One object can serve several calls, since texts, visibility and tick are set anew
 * each time.
 */
#include "gui/TextEingabe.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/ListUtils.h"
#include "gui/Translate.h"

namespace tessary {

TTextEingabe::TTextEingabe(QWidget* parent) : QDialog(parent) {
  setObjectName("TextEingabe");
  auto* outer = new QVBoxLayout(this);
  Rahmen = new QFrame(this);
  Rahmen->setObjectName("Rahmen");
  Rahmen->setFrameShape(QFrame::StyledPanel);
  auto* frame = new QVBoxLayout(Rahmen);
  Descriptor1 = new QLabel(Rahmen);
  Descriptor1->setObjectName("Descriptor1");
  TextFeld1 = new QLineEdit(Rahmen);
  TextFeld1->setObjectName("TextFeld1");
  // The buddy lets a "&" shortcut in the label text move the focus to this edit.
  Descriptor1->setBuddy(TextFeld1);
  Descriptor2 = new QLabel(Rahmen);
  Descriptor2->setObjectName("Descriptor2");
  Textfeld2 = new QLineEdit(Rahmen);
  Textfeld2->setObjectName("Textfeld2");
  Descriptor2->setBuddy(Textfeld2);
  Switch = new QCheckBox(Rahmen);
  Switch->setObjectName("Switch");
  for (QWidget* w :
       std::initializer_list<QWidget*>{Descriptor1, TextFeld1, Descriptor2, Textfeld2, Switch})
    frame->addWidget(w);
  outer->addWidget(Rahmen);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  OKBtn = new QPushButton(_d("OK"), this);
  OKBtn->setObjectName("OKBtn");
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(_d("Cancel"), this);
  CancelBtn->setObjectName("CancelBtn");
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  outer->addLayout(buttons);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  setMinimumWidth(360);
}

bool TTextEingabe::Execute(QPoint APos, const QString& Titel, const QString& Desc1,
                           const QString& Desc2, const QString& SwDesc, QString& AText,
                           QString& BText, TSwitchMode& TSw) {
  setWindowTitle(Titel);
  Descriptor1->setText(Desc1);
  TextFeld1->setText(AText);
  const bool second = !Desc2.isEmpty();
  Descriptor2->setVisible(second);
  Textfeld2->setVisible(second);
  Descriptor2->setText(Desc2);
  Textfeld2->setText(BText);
  Switch->setVisible(TSw != tsNotVis);
  Switch->setText(SwDesc);
  Switch->setChecked(TSw == tsOn);
  TextFeld1->setFocus(Qt::OtherFocusReason);
  TextFeld1->selectAll();
  // Comes after the visibility changes, so the hidden rows take no space and PlaceForm gets the
  // dialog at its final size.
  adjustSize();
  PlaceForm(this, APos, false);
  if (exec() != QDialog::Accepted) return false;
  AText = TextFeld1->text();
  // With Desc2 empty BText keeps the caller's value, just as TSw stays tsNotVis when the check box
  // was hidden.
  if (second) BText = Textfeld2->text();
  if (TSw != tsNotVis) TSw = Switch->isChecked() ? tsOn : tsOff;
  return true;
}

}  // namespace tessary
