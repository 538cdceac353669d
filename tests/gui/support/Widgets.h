#pragma once

#include <QComboBox>
#include <QObject>
#include <QString>
#include <QtGlobal>

namespace tessary::test {

// A control of a window by its object name, as a user finds it by its place;
// a control that is missing ends the test program (no test can go on).
template <class T>
T* Find(const QObject& window, const char* name) {
  T* widget = window.findChild<T*>(QString::fromLatin1(name));
  if (widget == nullptr)
    qFatal("the window has no %s named %s", T::staticMetaObject.className(), name);
  return widget;
}

// Chooses an entry of a combo box as a user does with the mouse: it becomes
// the current one and is activated.
inline void ChooseItem(QComboBox* combo, int index) {
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}

}  // namespace tessary::test
