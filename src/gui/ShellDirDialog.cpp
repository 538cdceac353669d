/*
 * Lets the user pick a folder from a tree, by typing or from a history list, with an optional pane
 * showing the folder's files. SetRoot chooses what the tree starts from and SetTreePath selects a
 * folder below it; both lead to ShellTreeViewChange, which brings the edit line, free space, OK
 * button and file pane into step. An empty selection stands for the root itself. The answer of
 * Execute is the text of the edit line, not the tree's selection. LoadFromIni should come before
 * Execute, since done saves the list and geometry under the names it stored.
 */
#include "gui/ShellDirDialog.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <cerrno>
#include <functional>
#include <vector>

#include "environment/ErrorWords.h"
#include "environment/FileUtils.h"
#include "environment/StrUtils.h"
#include "gui/ListUtils.h"
#include "gui/MsgDialogs.h"
#include "gui/SelectDialog.h"
#include "gui/ShellLinks.h"
#include "gui/Translate.h"
#include "settings/TaskMerge.h"
#include "settings/UnicodeIniFile.h"

namespace tessary {

namespace {

// At first the left panel gets what the file pane leaves: 891 - 480 = 411 pixels.
constexpr int kClientWidth = 891;
constexpr int kClientHeight = 406;
constexpr int kRightWidth = 480;  // room for a readable name column
constexpr int kRootButtonWidth = 94;
constexpr int kRootButtonHeight = 71;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// QFileSystemModel writes sizes and dates in the system's locale; the file
// pane shows them in the language of the windows, as the rest of the dialog
// (German "1,50 KiB" also where no German locale is installed).
class TShownLocaleFileModel : public QFileSystemModel {
 public:
  using QFileSystemModel::QFileSystemModel;

  // Only the display text of files in the size (1) and date (3) columns is replaced; folders,
  // other columns and other roles such as icons come from the base class.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole && !isDir(index)) {
      if (index.column() == 1) return QLocale().formattedDataSize(size(index));
      if (index.column() == 3) return QLocale().toString(lastModified(index), QLocale::ShortFormat);
    }
    return QFileSystemModel::data(index, role);
  }
};

std::string S(const QString& text) {
  return text.toStdString();
}

// Texts are written with CR LF line ends; Qt breaks lines at LF.
QString Lines(QString text) {
  return text.replace("\r\n", "\n");
}

// A folder path without trailing "/" ("/" stays).
QString CleanDir(const QString& dir) {
  if (dir.isEmpty()) return dir;
  // Also folds "." and ".." and doubled slashes, so that cleaned paths can be compared as plain
  // text, as IsBelow does.
  return QDir::cleanPath(dir);
}

bool IsDirectory(const QString& dir) {
  return !dir.isEmpty() && QFileInfo(dir).isDir();
}

// The folder itself counts as below. The added "/" keeps "/home/ab" from passing as part of
// "/home/a"; the root needs its own case because "//" would match no cleaned path.
bool IsBelow(const QString& path, const QString& folder) {
  if (folder == "/") return path.startsWith('/');
  return path == folder || path.startsWith(folder + '/');
}

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback, const QStyle* style) {
  return QIcon::fromTheme(QString::fromLatin1(name), style->standardIcon(fallback));
}

QToolButton* ImageButton(QWidget* parent, const char* name, const char* theme,
                         QStyle::StandardPixmap fallback) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setAutoRaise(true);
  // Without focus on the button, a click leaves the keyboard focus where it was.
  button->setFocusPolicy(Qt::NoFocus);
  button->setIcon(ThemeIcon(theme, fallback, parent->style()));
  button->setFixedSize(24, 24);
  return button;
}

// Entries of one directory, links not followed; false when it cannot be read.
struct DirEntry {
  std::string name;
  bool isDir;
};
bool ListEntries(const std::string& dir, std::vector<DirEntry>& entries) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  // readdir returns null both at the end and on failure; errno, cleared beforehand, tells the two
  // apart. Entries read before a failure stay in the list.
  errno = 0;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // This test has to keep out "." and "..", which readdir also yields, or DeleteTree would
    // descend into the same folder again and again.
    if (!IsSubDirName(name)) continue;
    struct stat st {};
    const bool isDir = lstat(JoinPath(dir, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    entries.push_back({name, isDir});
  }
  const bool ok = errno == 0;
  closedir(d);
  return ok;
}

// A folder we own loses its write protection, so that what it holds can go.
void MakeWritable(const std::string& dir) {
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return;
  const mode_t wanted = S_IRWXU;
  // Adds the owner's read, write and search bits and keeps the rest: 0555 becomes 0755. Reading
  // and searching are needed too, to list the folder and reach its entries.
  if ((st.st_mode & wanted) != wanted) chmod(dir.c_str(), (st.st_mode & 07777) | wanted);
}

}  // namespace

// Answers a folder that exists, or "/" as the last resort. SetRoot relies on rfPath giving "/"
// when the path it was handed is no folder.
QString RootFolderPath(TRootFolder root) {
  QString path;
  switch (root) {
    case rfDesktop:
      path = Q(GetShellFolder(CSIDL_DESKTOPDIRECTORY));
      break;
    case rfPersonal:
      path = Q(GetShellFolder(CSIDL_PERSONAL));
      break;
    case rfMyComputer:
    case rfPath:
      return QStringLiteral("/");
    case rfNetwork: {
      const QString gvfs = QStringLiteral("/run/user/%1/gvfs").arg(getuid());
      // Uses the user's gvfs mount folder when there is one, otherwise /mnt. The check at the end
      // still applies, so a missing /mnt leads to the home folder.
      path = QFileInfo(gvfs).isDir() ? gvfs : QStringLiteral("/mnt");
      break;
    }
  }
  path = CleanDir(path);
  if (IsDirectory(path)) return path;
  // A missing folder of the user's leads to the home folder, then to "/".
  const QString home = QDir::homePath();
  return IsDirectory(home) ? CleanDir(home) : QStringLiteral("/");
}

