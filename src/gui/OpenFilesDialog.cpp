/*
 * Builds the chooser once in its constructor, then reuses it for each call of Execute. Execute
 * stores the start folder in FPath, empties leSubdir and runs ReadDirectory, which refills the
 * subfolder list, FFiles and the filter box and ends in ShowFileList. From then on leSubdir is the
 * state that matters: SubDirSelected rewrites it and reads the new folder, while ShownDirectory
 * and Entry both derive their paths from it. The result code of exec decides whether the selected
 * rows or the mask go to the caller.
 */
#include "gui/OpenFilesDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "environment/FileUtils.h"
#include "gui/ListSelectDialog.h"
#include "gui/ListUtils.h"
#include "gui/Translate.h"

namespace tessary {

namespace {

constexpr int kSideWidth = 136;
constexpr int kTallButtonHeight = 51;
constexpr int kButtonHeight = 31;

// Looks for the pieces anywhere in the extension, not only as the whole of it, so "bak1" and "BAK"
// both match "bak". This affects just the filter entries; the files themselves stay in the list.
bool IsExcluded(const QString& extension) {
  for (const char* text : ExcludedExtensions) {
    if (extension.contains(QLatin1String(text), Qt::CaseInsensitive)) return true;
  }
  return false;
}

// A button whose caption wraps onto a second line when it is too long.
QPushButton* WrappedButton(QWidget* parent, const char* name, QLabel*& caption) {
  // The button has no text of its own, because the wrapping is done by a label laid over it. The
  // label comes back through caption so that TranslateTexts can fill it and copy the text into the
  // button's accessible name, which would otherwise be empty.
  auto* button = new QPushButton(parent);
  button->setObjectName(name);
  button->setFixedSize(kSideWidth, kTallButtonHeight);
  auto* layout = new QHBoxLayout(button);
  layout->setContentsMargins(6, 2, 6, 2);
  caption = new QLabel(button);
  caption->setWordWrap(true);
  caption->setAlignment(Qt::AlignCenter);
  // Without this the label would take the clicks meant for the button beneath it.
  caption->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(caption);
  return button;
}

QPushButton* SideButton(QWidget* parent, const char* name) {
  auto* button = new QPushButton(parent);
  button->setObjectName(name);
  button->setFixedSize(kSideWidth, kButtonHeight);
  return button;
}

}  // namespace

TOpenFilesDialog::TOpenFilesDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("OpenFilesDialog");
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(8, 6, 8, 8);
  top->addWidget(BuildPathPanel());
  top->addWidget(BuildSubDirPanel());
  top->addWidget(BuildFilePanel(), 1);

  // The panels must exist by now: TranslateTexts and the connections below use control pointers
  // that the Build methods set and nothing else initialises.
  TranslateTexts();
  connect(bbSubDir, &QToolButton::clicked, this, &TOpenFilesDialog::bbSubDirClick);
  connect(btnAll, &QPushButton::clicked, this, &TOpenFilesDialog::btnAllClick);
  connect(btnNone, &QPushButton::clicked, this, &TOpenFilesDialog::btnNoneClick);
  // kResultFilter (2) differs from Accepted (1) and Rejected (0), which lets Execute tell this
  // button from OK and Cancel.
  connect(bbFilter, &QPushButton::clicked, this, [this] { done(kResultFilter); });
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(FilterComboBox, &QComboBox::currentIndexChanged, this, [this] { ShowFileList(); });

  resize(368, 438);
  PlaceForm(this, ScreenCenterPos);
}

QWidget* TOpenFilesDialog::BuildPathPanel() {
  paTop = new QWidget(this);
  paTop->setObjectName("paTop");
  auto* pathLayout = new QVBoxLayout(paTop);
  pathLayout->setContentsMargins(0, 0, 0, 0);
  pathLayout->setSpacing(2);
  lePathLabel = new QLabel(paTop);
  lePath = new QLineEdit(paTop);
  lePath->setObjectName("lePath");
  lePath->setReadOnly(true);
  lePathLabel->setBuddy(lePath);
  pathLayout->addWidget(lePathLabel);
  pathLayout->addWidget(lePath);
  return paTop;
}

QWidget* TOpenFilesDialog::BuildSubDirPanel() {
  paSubDir = new QWidget(this);
  paSubDir->setObjectName("paSubDir");
  auto* subLayout = new QGridLayout(paSubDir);
  subLayout->setContentsMargins(0, 4, 0, 0);
  subLayout->setVerticalSpacing(2);
  leSubdirLabel = new QLabel(paSubDir);
  leSubdir = new QLineEdit(paSubDir);
  leSubdir->setObjectName("leSubdir");
  leSubdir->setReadOnly(true);
  leSubdirLabel->setBuddy(leSubdir);
  bbSubDir = new QToolButton(paSubDir);
  bbSubDir->setObjectName("bbSubDir");
  bbSubDir->setFixedSize(26, 26);
  bbSubDir->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  subLayout->addWidget(leSubdirLabel, 0, 0, 1, 2);
  subLayout->addWidget(leSubdir, 1, 0);
  subLayout->addWidget(bbSubDir, 1, 1);
  return paSubDir;
}

