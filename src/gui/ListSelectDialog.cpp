/*
 * Shows a pop-up list whose entries carry the number they were added under, so that sorting does
 * not change what a choice means. A caller fills the list with Add and then calls ShowList, which
 * measures the entries, fixes the window's size and places it. ShowList returns at once; the
 * choice arrives later through the callback, from lbSelectClick, which also closes the window. The
 * dialog can be filled again after Clear.
 */
#include "gui/ListSelectDialog.h"

#include <QFocusEvent>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "gui/ListUtils.h"

namespace tessary {

namespace {

// Item data role that holds the entry's number in the order of Add.
constexpr int kIndexRole = Qt::UserRole + 1;

// Entries 17 pixels high, the selected one on light blue, black text.
class EntryDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The fixed height must match the one ShowList multiplies by the number of entries.
    return {QStyledItemDelegate::sizeHint(option, index).width(), TListSelectDialog::kItemHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(r, selected ? QColor(166, 202, 240) : option.palette.base().color());
    // 18 percent of the row height: for 17 pixels this is 306 / 100, cut to 3, used as both left
    // and top margin.
    const int offset = r.height() * 18 / 100;
    painter->setPen(Qt::black);
    painter->setFont(option.font);
    painter->drawText(r.adjusted(offset, offset, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                      index.data(Qt::DisplayRole).toString());
    if (option.state & QStyle::State_HasFocus) {
      painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
      // drawRect with a one-pixel pen reaches one pixel past the given width and height, so the
      // rectangle is reduced to stay inside the row.
      painter->drawRect(r.adjusted(0, 0, -1, -1));
    }
  }
};

}  // namespace

TListSelectDialog::TListSelectDialog(QWidget* parent) : QDialog(parent, Qt::Popup) {
  setObjectName("ListSelectDialog");
  lbSelect = new QListWidget(this);
  lbSelect->setObjectName("lbSelect");
  // A thin line sets the borderless window off from the dialog beneath.
  lbSelect->setFrameStyle(QFrame::Box | QFrame::Plain);
  lbSelect->setLineWidth(1);
  lbSelect->setSelectionMode(QAbstractItemView::SingleSelection);
  lbSelect->setUniformItemSizes(true);
  // The view does not take ownership of a delegate; its parent, the list, deletes it.
  lbSelect->setItemDelegate(new EntryDelegate(lbSelect));
  lbSelect->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(lbSelect);
  connect(lbSelect, &QListWidget::itemClicked, this, [this] { lbSelectClick(); });
  connect(lbSelect, &QListWidget::itemActivated, this, [this] { lbSelectClick(); });
}

void TListSelectDialog::Clear() {
  lbSelect->clear();
  // Numbering restarts, so the next entry added has index 0 again.
  added_ = 0;
}

void TListSelectDialog::SetSorted(bool sorted) {
  lbSelect->setSortingEnabled(sorted);
  // Orders the entries already present; later ones are inserted in order while sorting is on.
  // Turning it off leaves the rows as they stand.
  if (sorted) lbSelect->sortItems();
}

bool TListSelectDialog::Sorted() const {
  return lbSelect->isSortingEnabled();
}

void TListSelectDialog::Add(const QString& AItem) {
  auto* item = new QListWidgetItem(AItem);
  item->setData(kIndexRole, added_++);
  lbSelect->addItem(item);
}

// Searches for the stored number because rows move under sorting: after adding "b" and "a" to a
// sorted list, index 0 is still "b", though it is in row 1.
QString TListSelectDialog::GetItem(int Index) const {
  for (int row = 0; row < lbSelect->count(); ++row) {
    const QListWidgetItem* item = lbSelect->item(row);
    if (item->data(kIndexRole).toInt() == Index) return item->text();
  }
  return {};
}

int TListSelectDialog::Count() const {
  return lbSelect->count();
}

void TListSelectDialog::ShowList(QPoint APos, int AHeight) {
  const int count = lbSelect->count();
  if (count == 0) return;
  const QFontMetrics metrics(lbSelect->font());
  int widest = 0;
  for (int row = 0; row < count; ++row)
    widest = std::max(widest, metrics.horizontalAdvance(lbSelect->item(row)->text()));
  const int w = widest + 11;
  // With a widest text of 100 pixels, w is 111: a minimum width of 150 gives 150, and a minimum of
  // 0 gives 122.
  const int width = FWidth > w ? FWidth : w + 11;
  const int total = count * kItemHeight;
  // Ten entries need 170 pixels: a limit of 100 gives 100 and the list scrolls, while no limit
  // gives 176.
  const int height = AHeight != 0 && AHeight < total ? AHeight : total + 6;
  setFixedSize(width, height);
  // The size has to be set before this call, since PlaceForm uses it to keep the window in the
  // work area.
  PlaceForm(this, APos, false);
  // Clears the choice left from an earlier showing; lbSelectClick reports just an entry that is
  // current and selected.
  lbSelect->setCurrentRow(-1);
  show();
  lbSelect->setFocus(Qt::PopupFocusReason);
}

void TListSelectDialog::lbSelectClick() {
  if (!isVisible()) return;  // a click is also an activation on some styles
  const QListWidgetItem* item = lbSelect->currentItem();
  // The callback runs before the window closes and receives the number from Add, not the row.
  if (FOnSelect && item && item->isSelected()) FOnSelect(item->data(kIndexRole).toInt());
  close();
}

}  // namespace tessary