// Removes a tree depth first, adding to counts and going on after errors, so one stubborn file
// does not stop the rest. baseDir stays the same through the recursion while subDir grows; an
// empty subDir marks the top level, where removeBase false empties the folder but keeps it.
void DeleteTree(const std::string& baseDir, const std::string& subDir, bool removeBase,
                TDeleteCounts& counts) {
  const std::string dir = subDir.empty() ? baseDir : JoinPath(baseDir, subDir);
  struct stat st {};
  // A folder that is already gone counts neither as deleted nor as an error.
  if (lstat(dir.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    // A link given as the folder goes itself; its target stays.
    if (removeBase || !subDir.empty()) {
      if (unlink(dir.c_str()) == 0)
        ++counts.Files;
      else
        ++counts.Errors;
    }
    return;
  }
  MakeWritable(dir);
  std::vector<DirEntry> entries;
  // The listing is complete and its handle closed before anything is deleted, so deep trees do not
  // hold one open directory per level. A partial listing counts as an error, yet the entries found
  // are still worked through.
  if (!ListEntries(dir, entries)) ++counts.Errors;
  for (const DirEntry& e : entries) {
    if (e.isDir) DeleteTree(baseDir, JoinPath(subDir, e.name), removeBase, counts);
  }
  bool allFiles = true;
  for (const DirEntry& e : entries) {
    // lstat reported a link to a folder as no folder, so it is unlinked here and the tree it
    // points to is not entered.
    if (e.isDir) continue;
    if (unlink(JoinPath(dir, e.name).c_str()) == 0) {
      ++counts.Files;
    } else {
      ++counts.Errors;
      allFiles = false;
    }
  }
  // With a file left the folder cannot be empty; rmdir would be sure to fail and count the same
  // trouble twice.
  if (allFiles && (removeBase || !subDir.empty())) {
    if (rmdir(dir.c_str()) == 0)
      ++counts.Dirs;
    else
      ++counts.Errors;
  }
}

QString FreeSpaceText(const QString& dir) {
  if (dir.isEmpty()) return {};
  struct statvfs vfs {};
  if (statvfs(AddPathDelimiter(S(dir)).c_str(), &vfs) != 0) return {};
  // statvfs counts blocks in units of f_frsize. f_bavail is what an unprivileged user may still
  // take, without the reserved blocks: 262144 blocks of 4096 bytes are 1 GiB.
  const auto unit = static_cast<int64_t>(vfs.f_frsize);
  const int64_t free = static_cast<int64_t>(vfs.f_bavail) * unit;
  const int64_t total = static_cast<int64_t>(vfs.f_blocks) * unit;
  return Q(FormatSize(false, false, ShownDecimalSeparator(), free)) + _d(" free of ") +
         Q(FormatSize(false, false, ShownDecimalSeparator(), total));
}

TShellDirDialog::TShellDirDialog(QWidget* parent)
    : QDialog(parent), FLeftWidth(kClientWidth - kRightWidth), FRightWidth(kRightWidth) {
  setObjectName("ShellDirDialog");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  auto* top = new QHBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 0);
  Splitter = new QSplitter(Qt::Horizontal, this);
  Splitter->setObjectName("Splitter");
  Splitter->setChildrenCollapsible(false);
  Splitter->setHandleWidth(4);
  top->addWidget(Splitter);

  BuildLeftPanel();
  BuildRightPanel();
  Splitter->addWidget(PanelLeft);
  Splitter->addWidget(PanelRight);
  Splitter->setStretchFactor(0, 1);
  Splitter->setStretchFactor(1, 1);
  Splitter->setSizes({FLeftWidth, FRightWidth});
  BuildPopupMenu();

  // The models need the views built above, and SetRoot at the end needs the models. The menu has
  // to exist before TranslateTexts fills in its captions.
  CreateModels();
  TranslateTexts();
  ConnectControls();

  // Enter and F5 reach the dialog before the control that has the focus.
  installEventFilter(this);
  // Covers the widgets that exist now, viewports included; one added later needs the filter
  // installed separately.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);

  resize(kClientWidth, kClientHeight);
  PlaceForm(this, ScreenCenterPos);
  SetRoot(rfMyComputer);
}

void TShellDirDialog::BuildLeftPanel() {
  PanelLeft = new QWidget(Splitter);
  PanelLeft->setObjectName("PanelLeft");
  auto* left = new QVBoxLayout(PanelLeft);
  left->setContentsMargins(6, 6, 6, 6);
  auto* upper = new QHBoxLayout;
  left->addLayout(upper, 1);

  upper->addWidget(BuildRootButtons());
  ShellTreeView = new QTreeView(PanelLeft);
  ShellTreeView->setObjectName("ShellTreeView");
  ShellTreeView->setHeaderHidden(true);
  ShellTreeView->setSelectionMode(QAbstractItemView::SingleSelection);
  ShellTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ShellTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
  upper->addWidget(ShellTreeView, 1);

  left->addWidget(BuildSelectionPanel());
}