QWidget* TOpenFilesDialog::BuildFilePanel() {
  paFiles = new QWidget(this);
  paFiles->setObjectName("paFiles");
  auto* files = new QGridLayout(paFiles);
  files->setContentsMargins(0, 6, 0, 0);
  FileListBox = new QListWidget(paFiles);
  FileListBox->setObjectName("FileListBox");
  // Needed for btnAllClick, since selectAll can mark several rows only in a multiple selection
  // mode.
  FileListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FileListBox->setUniformItemSizes(true);
  // The list spans rows 0 to 8 beside the right-hand column. Row 2 takes the spare height, which
  // keeps the filter at the top and the buttons at the bottom when the dialog grows; row 5 is a
  // fixed gap of 8 pixels.
  files->addWidget(FileListBox, 0, 0, 9, 1);
  Label1 = new QLabel(paFiles);
  Label1->setObjectName("Label1");
  FilterComboBox = new QComboBox(paFiles);
  FilterComboBox->setObjectName("FilterComboBox");
  FilterComboBox->setFixedWidth(kSideWidth);
  Label1->setBuddy(FilterComboBox);
  files->addWidget(Label1, 0, 1);
  files->addWidget(FilterComboBox, 1, 1);
  files->setRowStretch(2, 1);
  btnAll = SideButton(paFiles, "btnAll");
  btnNone = SideButton(paFiles, "btnNone");
  bbFilter = WrappedButton(paFiles, "bbFilter", bbFilterLabel);
  OKBtn = WrappedButton(paFiles, "OKBtn", OKBtnLabel);
  OKBtn->setDefault(true);
  CancelBtn = SideButton(paFiles, "CancelBtn");
  files->addWidget(btnAll, 3, 1);
  files->addWidget(btnNone, 4, 1);
  files->setRowMinimumHeight(5, 8);
  files->addWidget(bbFilter, 6, 1);
  files->addWidget(OKBtn, 7, 1);
  files->addWidget(CancelBtn, 8, 1);
  return paFiles;
}

// Defined here because the unique_ptr needs the complete TListSelectDialog, which the header only
// declares. FSubDirs is destroyed before the QDialog base, so the list has left its parent's
// children by then and is not deleted twice.
TOpenFilesDialog::~TOpenFilesDialog() = default;

void TOpenFilesDialog::TranslateTexts() {
  setWindowTitle(_("Select files"));
  lePathLabel->setText(_("Directory:"));
  leSubdirLabel->setText(_("Subdirectory:"));
  Label1->setText(_("Filter:"));
  btnAll->setText(_("Select all"));
  btnNone->setText(_("Select none"));
  bbFilterLabel->setText(_("Add selected filter"));
  bbFilter->setAccessibleName(bbFilterLabel->text());
  OKBtnLabel->setText(_("Add selected files"));
  OKBtn->setAccessibleName(OKBtnLabel->text());
  CancelBtn->setText(_("Cancel"));
  btnAll->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  btnNone->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
  CancelBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
}

QString TOpenFilesDialog::ShownDirectory() const {
  return QString::fromStdString(JoinPath(FPath.toStdString(), leSubdir->text().toStdString()));
}

// leSubdir keeps "/" as its separator and the backslash appears only in the result. With "a/b" in
// the field, "x.txt" becomes "a\b\x.txt"; a mask passes through in the same way.
QString TOpenFilesDialog::Entry(const QString& name) const {
  QString entry =
      QString::fromStdString(JoinPath(leSubdir->text().toStdString(), name.toStdString()));
  return entry.replace('/', '\\');
}

QString TOpenFilesDialog::CurrentMask() const {
  // An empty filter box has no current data and yields an empty string, so the mask falls back to
  // showing everything.
  const QString mask = FilterComboBox->currentData().toString();
  return mask.isEmpty() ? QStringLiteral("*.*") : mask;
}

bool TOpenFilesDialog::Execute(const QString& ATitle, const QString& APath, QStringList& FList,
                               bool ASubDir) {
  FSubDirs = std::make_unique<TListSelectDialog>(this);
  FSubDirs->setObjectName("SubDirList");
  // The list reads the new folder after its own click has ended.
  FSubDirs->SetOnSelect([this](int index) {
    // The call is queued, so it may arrive after Execute has released the list; SubDirSelected
    // tests FSubDirs for that case. With this as context, Qt drops the call if the dialog itself
    // is gone.
    QMetaObject::invokeMethod(
        this, [this, index] { SubDirSelected(index); }, Qt::QueuedConnection);
  });
  if (!ATitle.isEmpty()) setWindowTitle(ATitle);
  FPath = APath;
  lePath->setText(APath);
  lePath->setCursorPosition(0);
  // Must come before ReadDirectory and exec, or a subfolder left from the previous call would end
  // up in the new entries.
  leSubdir->clear();
  paSubDir->setVisible(ASubDir);
  ReadDirectory(APath, false);
  const int result = exec();
  bool taken = true;
  // FList is replaced, not extended. OK with no row selected gives an empty FList and still
  // returns true; Cancel and Esc leave FList as it was.
  if (result == QDialog::Accepted) {
    FList.clear();
    for (int row = 0; row < FileListBox->count(); ++row) {
      const QListWidgetItem* item = FileListBox->item(row);
      if (item->isSelected()) FList << Entry(item->text());
    }
  } else if (result == kResultFilter) {
    FList = QStringList{Entry(CurrentMask())};
  } else {
    taken = false;
  }
  FSubDirs.reset();
  return taken;
}

