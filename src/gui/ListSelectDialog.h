#pragma once

// A borderless drop-down list under a control: a click on an entry hands the
// entry's index (its place in the order of Add) to the selection callback
// and closes the list; a click elsewhere closes it too.

#include <QDialog>
#include <QPoint>
#include <QString>
#include <functional>

class QListWidget;

namespace tessary {

using TOnSelect = std::function<void(int AIndex)>;

class TListSelectDialog : public QDialog {
  Q_OBJECT

 public:
  // Height of one entry.
  static constexpr int kItemHeight = 17;

  explicit TListSelectDialog(QWidget* parent = nullptr);

  void Clear();
  void SetSorted(bool sorted);
  bool Sorted() const;
  // Appends an entry; its index is the number of entries added before it.
  void Add(const QString& AItem);
  // The text of the entry added with that index (empty when there is none).
  QString GetItem(int Index) const;
  int Count() const;
  // Minimum client width (0: as wide as the entries need).
  void SetMinWidth(int width) { FWidth = width; }
  int MinWidth() const { return FWidth; }
  void SetOnSelect(TOnSelect onSelect) { FOnSelect = std::move(onSelect); }

  // Sizes the list to its entries (at most AHeight high when that is not 0),
  // places it at APos and shows it without being modal; nothing happens
  // when the list is empty.
  void ShowList(QPoint APos, int AHeight);

 private:
  void lbSelectClick();

  int FWidth = 0;
  TOnSelect FOnSelect;
  QListWidget* lbSelect;
  int added_ = 0;
};

}  // namespace tessary