QWidget* TShellDirDialog::BuildRootButtons() {
  auto* rootFrame = new QFrame(PanelLeft);
  panRoot = rootFrame;
  rootFrame->setObjectName("panRoot");
  rootFrame->setFrameShape(QFrame::Panel);
  rootFrame->setFrameShadow(QFrame::Sunken);
  rootFrame->setAutoFillBackground(true);
  rootFrame->setBackgroundRole(QPalette::Mid);
  rootFrame->setFixedWidth(kRootButtonWidth + 2 * rootFrame->frameWidth());
  auto* roots = new QVBoxLayout(rootFrame);
  roots->setContentsMargins(rootFrame->frameWidth(), rootFrame->frameWidth(),
                            rootFrame->frameWidth(), rootFrame->frameWidth());
  roots->setSpacing(0);
  auto* group = new QButtonGroup(this);
  // A click on one root button releases the others. PressRootButton lifts this rule for a moment
  // when none is to stay down.
  group->setExclusive(true);
  auto rootButton = [&](const char* name, const char* theme, QStyle::StandardPixmap fallback) {
    auto* button = new QToolButton(rootFrame);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIcon(ThemeIcon(theme, fallback, style()));
    button->setIconSize(QSize(32, 32));
    button->setFixedSize(kRootButtonWidth, kRootButtonHeight);
    group->addButton(button);
    roots->addWidget(button);
    return button;
  };
  spbDesktop = rootButton("spbDesktop", "user-desktop", QStyle::SP_DesktopIcon);
  spbMyFiles = rootButton("spbMyFiles", "folder-documents", QStyle::SP_DirHomeIcon);
  spbComputer = rootButton("spbComputer", "computer", QStyle::SP_ComputerIcon);
  spbNetwork = rootButton("spbNetwork", "network-workgroup", QStyle::SP_DriveNetIcon);
  roots->addStretch(1);
  // Matches the root the constructor sets at its end.
  spbComputer->setChecked(true);
  return rootFrame;
}

QWidget* TShellDirDialog::BuildSelectionPanel() {
  Panel1 = new QWidget(PanelLeft);
  Panel1->setObjectName("Panel1");
  auto* bottom = new QGridLayout(Panel1);
  bottom->setContentsMargins(0, 4, 0, 0);
  Label1 = new QLabel(Panel1);
  Label1->setObjectName("Label1");
  cbxFiles = new QCheckBox(Panel1);
  cbxFiles->setObjectName("cbxFiles");
  spbHome = ImageButton(Panel1, "spbHome", "go-home", QStyle::SP_DirHomeIcon);
  spbUp = ImageButton(Panel1, "spbUp", "go-up", QStyle::SP_FileDialogToParent);
  spbNew = ImageButton(Panel1, "spbNew", "folder-new", QStyle::SP_FileDialogNewFolder);
  auto* line1 = new QHBoxLayout;
  line1->addWidget(Label1);
  line1->addSpacing(12);
  line1->addWidget(cbxFiles);
  line1->addStretch(1);
  line1->addWidget(spbHome);
  line1->addWidget(spbUp);
  line1->addWidget(spbNew);
  bottom->addLayout(line1, 0, 0);
  cbxSelectedDir = new QComboBox(Panel1);
  cbxSelectedDir->setObjectName("cbxSelectedDir");
  cbxSelectedDir->setEditable(true);
  // Enter in the line must not add an item by itself; the entries come from DirList, which AddDir
  // and RemoveDirFromList maintain.
  cbxSelectedDir->setInsertPolicy(QComboBox::NoInsert);
  cbxSelectedDir->setMaxVisibleItems(kMaxRecent);
  // The box is sized for 20 characters whatever it holds, so a long path in the history does not
  // widen the dialog.
  cbxSelectedDir->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbxSelectedDir->setMinimumContentsLength(20);
  bottom->addWidget(cbxSelectedDir, 1, 0);
  laVolHint = new QLabel(Panel1);
  laVolHint->setObjectName("laVolHint");
  btbOK = new QPushButton(Panel1);
  btbOK->setObjectName("btbOK");
  btbOK->setDefault(true);
  btbOK->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  btbCancel = new QPushButton(Panel1);
  btbCancel->setObjectName("btbCancel");
  btbCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  auto* line3 = new QHBoxLayout;
  line3->addWidget(laVolHint, 1);
  line3->addWidget(btbOK);
  line3->addWidget(btbCancel);
  bottom->addLayout(line3, 2, 0);

  return Panel1;
}

void TShellDirDialog::BuildRightPanel() {
  PanelRight = new QWidget(Splitter);
  PanelRight->setObjectName("PanelRight");
  auto* right = new QVBoxLayout(PanelRight);
  right->setContentsMargins(0, 6, 6, 6);
  ShellListView = new QTreeView(PanelRight);
  ShellListView->setObjectName("ShellListView");
  ShellListView->setRootIsDecorated(false);
  ShellListView->setItemsExpandable(false);
  ShellListView->setUniformRowHeights(true);
  ShellListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // F2 or a click on a selected entry starts renaming. The list model is writable, so a finished
  // edit renames the file on disk.
  ShellListView->setEditTriggers(QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::SelectedClicked);
  ShellListView->setSortingEnabled(true);
  ShellListView->sortByColumn(0, Qt::AscendingOrder);
  right->addWidget(ShellListView);
}

void TShellDirDialog::BuildPopupMenu() {
  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName("PopupMenu");
  itmCreate = PopupMenu->addAction(QString());
  itmCreate->setObjectName("itmCreate");
  itmDelete = PopupMenu->addAction(QString());
  itmDelete->setObjectName("itmDelete");
  PopupMenu->addSeparator();
  itmUpdate = PopupMenu->addAction(QString());
  itmUpdate->setObjectName("itmUpdate");
  // Has no handler, since choosing it just closes the menu. TranslateTexts finds it as the last
  // action, so it must stay at the end.
  QAction* itmCancel = PopupMenu->addAction(QString());
  itmCancel->setObjectName("itmCancel");
}