void TOpenFilesDialog::ReadDirectory(const QString& dir, bool below) {
  // Execute has already made the list, with its callback. This covers a direct call to this public
  // method outside Execute.
  if (!FSubDirs) FSubDirs = std::make_unique<TListSelectDialog>(this);
  FSubDirs->Clear();
  // Keeps the entries in the order they are added, which is the order of the directory listing
  // below.
  FSubDirs->SetSorted(false);
  // Names in the order a user looks for them; ".." comes first.
  const QFileInfoList entries = QDir(dir).entryInfoList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDot, QDir::Name | QDir::IgnoreCase);
  QStringList extensions;
  FFiles.clear();
  for (const QFileInfo& entry : entries) {
    const QString name = entry.fileName();
    if (entry.isDir()) {
      // At the start folder below is false and ".." is left out, which is what stops the user from
      // climbing above it.
      if (name != ".." || below) FSubDirs->Add(name);
      continue;
    }
    if (!entry.isFile()) continue;  // a dangling link, a socket
    FFiles << name;
    const QString extension = QString::fromStdString(GetExt(name.toStdString()));
    if (IsExcluded(extension)) continue;
    // Extensions differing only in case share one entry, and the first spelling met is kept:
    // "a.PDF" followed by "b.pdf" gives the single mask "*.PDF".
    if (!extensions.contains(extension, Qt::CaseInsensitive)) extensions << extension;
  }
  extensions.sort(Qt::CaseInsensitive);
  FFilterText = _("all") + "|*.*";
  for (const QString& extension : extensions)
    FFilterText += "|" + extension + _(" files") + "|*." + extension;

  const QStringList parts = FFilterText.split('|');
  // Clearing and filling the box would emit currentIndexChanged and rebuild the file list on
  // half-filled data. With signals blocked, the list is built once, by the explicit ShowFileList
  // at the end.
  const QSignalBlocker blocker(FilterComboBox);
  FilterComboBox->clear();
  // Descriptions sit at even positions and masks at odd ones. The test on i + 1 makes sure that a
  // description without a mask after it is never read past the end.
  for (int i = 0; i + 1 < parts.size(); i += 2) FilterComboBox->addItem(parts[i], parts[i + 1]);
  FilterComboBox->setCurrentIndex(0);
  ShowFileList();
}

void TOpenFilesDialog::ShowFileList() {
  const std::string mask = CurrentMask().toStdString();
  // Rebuilding the rows also drops the selection, so files picked under one filter do not stay
  // selected after a switch to another.
  FileListBox->clear();
  for (const QString& name : FFiles) {
    if (MatchesSearchMask(name.toStdString(), mask)) FileListBox->addItem(name);
  }
}

void TOpenFilesDialog::bbSubDirClick() {
  if (!FSubDirs) return;
  // As long as its entries need, but never beyond the bottom of the screen.
  const QPoint pos = PointBelowControl(bbSubDir, 0, 2);
  const int room = WorkAreaAt(pos).bottom() - pos.y();
  // The space below the button is used as a limit only when it exceeds four rows; otherwise 0 is
  // passed in its place.
  FSubDirs->ShowList(pos, room > 4 * TListSelectDialog::kItemHeight ? room : 0);
}

void TOpenFilesDialog::SubDirSelected(int AIndex) {
  if (!FSubDirs) return;
  const QString name = FSubDirs->GetItem(AIndex);
  if (name.isEmpty()) return;
  QString sub = leSubdir->text();
  if (name == "..") {
    // Cuts the last component: "a/b" becomes "a", and "a", having no slash, becomes empty, which
    // means the start folder again.
    const int slash = sub.lastIndexOf('/');
    sub = slash < 0 ? QString() : sub.left(slash);
  } else {
    sub = QString::fromStdString(JoinPath(sub.toStdString(), name.toStdString()));
  }
  // The field must be set first, because ShownDirectory reads it back. An empty sub passes false
  // for below and so removes ".." from the new list.
  leSubdir->setText(sub);
  ReadDirectory(ShownDirectory(), !sub.isEmpty());
}

void TOpenFilesDialog::btnAllClick() {
  // Reaches just the rows that the current mask shows, as the other files have no row.
  FileListBox->selectAll();
}

void TOpenFilesDialog::btnNoneClick() {
  FileListBox->clearSelection();
}

}  // namespace tessary