void TShellDirDialog::ConnectControls() {
  connect(spbDesktop, &QToolButton::clicked, this, &TShellDirDialog::spbDesktopClick);
  connect(spbMyFiles, &QToolButton::clicked, this, &TShellDirDialog::spbMyFilesClick);
  connect(spbComputer, &QToolButton::clicked, this, &TShellDirDialog::spbComputerClick);
  connect(spbNetwork, &QToolButton::clicked, this, &TShellDirDialog::spbNetworkClick);
  connect(spbUp, &QToolButton::clicked, this, &TShellDirDialog::spbUpClick);
  connect(spbHome, &QToolButton::clicked, this, &TShellDirDialog::spbHomeClick);
  connect(spbNew, &QToolButton::clicked, this, &TShellDirDialog::spbNewClick);
  connect(itmCreate, &QAction::triggered, this, &TShellDirDialog::spbNewClick);
  connect(itmDelete, &QAction::triggered, this, &TShellDirDialog::itmDeleteClick);
  connect(itmUpdate, &QAction::triggered, this, &TShellDirDialog::itmUpdateClick);
  connect(cbxFiles, &QCheckBox::clicked, this, &TShellDirDialog::cbxFilesClick);
  // textEdited comes only from the user's typing. The setEditText calls in ShellTreeViewChange and
  // ShowDirList therefore do not come back here as input.
  connect(cbxSelectedDir->lineEdit(), &QLineEdit::textEdited, this,
          &TShellDirDialog::cbxSelectedDirChange);
  connect(cbxSelectedDir, &QComboBox::activated, this, &TShellDirDialog::cbxSelectedDirCloseUp);
  connect(btbOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btbCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(Splitter, &QSplitter::splitterMoved, this, [this] {
    RememberWidths();
    FormResize();
  });
  connect(ShellTreeView, &QTreeView::customContextMenuRequested, this, [this](const QPoint& pos) {
    // A right click selects the folder under the mouse first.
    const QModelIndex index = ShellTreeView->indexAt(pos);
    if (index.isValid()) ShellTreeView->setCurrentIndex(index);
    // Without a selection the menu refers to the root of the tree, which must not be deleted.
    itmDelete->setEnabled(!SelectedPath().isEmpty());
    PopupMenu->popup(ShellTreeView->viewport()->mapToGlobal(pos));
  });
}

TShellDirDialog::~TShellDirDialog() = default;

void TShellDirDialog::TranslateTexts() {
  spbDesktop->setText(_d("Desktop"));
  spbMyFiles->setText(_d("Documents"));
  spbComputer->setText(_d("Computer"));
  spbNetwork->setText(_d("Network"));
  Label1->setText(_d("Directory:"));
  cbxFiles->setText(_d("Show files"));
  spbHome->setToolTip(_d("Go to default folder"));
  spbUp->setToolTip(_d("One folder up"));
  spbNew->setToolTip(_d("Create new folder"));
  cbxSelectedDir->setToolTip(_d("Directory"));
  btbOK->setText(_d("OK"));
  btbCancel->setText(_d("Cancel"));
  itmCreate->setText(_d("Create folder"));
  itmDelete->setText(_d("Delete folder"));
  itmUpdate->setText(_d("Update"));
  PopupMenu->actions().last()->setText(_d("Cancel"));
}

// Leaves the tree with no selection and the file pane without a folder, so a caller has to select
// again afterwards, as Execute, itmUpdateClick and the constructor do.
void TShellDirDialog::CreateModels() {
  // Both models are made anew on a refresh: QFileSystemModel has no way to
  // read an already listed folder again.
  const QDir::Filters hidden = FHidden ? QDir::Hidden | QDir::System : QDir::Filters();
  auto* treeModel = new QFileSystemModel(this);
  treeModel->setObjectName("TreeModel");
  treeModel->setReadOnly(true);
  treeModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | hidden);
  treeModel->sort(0, Qt::AscendingOrder);
  auto* listModel = new TShownLocaleFileModel(this);
  listModel->setObjectName("ListModel");
  // Allows renaming in the file pane, while the tree's model above is read-only.
  listModel->setReadOnly(false);
  listModel->setFilter(QDir::Files | QDir::NoDotAndDotDot | hidden);
  // setModel gives a view a new selection model but does not delete the old one. The old ones are
  // fetched before the switch and deleted after it, followed by the old models, which no view uses
  // by then.
  QItemSelectionModel* oldTreeSelection = ShellTreeView->selectionModel();
  QItemSelectionModel* oldListSelection = ShellListView->selectionModel();
  ShellTreeView->setModel(treeModel);
  for (int column = 1; column < treeModel->columnCount(); ++column)
    ShellTreeView->hideColumn(column);
  ShellListView->setModel(listModel);
  delete oldTreeSelection;
  delete oldListSelection;
  delete FTreeModel;
  delete FListModel;
  FTreeModel = treeModel;
  FListModel = listModel;
  // Has to be connected anew each time, because the selection model was replaced together with the
  // model.
  connect(ShellTreeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { ShellTreeViewChange(); });
  // Folders above the selected one are read and sorted in the background;
  // each step may move it, so it is brought into view again until the user
  // takes the tree in hand.
  connect(treeModel, &QFileSystemModel::directoryLoaded, this, [this] {
    if (FKeepVisible) MakeSelectedVisible();
  });
  connect(treeModel, &QFileSystemModel::layoutChanged, this, [this] {
    if (FKeepVisible) MakeSelectedVisible();
  });
  // In the constructor no root is known yet and SetRoot sets it later; on a refresh the old root
  // is put back here.
  if (!FRootPath.isEmpty()) {
    FTreeModel->setRootPath(FRootPath);
    ShellTreeView->setRootIndex(FTreeModel->index(FRootPath));
  }
}

void TShellDirDialog::PressRootButton(TRootFolder root) {
  QToolButton* buttons[] = {spbDesktop, spbMyFiles, spbComputer, spbNetwork};
  // A folder of its own as the root: no button stays down.
  spbDesktop->group()->setExclusive(root != rfPath);
  // i is compared with the enumerator's value, so the order of the array must follow TRootFolder.
  // rfPath matches none of the four.
  for (int i = 0; i < 4; ++i) buttons[i]->setChecked(i == static_cast<int>(root));
  spbDesktop->group()->setExclusive(true);
}

void TShellDirDialog::SetRoot(TRootFolder root, const QString& path) {
  FRoot = root;
  // A path that is no folder falls back to "/", and the next line then records the computer as
  // root so that its button goes down. FRootPath must be set before ClearSelection, which shows it
  // in the edit line.
  FRootPath = root == rfPath && IsDirectory(path) ? CleanDir(path) : RootFolderPath(root);
  if (root == rfPath && !IsDirectory(path)) FRoot = rfMyComputer;
  PressRootButton(FRoot);
  FTreeModel->setRootPath(FRootPath);
  ShellTreeView->setRootIndex(FTreeModel->index(FRootPath));
  ClearSelection();
}

void TShellDirDialog::ClearSelection() {
  ShellTreeView->selectionModel()->clear();
  // Called directly because the selection model sends no signal when nothing was selected, while
  // the root shown may still have changed.
  ShellTreeViewChange();
}

QString TShellDirDialog::SelectedPath() const {
  const QModelIndexList rows = ShellTreeView->selectionModel()->selectedRows();
  if (rows.isEmpty()) return {};
  return FTreeModel->filePath(rows.first());
}

QString TShellDirDialog::TreePath() const {
  const QString selected = SelectedPath();
  return selected.isEmpty() ? FRootPath : selected;
}

// Counts the folders between the selected one and the root shown: -1 without a selection, 0
// directly under the root, and with "/" as root 1 for "/home/ann". spbUpClick uses it to stop at
// the top level.
int TShellDirDialog::SelectedLevel() const {
  const QModelIndexList rows = ShellTreeView->selectionModel()->selectedRows();
  if (rows.isEmpty()) return -1;
  int level = 0;
  for (QModelIndex p = rows.first().parent(); p.isValid() && p != ShellTreeView->rootIndex();
       p = p.parent())
    ++level;
  return level;
}

void TShellDirDialog::SetTreePath(const QString& path) {
  const QString dir = CleanDir(path);
  // The root has no row of its own in the tree, so it is shown as no selection. A folder outside
  // the root gets the same treatment; callers wanting such a folder change the root first.
  if (dir == FRootPath || !IsBelow(dir, FRootPath)) {
    ClearSelection();
    return;
  }
  const QModelIndex index = FTreeModel->index(dir);
  if (!index.isValid()) {
    ClearSelection();
    return;
  }
  // The whole row is selected because selectedRows, which SelectedPath and others read, reports
  // only rows selected in full.
  ShellTreeView->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ShellTreeView->scrollTo(index, QAbstractItemView::PositionAtCenter);
  // Lets the model's loading signals scroll to the folder again; eventFilter clears it at the
  // first click, wheel turn or key in the tree.
  FKeepVisible = true;
}

void TShellDirDialog::MakeSelectedVisible() {
  const QModelIndexList rows = ShellTreeView->selectionModel()->selectedRows();
  if (!rows.isEmpty()) ShellTreeView->scrollTo(rows.first(), QAbstractItemView::PositionAtCenter);
}

// Opens the tree at a folder, with fallbacks: an empty argument means the default folder, and
// without one the desktop. A folder that does not exist gives way to the documents folder and then
// to the current directory.
void TShellDirDialog::SelectDir(const QString& d) {
  QString dir = d.isEmpty() ? FDefaultDir : d;
  if (dir.isEmpty()) {
    SetRoot(rfDesktop);
    return;
  }
  dir = CleanDir(dir);
  TRootFolder root = rfMyComputer;
  if (!IsDirectory(dir)) {
    dir = CleanDir(Q(GetShellFolder(CSIDL_PERSONAL)));
    if (!IsDirectory(dir)) dir = QDir::currentPath();
  } else {
    const QString network = RootFolderPath(rfNetwork);
    // When the network folder resolves to "/", the whole computer would count as network, so that
    // case is left out.
    if (network != "/" && IsBelow(dir, network)) root = rfNetwork;
  }
  // The root comes first: it clears the selection, and SetTreePath accepts only folders below the
  // current root.
  SetRoot(root);
  SetTreePath(dir);
  const QModelIndexList rows = ShellTreeView->selectionModel()->selectedRows();
  if (!rows.isEmpty()) ShellTreeView->expand(rows.first());
}

void TShellDirDialog::ShellTreeViewChange() {
  const QString selected = SelectedPath();
  QString line = selected.isEmpty() ? FRootPath : selected;
  if (!selected.isEmpty()) {
    // A link to a folder stands for the folder it points to.
    const QFileInfo info(selected);
    if (info.isSymLink() && !info.canonicalFilePath().isEmpty()) line = info.canonicalFilePath();
  }
  // While the user types, only the file pane follows. Writing the line here would replace the text
  // under the cursor, and cbxSelectedDirChange sets the button and the hint itself.
  if (!FTyping) {
    cbxSelectedDir->setEditText(line);
    btbOK->setEnabled(IsDirectory(line));
    laVolHint->setText(FreeSpaceText(line));
  }
  UpdateFileViewRoot();
}

void TShellDirDialog::UpdateFileViewRoot() {
  // A hidden pane need not read the folder; ShowFiles calls this again when it opens the pane.
  // isHidden is also right before the dialog itself is shown, unlike isVisible.
  if (PanelRight->isHidden()) return;
  const QString dir = TreePath();
  FListModel->setRootPath(dir);
  ShellListView->setRootIndex(FListModel->index(dir));
}

void TShellDirDialog::cbxSelectedDirChange(const QString& text) {
  // The tree follows what is typed as far as it names a folder; the line is
  // left as the user types it.
  FTyping = true;
  const bool exists = IsDirectory(text);
  // Typing "/home" letter by letter leaves the tree alone at "/ho" and moves it once the text
  // names a folder.
  if (exists) SelectDir(text);
  FTyping = false;
  btbOK->setEnabled(exists);
  laVolHint->setText(exists ? FreeSpaceText(text) : QString());
}

void TShellDirDialog::cbxSelectedDirCloseUp(int index) {
  if (index >= 0) SelectDir(cbxSelectedDir->itemText(index));
}

void TShellDirDialog::RememberWidths() {
  // Before the dialog is shown the splitter has no real sizes yet, and reading them would
  // overwrite the stored widths.
  if (!isVisible()) return;
  if (PanelRight->isHidden()) {
    // The right width is left as it was, so the file pane comes back as wide as before.
    FLeftWidth = PanelLeft->width();
  } else {
    const QList<int> sizes = Splitter->sizes();
    FLeftWidth = sizes.value(0, FLeftWidth);
    FRightWidth = sizes.value(1, FRightWidth);
  }
}

void TShellDirDialog::ShowFiles(bool show) {
  // Must run before the panel changes, while the current widths can still be read.
  RememberWidths();
  if (show) {
    PanelRight->show();
    UpdateFileViewRoot();
    Splitter->setSizes({FLeftWidth, FRightWidth});
    // The window grows by the file pane instead of squeezing the tree: 411 + 4 + 480 = 895 pixels
    // with the first widths.
    resize(FLeftWidth + Splitter->handleWidth() + FRightWidth, height());
    const QString line = cbxSelectedDir->currentText();
    // Showing the pane may have moved the tree, so the folder in the line is selected and centred
    // again if the current root contains it.
    if (IsDirectory(line) && IsBelow(CleanDir(line), FRootPath)) SetTreePath(line);
  } else {
    PanelRight->hide();
    resize(FLeftWidth, height());
  }
  ShellTreeViewChange();
  FormResize();
}

void TShellDirDialog::cbxFilesClick() {
  if (isVisible()) ShowFiles(cbxFiles->isChecked());
}

void TShellDirDialog::FormResize() {
  if (!cbxFiles->isChecked() || PanelRight->isHidden()) return;
  // Size and date as wide as their longest texts, a short type, and the
  // rest for the name, which matters most.
  const QFontMetrics metrics(ShellListView->font());
  const int pad = metrics.averageCharWidth() * 2;
  const QDateTime sample(QDate(2026, 12, 28), QTime(23, 59, 59));
  const int size = metrics.horizontalAdvance(QStringLiteral("999.99 KiB")) + pad;
  const int date =
      metrics.horizontalAdvance(QLocale::system().toString(sample, QLocale::ShortFormat)) + pad;
  const int type = metrics.averageCharWidth() * 10;
  // The name column gets the rest but at least 12 average characters. With characters of 6 pixels,
  // a viewport of 470 less 80, 60 and 110 leaves 220; one of 300 would leave 50 and gets 72, and
  // the view scrolls sideways.
  const int name = std::max(ShellListView->viewport()->width() - size - type - date,
                            metrics.averageCharWidth() * 12);
  const int widths[] = {name, size, type, date};
  for (int column = 0; column < 4; ++column) ShellListView->setColumnWidth(column, widths[column]);
}

void TShellDirDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FormResize();
}

// Runs the dialog from the folder in Dir and changes Dir only on OK, when it receives the line's
// text with a trailing delimiter. HomeDir has to be stored before SelectDir, which falls back on
// it when Dir is empty.
bool TShellDirDialog::Execute(const QString& ATitle, bool Hidden, bool FileView,
                              bool /*ZipAsFiles*/, const QString& HomeDir, QString& Dir) {
  setWindowTitle(ATitle);
  FDefaultDir = HomeDir;
  // The filter for hidden entries is set when the models are made, so a changed choice needs new
  // ones; SelectDir below then restores the selection.
  if (Hidden != FHidden) {
    FHidden = Hidden;
    CreateModels();
  }
  FFileView = FileView;
  SelectDir(Dir);
  ShellTreeViewChange();
  cbxFiles->setVisible(FileView);
  // The box keeps its state even when the caller wants no file view, so both conditions must hold
  // for the pane to open.
  ShowFiles(FileView && cbxFiles->isChecked());
  if (exec() != QDialog::Accepted) return false;
  Dir = Q(AddPathDelimiter(S(cbxSelectedDir->currentText())));
  return true;
}

void TShellDirDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FitFormToWorkArea(this);
  spbHome->setVisible(!FDefaultDir.isEmpty());
  spbHome->setToolTip(_d("Default: ") + FDefaultDir);
  ShowDirList();
  // The selection was made before the window was shown; now that the tree has its size, the folder
  // can be centred properly.
  MakeSelectedVisible();
  ShellTreeView->setFocus();
}

void TShellDirDialog::ShowDirList() {
  // clear empties the edit line, and filling an empty box puts its first entry there, so the text
  // is saved and put back.
  const QString text = cbxSelectedDir->currentText();
  cbxSelectedDir->clear();
  cbxSelectedDir->addItems(DirList);
  cbxSelectedDir->setEditText(text);
  // Nothing to drop down: a plain edit field.
  cbxSelectedDir->setStyleSheet(
      DirList.isEmpty() ? QStringLiteral("QComboBox { padding-right: 0px; }"
                                         " QComboBox::drop-down { width: 0px; border: none; }"
                                         " QComboBox::down-arrow { image: none; width: 0px; }")
                        : QString());
}

void TShellDirDialog::AddDir(const QString& dir) {
  if (dir.isEmpty()) return;
  AddToHistory(DirList, dir, kMaxRecent);
  ShowDirList();
}

void TShellDirDialog::RemoveDirFromList(const QString& dir) {
  for (int i = 0; i < DirList.size(); ++i) {
    if (DirList[i].compare(dir, Qt::CaseInsensitive) == 0) {
      DirList.removeAt(i);
      break;
    }
  }
  ShowDirList();
  if (cbxSelectedDir->count() > 0) cbxSelectedDir->setCurrentIndex(0);
}

void TShellDirDialog::btbOKClick() {
  AddDir(cbxSelectedDir->currentText());
}

// accept, reject and the title bar's close button end here, so the list and geometry are saved on
// cancel too. The folder is added first so that the saved list contains it, and saving precedes
// QDialog::done because RememberWidths reads the widths only from a visible dialog.
void TShellDirDialog::done(int result) {
  // Enter closes with OK as well; the chosen folder goes into the list either way.
  if (result == QDialog::Accepted) btbOKClick();
  try {
    SaveToIni();
  } catch (const std::exception&) {
    // The list and geometry are a convenience; closing goes on.
  }
  QDialog::done(result);
}

bool TShellDirDialog::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // Any of these inputs to the tree or its viewport means the user has taken over, so folders
  // still loading no longer scroll the view.
  if ((type == QEvent::MouseButtonPress || type == QEvent::Wheel || type == QEvent::KeyPress) &&
      (watched == ShellTreeView || ShellTreeView->isAncestorOf(qobject_cast<QWidget*>(watched))))
    FKeepVisible = false;
  // The file view's columns follow its width (window, splitter, scroll bar).
  if (event->type() == QEvent::Resize && watched == ShellListView->viewport()) FormResize();
  if (event->type() == QEvent::KeyPress && isVisible()) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the number pad carries the keypad modifier; without this mask it would not pass the
    // test for no modifiers.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    // Popups (the directory line's list, the menu) are windows of their own.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != this) return QDialog::eventFilter(watched, event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == 0) {
      accept();
      // Returning true keeps the key from the focused control, so it is not handled a second time
      // there.
      return true;
    }
    if (key->key() == Qt::Key_F5 && mods == 0) {
      itmUpdateClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TShellDirDialog::spbDesktopClick() {
  SetRoot(rfDesktop);
}

void TShellDirDialog::spbMyFilesClick() {
  SetRoot(rfPersonal);
}

void TShellDirDialog::spbComputerClick() {
  SetRoot(rfMyComputer);
}

void TShellDirDialog::spbNetworkClick() {
  SetRoot(rfNetwork);
}

void TShellDirDialog::spbUpClick() {
  if (FRoot == rfPersonal) {
    // The documents view gives way to the whole computer, at the folder above.
    const QString parent = Q(ParentDirectory(S(TreePath())));
    SetRoot(rfMyComputer);
    SetTreePath(parent);
  } else if (SelectedPath().isEmpty()) {
    SetRoot(rfMyComputer);
  } else if (SelectedLevel() > 0) {
    SetTreePath(Q(ParentDirectory(S(SelectedPath()))));
  }
  MakeSelectedVisible();
  ShellTreeView->setFocus();
}

void TShellDirDialog::spbHomeClick() {
  const QFileInfo home(FDefaultDir);
  // For a folder, isExecutable means that it may be entered; one that exists but is closed to the
  // user is reported like a missing one.
  if (!FDefaultDir.isEmpty() && home.isDir() && home.isExecutable()) {
    if (FRoot == rfNetwork) {
      // The default folder may lie outside the network root, so it becomes a root of its own, with
      // no root button down.
      SetRoot(rfPath, FDefaultDir);
    } else {
      SetRoot(rfMyComputer);
      SetTreePath(FDefaultDir);
      MakeSelectedVisible();
    }
  } else {
    ErrorDialog(Lines(Q(SafeFormat(S(_d("Directory not found:\r\n%s!")), S(FDefaultDir)))));
    RemoveDirFromList(FDefaultDir);
  }
  ShellTreeView->setFocus();
}

void TShellDirDialog::spbNewClick() {
  // The new folder goes into the selected one, or into the root shown when nothing is selected.
  const QString base = TreePath();
  QString name;
  if (TextQueryDialog(this, base, _d("New subdirectory:"), name)) {
    const QString full = Q(AddPathDelimiter(S(base))) + name;
    // mkpath also creates missing folders in between, so a name like "a/b" makes both, and it
    // succeeds if the folder already exists.
    if (QDir().mkpath(full)) {
      // From the root "/" the new folder can be reached whichever root was shown before.
      SetRoot(rfMyComputer);
      SetTreePath(full);
      MakeSelectedVisible();
    } else {
      ErrorDialog(Lines(Q(SafeFormat(S(_d("Could not create directory:\r\n%s!")), S(full)))));
    }
  }
  ShellTreeView->setFocus();
}

void TShellDirDialog::itmDeleteClick() {
  // Only a folder of the tree can go, never the root the tree shows.
  const QString path = SelectedPath();
  if (path.isEmpty()) return;
  // The answers follow the button order: 0 deletes for good, 1 moves to the trash, -1 is cancel.
  // The preselection of -1 puts the focus on the cancel button, so a hasty Enter deletes nothing.
  // With no option text the check box is hidden and cannot add 256 to the answer.
  const int choice =
      SelectOption(_d("Delete directory"), Q(SafeFormat(S(_d("Delete \"%s\"")), S(path))),
                   TMsgDlgType::mtConfirmation, fsBold, {_d("Definitely"), _d("To Trash")},
                   QString(), 0, -1, QString());
  if (choice < 0) return;
  // Moves the selection to the folder above, where there is one, before the folder disappears;
  // path was copied earlier and still names the one to delete.
  spbUpClick();
  bool failed = false;
  if (choice == 1) {
    if (ShellDeleteFolder(this, AddPathDelimiter(S(path)), true, false) == 0)
      InfoDialog(Q(SafeFormat(S(_d("%s moved to Trash!")), S(path))));
    else
      failed = true;
  } else {
    TDeleteCounts counts;
    // removeBase is true, so the folder itself goes together with its contents.
    DeleteTree(S(path), std::string(), true, counts);
    if (counts.Errors == 0)
      InfoDialog(
          Q(SafeFormat(S(_d("%u directories with %u files deleted!")), counts.Dirs, counts.Files)));
    else
      failed = true;
  }
  if (failed) ErrorDialog(Lines(Q(SafeFormat(S(_d("Error deleting directory:\r\n%s!")), S(path)))));
  // Runs after a failure too, since part of the tree may be gone by then. If the deleted folder
  // was still selected, the refresh clears the selection.
  itmUpdateClick();
}

void TShellDirDialog::itmUpdateClick() {
  // The tree comes back as it was: the same folders open, the same one
  // selected (as far as they still exist).
  QStringList expanded;
  // Visits only the children of open folders and notes a parent before its children, so the
  // folders are opened again from the top down.
  const std::function<void(const QModelIndex&)> collect = [&](const QModelIndex& parent) {
    for (int row = 0; row < FTreeModel->rowCount(parent); ++row) {
      const QModelIndex child = FTreeModel->index(row, 0, parent);
      if (!ShellTreeView->isExpanded(child)) continue;
      expanded << FTreeModel->filePath(child);
      collect(child);
    }
  };
  collect(ShellTreeView->rootIndex());
  // Has to be read before CreateModels deletes the model the selection belongs to.
  const QString selected = SelectedPath();
  CreateModels();
  for (const QString& path : expanded) {
    if (IsDirectory(path)) ShellTreeView->expand(FTreeModel->index(path));
  }
  if (IsDirectory(selected))
    SetTreePath(selected);
  else
    ClearSelection();
}

// Takes the history, the position and the widths from a section of the file. The names are stored
// before the check, so that closing the dialog can write a file that does not exist yet; with an
// empty section nothing is read or saved.
void TShellDirDialog::LoadFromIni(const std::string& iniName, const std::string& section) {
  FIniName = iniName;
  FIniSection = section;
  if (section.empty() || !QFileInfo::exists(Q(iniName))) return;
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(iniName);
  DirList.clear();
  for (int i = 0; i < kMaxRecent; ++i) {
    const QString value = Q(ini.ReadString(section, "History" + std::to_string(i), ""));
    // Empty entries are skipped, so a gap in the numbering closes up: History0 and History2 become
    // the first two items.
    if (!value.isEmpty()) DirList << value;
  }
  const int top = ini.ReadInteger(section, "Top", 0);
  const int leftPos = ini.ReadInteger(section, "Left", x());
  const int h = ini.ReadInteger(section, "Height", height());
  // On a visible dialog this makes the present widths the defaults for keys missing from the
  // section.
  RememberWidths();
  FLeftWidth = ini.ReadInteger(section, "DirWidth", FLeftWidth);
  FRightWidth = ini.ReadInteger(section, "FileWidth", FRightWidth);
  cbxFiles->setChecked(ini.ReadBool(section, "Fileview", false));
  Splitter->setSizes({FLeftWidth, FRightWidth});
  resize(FLeftWidth + Splitter->handleWidth() + FRightWidth, h);
  // 0 is also the default for a missing key and means no stored position, so the dialog is
  // centred.
  if (top == 0)
    PlaceForm(this, ScreenCenterPos);
  else
    move(leftPos, top);
  ShowDirList();
}

void TShellDirDialog::SaveToIni() {
  if (FIniName.empty() || FIniSection.empty()) return;
  // Declared before ini and therefore destroyed after it, so the lock object spans the reading,
  // the changes and the writing of the file.
  const TSettingsFileLock lock(FIniName);
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FIniName, false);
  // Clears leftovers of a longer list: after shrinking from 5 entries to 3, History3 and History4
  // would otherwise come back at the next load.
  ini.EraseSection(FIniSection);
  for (int i = 0; i < DirList.size(); ++i)
    ini.WriteString(FIniSection, "History" + std::to_string(i), S(DirList[i]));
  ini.WriteInteger(FIniSection, "Top", y());
  ini.WriteInteger(FIniSection, "Left", x());
  ini.WriteInteger(FIniSection, "Height", height());
  // Fetches the widths the user last dragged the splitter to, just before they are written.
  RememberWidths();
  ini.WriteInteger(FIniSection, "DirWidth", FLeftWidth);
  ini.WriteInteger(FIniSection, "FileWidth", FRightWidth);
  ini.WriteBool(FIniSection, "Fileview", cbxFiles->isChecked());
  ini.UpdateFile();
}

}  // namespace tessary
