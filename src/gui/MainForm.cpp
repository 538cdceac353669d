/*
 * Runs the main window: it loads the copy tasks, lets the user edit them, runs one on a worker
 * thread and saves them. CopySettings points to the task on display; the edit handlers write into
 * it, and ShowSettings fills the controls from it again. Combo box entries and tasks_ run in
 * parallel, so an index is valid for both. Saving goes through WriteSettings, which merges against
 * savedTasks_, while readFailed_ and keepUnreadable_ protect a file that could not be read. During
 * a run running_ is set and the controls are disabled, but events are still handled.
 */
#include "gui/MainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <exception>
#include <thread>

#include "environment/ErrorWords.h"
#include "environment/FileUtils.h"
#include "environment/ProgramPaths.h"
#include "environment/StrUtils.h"
#include "ftp/FtpTls.h"
#include "gui/FtpDialog.h"
#include "gui/GuiFrontEnd.h"
#include "gui/MainCommandLine.h"
#include "gui/MainDialogs.h"
#include "gui/MainRules.h"
#include "gui/MsgDialogs.h"
#include "gui/OpenFilesDialog.h"
#include "gui/PasswordDialog.h"
#include "gui/QuitSignals.h"
#include "gui/ShellDirDialog.h"
#include "gui/Translate.h"
#include "settings/CertFiles.h"
#include "settings/TaskFile.h"
#include "settings/TaskMerge.h"
#include "settings/UnicodeIniFile.h"
#include "transfer/SyncedFrontEnd.h"
#include "transfer/TaskRun.h"

namespace tessary {

namespace {

constexpr const char* kConfigSection = "Config";
constexpr const char* kSourceSection = "Source";
constexpr const char* kStatusSection = "Status";

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

std::string S(const QString& text) {
  return text.toStdString();
}

// The icon comes from the desktop's icon theme when that has one of this name, otherwise from the
// widget style. The parent owns the button.
QToolButton* FlatButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon,
                        const char* theme) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setIcon(QIcon::fromTheme(theme, parent->style()->standardIcon(icon)));
  button->setAutoRaise(true);
  // Like the flat buttons it stands for, it never takes the focus.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

// Keeps the normal focus policy of a push button, unlike FlatButton, so the keyboard can reach it.
QPushButton* ImageButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon,
                         const char* theme) {
  auto* button = new QPushButton(parent);
  button->setObjectName(name);
  button->setIcon(QIcon::fromTheme(theme, parent->style()->standardIcon(icon)));
  return button;
}

// Lays the file list out in two columns that share the list's width.
class TwoColumnList final : public QListWidget {
 public:
  explicit TwoColumnList(QWidget* parent) : QListWidget(parent) {
    // Entries run down the first column and wrap into the next; Adjust lays them out again when
    // the size changes.
    setFlow(QListView::TopToBottom);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QListWidget::resizeEvent(event);
    const int row = fontMetrics().height() + 2;
    // A viewport 400 pixels wide gives cells of 400 / 2 - 1 = 199, so two columns take 398 and
    // fit. The lower limit of 40 keeps the cells usable in a very narrow list.
    setGridSize(QSize(std::max(40, viewport()->width() / 2 - 1), row));
  }
};

}  // namespace

// The order of the steps matters. The controls come first because LoadTasks fills two of them, and
// the command line is read before LoadTasks because that needs IniName and Force. The runner
// follows the certificate search, whose results it takes.
TMainForm::TMainForm(const std::vector<std::string>& args, QWidget* parent) : QMainWindow(parent) {
  setObjectName("MainForm");
  BuildControls();
  TranslateTexts();

  AppPath = GetAppDataPath("", true);
  UserPath = DocumentsPath();
  ProgVersName = ProgramNameLine();
  ProgVersDate = ProgramDateLine();
  setWindowTitle(_("Copy file(s) via FTP") + " (" + Q(ProgramVersionText()) + ")");

  const TMainCommandLine cmd = ParseMainCommandLine(args);
  Force = cmd.Force;
  WaitPrompt = cmd.WaitPrompt;
  AltIni = cmd.AltIni;
  FileList = cmd.FileList;
  IniName = MainSettingsFileName(AppPath, kSettingsBaseName, AltIni);

  try {
    const TCertFiles certs = FindCertFiles(AppPath, GetProgramFolder());
    CertFolder = certs.Folder;
    RootCertFile = certs.RootCertFile;
    CertFile = certs.CertFile;
    KeyFile = certs.KeyFile;
    SSLPassword = certs.SSLPassword;
  } catch (const std::exception& e) {
    // The system's trusted CAs serve without them.
    ShowError(this, Q(e.what()));
  }

  const int lastTask = LoadTasks();

  int index = lastTask;
  // A task named on the command line replaces the last one used. If no name matches, index stays
  // -1 rather than falling back to another task, which an unattended run would then copy by
  // mistake.
  if (!cmd.TaskName.empty()) {
    index = -1;
    for (int i = 0; i < TaskCount(); ++i) {
      if (SameText(tasks_[i]->TaskName, cmd.TaskName)) {
        index = i;
        break;
      }
    }
  }
  // Without a task to run, the force option is dropped and the window opens as usual.
  if (index < 0) Force = false;
  // The stored index may lie past the end of the list: 5 with three tasks selects nothing.
  cbxTask->setCurrentIndex(index < TaskCount() ? index : -1);

  run_ = std::make_unique<TTaskRun>(CertFolder, RootCertFile, CertFile, KeyFile, SSLPassword);
  ftpDialog_ = std::make_unique<TFtpDialog>(this);
  passwordDialog_ = std::make_unique<TPasswordDialog>(this);
  dirDialog_ = std::make_unique<TShellDirDialog>(this);
  filesDialog_ = std::make_unique<TOpenFilesDialog>(this);
  transferStatus_ = std::make_unique<TTransferStatus>(this);
  // Queued: the request is handled between the runner's waits, like every
  // other event of the window.
  connect(transferStatus_.get(), &TTransferStatus::CancelRequested, this, &TMainForm::CancelRequest,
          Qt::QueuedConnection);
}

TMainForm::~TMainForm() {
  // The controls outlive this part of the form: an edit that loses the
  // focus while they are torn down must not call a handler of a form that
  // is half gone.
  for (QObject* control : findChildren<QObject*>()) control->disconnect(this);
}

// Returns the stored index of the last task, or 0 if reading fails before that value is reached.
// The index is not checked here; the constructor does that.
int TMainForm::LoadTasks() {
  int lastTask = 0;
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(IniName);
    tasks_ = ReadTasks(ini);
    // The tasks as they were read. WriteSettings later hands them to the merge as the base to
    // compare with.
    savedTasks_ = CopyTasks(tasks_);
    // Entry i of the box stands for tasks_[i]. AddTask and btnDelTaskClick change both together,
    // and any other code that adds, removes or sorts tasks must do the same.
    for (const std::unique_ptr<TCopySettings>& task : tasks_) cbxTask->addItem(Q(task->TaskName));
    lastTask = ini.ReadInteger(kConfigSection, "LastTask", 0);
    LoadSourceHistory(ini, kSourceSection, cbxSource);
    const TTaskFileCheck check = CheckTaskFile(ini, tasks_);
    // Saving would put an empty list in the place of tasks we cannot read.
    keepUnreadable_ = check.Unreadable;
    // An unattended run writes nothing and must not wait for a box.
    if (check.Unreadable && !Force) {
      ShowError(this, Q(SafeFormat(S(_("The settings file \"%s\" holds no task that Tessary can "
                                       "read. It is kept as it is.")),
                                   IniName)));
    }
    if (check.ExposesPasswords && !Force) {
      ShowInfo(this, _("Tessary"),
               Q(SafeFormat(S(_("The settings file \"%s\" holds stored passwords and other users "
                                "can read it. When Tessary saves it, only you can read it.")),
                            IniName)));
    }
  } catch (const std::exception& e) {
    // Writing at the end would replace the tasks that could not be read.
    readFailed_ = true;
    ShowError(this, Q(e.what()) + "\n" + _("The tasks will not be saved."));
  }
  return lastTask;
}

// Qt's Tab order follows the order in which the controls are created, so the panels are built from
// top to bottom. Only the file panel has a stretch factor and takes the extra height.
// ConnectControls comes last because it uses controls of all three panels.
void TMainForm::BuildControls() {
  auto* central = new QWidget(this);
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(8, 8, 8, 4);
  setCentralWidget(central);
  BuildTaskPanel(central);
  outer->addWidget(paTop);
  BuildFilePanel(central);
  outer->addWidget(paFileList, 1);
  BuildTargetPanel(central);
  outer->addWidget(paBottom);

  sbStatus = new QStatusBar(this);
  sbStatus->setObjectName("sbStatus");
  setStatusBar(sbStatus);
  resize(441, 521);
  ConnectControls();
}

void TMainForm::BuildTaskPanel(QWidget* central) {
  // Task and source.
  paTop = new QWidget(central);
  paTop->setObjectName("paTop");
  auto* top = new QGridLayout(paTop);
  top->setContentsMargins(0, 0, 0, 0);
  top->setVerticalSpacing(2);
  Label4 = new QLabel(paTop);
  Label4->setObjectName("Label4");
  cbxTask = new QComboBox(paTop);
  cbxTask->setObjectName("cbxTask");
  cbxTask->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  btnNewtask = FlatButton(paTop, "btnNewtask", QStyle::SP_FileIcon, "document-new");
  btnDuplTask = FlatButton(paTop, "btnDuplTask", QStyle::SP_FileDialogContentsView, "edit-copy");
  btnDelTask = FlatButton(paTop, "btnDelTask", QStyle::SP_TrashIcon, "edit-delete");
  Label1 = new QLabel(paTop);
  Label1->setObjectName("Label1");
  cbxSource = new QComboBox(paTop);
  cbxSource->setObjectName("cbxSource");
  cbxSource->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  cbxSource->setMaxVisibleItems(20);
  // A long task name or folder is elided; it must not widen the window
  // beyond the screen.
  for (QComboBox* combo : {cbxTask, cbxSource}) {
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(20);
  }
  btnSourceDir = FlatButton(paTop, "btnSourceDir", QStyle::SP_DirOpenIcon, "folder-open");
  // The buddy receives the focus when the Alt key of the label is pressed, as with Alt+N for
  // "&Name of copy task:".
  Label4->setBuddy(cbxTask);
  Label1->setBuddy(cbxSource);
  top->addWidget(Label4, 0, 0, 1, 4);
  top->addWidget(cbxTask, 1, 0);
  top->addWidget(btnNewtask, 1, 1);
  top->addWidget(btnDuplTask, 1, 2);
  top->addWidget(btnDelTask, 1, 3);
  top->addItem(new QSpacerItem(0, 6), 2, 0);
  top->addWidget(Label1, 3, 0, 1, 4);
  // Spans the columns of the task box and its first two buttons, so that btnSourceDir stands right
  // below btnDelTask.
  top->addWidget(cbxSource, 4, 0, 1, 3);
  top->addWidget(btnSourceDir, 4, 3);
}

void TMainForm::BuildFilePanel(QWidget* central) {
  // Files, exclusions and prefix.
  paFileList = new QWidget(central);
  paFileList->setObjectName("paFileList");
  auto* files = new QGridLayout(paFileList);
  files->setContentsMargins(0, 6, 0, 0);
  files->setVerticalSpacing(2);
  Label2 = new QLabel(paFileList);
  Label2->setObjectName("Label2");
  lbFiles = new TwoColumnList(paFileList);
  lbFiles->setObjectName("lbFiles");
  // Several entries can be marked at once, and btnRemFilesClick removes them together.
  lbFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Label2->setBuddy(lbFiles);
  btnNewFiles = FlatButton(paFileList, "btnNewFiles", QStyle::SP_DialogResetButton, "edit-clear");
  btnAddFiles = FlatButton(paFileList, "btnAddFiles", QStyle::SP_FileDialogNewFolder, "list-add");
  btnRemFiles =
      FlatButton(paFileList, "btnRemFiles", QStyle::SP_DialogDiscardButton, "list-remove");
  auto* fileButtons = new QVBoxLayout;
  fileButtons->addWidget(btnNewFiles);
  fileButtons->addStretch(1);
  fileButtons->addWidget(btnAddFiles);
  fileButtons->addWidget(btnRemFiles);
  labelExclude_ = new QLabel(paFileList);
  edExcludeFilter = new QLineEdit(paFileList);
  edExcludeFilter->setObjectName("edExcludeFilter");
  labelExclude_->setBuddy(edExcludeFilter);
  labelPrefix_ = new QLabel(paFileList);
  edPrefix = new QLineEdit(paFileList);
  edPrefix->setObjectName("edPrefix");
  labelPrefix_->setBuddy(edPrefix);
  files->addWidget(Label2, 0, 0);
  files->addWidget(lbFiles, 1, 0);
  files->addLayout(fileButtons, 1, 1);
  files->addItem(new QSpacerItem(0, 4), 2, 0);
  files->addWidget(labelExclude_, 3, 0);
  files->addWidget(edExcludeFilter, 4, 0);
  files->addWidget(labelPrefix_, 5, 0);
  files->addWidget(edPrefix, 6, 0);
  // The height this panel gains goes to the list alone; the rows of labels and edit fields keep
  // theirs.
  files->setRowStretch(1, 1);
}

void TMainForm::BuildTargetPanel(QWidget* central) {
  // Target, overwrite, rename and the buttons.
  paBottom = new QWidget(central);
  paBottom->setObjectName("paBottom");
  auto* bottom = new QGridLayout(paBottom);
  bottom->setContentsMargins(0, 6, 0, 0);
  bottom->setVerticalSpacing(4);
  Label3 = new QLabel(paBottom);
  Label3->setObjectName("Label3");
  edDest = new QLineEdit(paBottom);
  edDest->setObjectName("edDest");
  // Only shows the URL that ShowSettings builds from the task's FtpPar. The target is changed in
  // the dialog that btnFtpClick opens.
  edDest->setReadOnly(true);
  Label3->setBuddy(edDest);
  btnFtp = ImageButton(paBottom, "btnFtp", QStyle::SP_DriveNetIcon, "network-server");
  rgOverwrite = new QGroupBox(paBottom);
  rgOverwrite->setObjectName("rgOverwrite");
  auto* overwrite = new QHBoxLayout(rgOverwrite);
  // The position of a button is the value of OvWrMode: 0 always, 1 only newer, 2 never.
  // ShowSettings and rgOverwriteClick both count on this order. The shared parent makes the
  // buttons exclude each other.
  for (int i = 0; i < 3; ++i) {
    rgOverwriteItems[i] = new QRadioButton(rgOverwrite);
    rgOverwriteItems[i]->setObjectName(QString("rgOverwrite%1").arg(i));
    overwrite->addWidget(rgOverwriteItems[i], 1);
  }
  cbRename = new QCheckBox(paBottom);
  cbRename->setObjectName("cbRename");
  edNewName = new QLineEdit(paBottom);
  edNewName->setObjectName("edNewName");
  btnCopyName = FlatButton(paBottom, "btnCopyName", QStyle::SP_ArrowLeft, "edit-paste");
  auto* rename = new QHBoxLayout;
  rename->addWidget(cbRename);
  rename->addWidget(edNewName, 1);
  rename->addWidget(btnCopyName);
  btnInfo = ImageButton(paBottom, "btnInfo", QStyle::SP_MessageBoxInformation, "help-about");
  btnShortcut = ImageButton(paBottom, "btnShortcut", QStyle::SP_DesktopIcon, "user-desktop");
  btnCopy = ImageButton(paBottom, "btnCopy", QStyle::SP_ArrowUp, "go-up");
  btnQuit = ImageButton(paBottom, "btnQuit", QStyle::SP_DialogCloseButton, "application-exit");
  btnCopy->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnInfo);
  buttons->addWidget(btnShortcut);
  buttons->addStretch(1);
  buttons->addWidget(btnCopy);
  buttons->addWidget(btnQuit);
  bottom->addWidget(Label3, 0, 0, 1, 2);
  bottom->addWidget(edDest, 1, 0);
  bottom->addWidget(btnFtp, 1, 1);
  bottom->addWidget(rgOverwrite, 2, 0, 1, 2);
  bottom->addLayout(rename, 3, 0, 1, 2);
  bottom->addItem(new QSpacerItem(0, 8), 4, 0);
  bottom->addLayout(buttons, 5, 0, 1, 2);
}

void TMainForm::ConnectControls() {
  connect(btnNewtask, &QToolButton::clicked, this, &TMainForm::btnNewtaskClick);
  connect(btnDuplTask, &QToolButton::clicked, this, &TMainForm::btnDuplTaskClick);
  connect(btnDelTask, &QToolButton::clicked, this, &TMainForm::btnDelTaskClick);
  // Any choice of another task shows it, by mouse or by keyboard, so that
  // the task selected is always the task shown.
  connect(cbxTask, &QComboBox::activated, this, &TMainForm::cbxTaskCloseUp);
  connect(btnSourceDir, &QToolButton::clicked, this, &TMainForm::SourceSelectBtnClick);
  // Qt sends activated only for a choice made by the user, so the setCurrentIndex call in
  // ShowSettings does not lead back into the handler.
  connect(cbxSource, &QComboBox::activated, this, &TMainForm::cbxSourceCloseUp);
  connect(btnNewFiles, &QToolButton::clicked, this, &TMainForm::btnNewFilesClick);
  connect(btnAddFiles, &QToolButton::clicked, this, &TMainForm::btnAddFilesClick);
  connect(btnRemFiles, &QToolButton::clicked, this, &TMainForm::btnRemFilesClick);
  // Typed text goes into the task at once: a flat button takes no focus, so
  // waiting for the field to lose it would let a button's redraw drop it.
  connect(edExcludeFilter, &QLineEdit::textEdited, this, &TMainForm::edExcludeFilterExit);
  // Qt does not send textEdited for setText, so filling a field from code is not taken for typing.
  // Code that sets a text and wants it in the task must call the handler itself, as
  // btnCopyNameClick does.
  connect(edPrefix, &QLineEdit::textEdited, this, &TMainForm::edPrefixExit);
  connect(edNewName, &QLineEdit::textEdited, this, &TMainForm::edNewNameExit);
  connect(edExcludeFilter, &QLineEdit::editingFinished, this, &TMainForm::edExcludeFilterExit);
  connect(edPrefix, &QLineEdit::editingFinished, this, &TMainForm::edPrefixExit);
  connect(edNewName, &QLineEdit::editingFinished, this, &TMainForm::edNewNameExit);
  // Unlike clicked, toggled is also sent when code changes the box. ShowSettings and
  // btnCopyNameClick rely on that to update the task's rename flag.
  connect(cbRename, &QCheckBox::toggled, this, &TMainForm::cbRenameClick);
  connect(btnCopyName, &QToolButton::clicked, this, &TMainForm::btnCopyNameClick);
  for (QRadioButton* item : rgOverwriteItems)
    connect(item, &QRadioButton::clicked, this, &TMainForm::rgOverwriteClick);
  connect(btnFtp, &QPushButton::clicked, this, &TMainForm::btnFtpClick);
  connect(btnInfo, &QPushButton::clicked, this, &TMainForm::btnInfoClick);
  connect(btnShortcut, &QPushButton::clicked, this, &TMainForm::btnShortcutClick);
  connect(btnCopy, &QPushButton::clicked, this, &TMainForm::CopyShownTask);
  connect(btnQuit, &QPushButton::clicked, this, &TMainForm::btnQuitClick);
}

// Needs the controls from BuildControls and the language already chosen. The title set here is
// replaced in the constructor by one with the version. The letter after "&" is the Alt key of a
// control; the English texts use no letter twice, so a new text needs a free one.
void TMainForm::TranslateTexts() {
  setWindowTitle(_("Copy file(s) to FTP server"));
  Label4->setText(_("&Name of copy task:"));
  btnNewtask->setToolTip(_("New copy task"));
  btnDuplTask->setToolTip(_("Duplicate copy task"));
  btnDelTask->setToolTip(_("Remove copy task"));
  Label1->setText(_("&Source directory:"));
  btnSourceDir->setToolTip(_("Select source directory"));
  Label2->setText(_("&Files:"));
  btnNewFiles->setToolTip(_("Clear all"));
  btnAddFiles->setToolTip(_("Add files to be copied"));
  btnRemFiles->setToolTip(_("Remove items from list"));
  labelExclude_->setText(_("E&xclude files matching to:"));
  edExcludeFilter->setToolTip(_("Separate multiple filters by comma"));
  labelPrefix_->setText(_("Common subdirectory &prefix:"));
  Label3->setText(_("FTP &target directory:"));
  btnFtp->setToolTip(_("FTP settings"));
  rgOverwrite->setTitle(_("Overwrite"));
  rgOverwriteItems[0]->setText(_("&always"));
  rgOverwriteItems[1]->setText(_("only n&ewer"));
  rgOverwriteItems[2]->setText(_("ne&ver"));
  cbRename->setText(_("&rename to:"));
  btnCopyName->setToolTip(_("Inherit filename"));
  btnShortcut->setText(_("&Desktop shortcut"));
  btnShortcut->setToolTip(_("Create desktop shortcut to start current task directly"));
  btnCopy->setText(_("&Copy"));
  btnCopy->setToolTip(_("Copy selected file(s) via FTP"));
  btnQuit->setText(_("&Quit"));
  btnQuit->setToolTip(_("Quit program"));
}

// Signed, so that it can be compared with combo box indexes, which are -1 when nothing is
// selected.
int TMainForm::TaskCount() const {
  return static_cast<int>(tasks_.size());
}

// at() also catches a negative index: the cast turns -1 into a huge number, and std::out_of_range
// is thrown.
TCopySettings& TMainForm::Task(int index) const {
  return *tasks_.at(static_cast<size_t>(index));
}

// Qt sends this event again when a hidden window is shown once more, but the first filling must
// happen once. An unattended run never shows the window, so nothing it needs may be left to
// FormShow.
void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void TMainForm::FormShow() {
  // A file that could not be read is never written, not even its histories.
  const bool keepFile = readFailed_ || keepUnreadable_;
  if (!keepFile) ftpDialog_->Init(IniName, std::string());
  transferStatus_->LoadFromIni(keepFile ? std::string() : IniName, kStatusSection);
  // From here on the task selected by the constructor is the one the handlers edit. If none is
  // selected, CopySettings stays as it was.
  if (cbxTask->currentIndex() >= 0) CopySettings = tasks_[cbxTask->currentIndex()].get();
  ShowSettings(*CopySettings);
}

// Fills all controls from the task. The argument must be the task CopySettings points to, because
// changing the rename box below runs cbRenameClick, which writes through CopySettings. Callers
// that switch tasks therefore set CopySettings first.
void TMainForm::ShowSettings(TCopySettings& settings) {
  // Disabling a field that has the focus can make it send editingFinished. CopySettings may
  // already point to the next task by then, and without this flag the old text would be written
  // into it.
  showing_ = true;
  AddSourceToHistory(cbxSource, Q(settings.Source));
  // A source that is not empty was just put at the head of the history, so entry 0 shows it.
  if (cbxSource->count() > 0) cbxSource->setCurrentIndex(0);

  // The list shows the entries sorted, as the user finds them best.
  QStringList entries;
  for (const std::string& entry : settings.SFiles) entries << Q(ShownEntry(entry));
  // Only the copy for display is sorted and SFiles keeps its own order. A row number in the list
  // is therefore no index into SFiles.
  std::stable_sort(entries.begin(), entries.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  lbFiles->clear();
  lbFiles->addItems(entries);

  const TFileListState state = FileListState(settings.SFiles, !settings.FtpPar.Host.empty());
  const bool one = state.Rename;
  cbRename->setEnabled(one);
  btnRemFiles->setEnabled(state.Remove);
  btnNewFiles->setEnabled(state.Remove);
  edExcludeFilter->setEnabled(state.Exclude);
  edExcludeFilter->setText(Q(settings.Exclude));
  edPrefix->setText(Q(settings.Prefix));
  edDest->setText(settings.FtpPar.Host.empty() ? QString() : Q(GetFtpUrl(settings.FtpPar, true)));
  btnCopy->setEnabled(state.Copy);
  // Any value other than 0 and 1 is shown as 2, so a stored 7 appears as "never". This keeps the
  // index within the three buttons and picks the choice that overwrites nothing.
  const int mode = settings.OvWrMode == 0 ? 0 : settings.OvWrMode == 1 ? 1 : 2;
  rgOverwriteItems[mode]->setChecked(true);
  showing_ = false;

  // A change of the check box runs its handler: a task whose renaming is no
  // longer possible loses its rename flag.
  if (one) {
    cbRename->setChecked(settings.Rename);
    edNewName->setText(Q(settings.NewName));
  } else {
    cbRename->setChecked(false);
    edNewName->clear();
  }
  // Repeated from cbRenameClick, because toggled is sent only for a change: a box that already had
  // the right state ran no handler.
  edNewName->setEnabled(cbRename->isChecked());
  btnCopyName->setEnabled(cbRename->isChecked());
}

// Null selects DefCopySettings, so CopySettings can be used without a test even when the last task
// is gone. Edits made then go into that default object and not into the task list.
void TMainForm::SetShown(TCopySettings* settings) {
  CopySettings = settings != nullptr ? settings : &DefCopySettings;
}

// The pointer and the name are taken before the move, which leaves task empty. The pointer stays
// valid as tasks_ grows, because the vector moves only the owning pointers and not the settings
// themselves.
void TMainForm::AddTask(std::unique_ptr<TCopySettings> task) {
  SetShown(task.get());
  cbxTask->addItem(Q(task->TaskName));
  tasks_.push_back(std::move(task));
  cbxTask->setCurrentIndex(TaskCount() - 1);
}

// True means that name can be used for a new task. When the name is refused the user gets a
// message and the dialog is not repeated; name has been overwritten by then, so callers must not
// use it after false.
bool TMainForm::AskTaskName(const QString& title, const QString& proposal, std::string& name) {
  QString text = proposal;
  if (!TextQueryDialog(this, title, _("Taskname:"), text)) return false;
  name = S(text);
  // Tasks are known by their names, also to Brantide and other windows.
  switch (CheckNewTaskName(tasks_, name)) {
    case TTaskNameCheck::Ok:
      return true;
    case TTaskNameCheck::Empty:
      ShowError(this, _("A copy task needs a name."));
      return false;
    case TTaskNameCheck::Taken:
      ShowError(this, Q(SafeFormat(S(_("A copy task named \"%s\" exists already.")), name)));
      return false;
  }
  return false;
}

void TMainForm::btnNewtaskClick() {
  std::string name;
  if (!AskTaskName(_("New copy task"), QString(), name)) return;
  AddTask(std::make_unique<TCopySettings>(name));
  // The new task is shown at once, also when no folder is chosen next.
  ShowSettings(*CopySettings);
  // Sets the folder of the new task. If the user cancels, the task remains without one and is
  // still saved below.
  SourceSelectBtnClick();
  SaveAfterEdit();
}

void TMainForm::btnDuplTaskClick() {
  std::string name;
  if (!AskTaskName(_("Duplicate copy task"), Q(CopySettings->TaskName), name)) return;
  // The copy is made from *CopySettings before AddTask turns that pointer to the new task.
  AddTask(std::make_unique<TCopySettings>(name, *CopySettings));
  ShowSettings(*CopySettings);
  SourceSelectBtnClick();
  SaveAfterEdit();
}

void TMainForm::btnDelTaskClick() {
  const int index = cbxTask->currentIndex();
  // Nothing selected: the empty task is shown and there is nothing to remove.
  if (TaskCount() == 0 || index < 0) return;
  const std::string question = SafeFormat(S(_("Remove task: \r\n%s?")), S(cbxTask->currentText()));
  if (!AskConfirm(this, Q(question))) return;
  cbxTask->removeItem(index);
  // CopySettings still points to the erased task until SetShown below, so nothing in between may
  // use it. Neither removeItem nor setCurrentIndex sends activated, which is why the task is
  // switched here by hand.
  tasks_.erase(tasks_.begin() + index);
  const int next = SelectionAfterRemoval(index, TaskCount());
  cbxTask->setCurrentIndex(next);
  SetShown(next >= 0 ? tasks_[next].get() : nullptr);
  ShowSettings(*CopySettings);
  SaveAfterEdit();
}

void TMainForm::cbxTaskCloseUp() {
  if (TaskCount() == 0 || cbxTask->currentIndex() < 0) return;
  SetShown(tasks_[cbxTask->currentIndex()].get());
  ShowSettings(*CopySettings);
}

// The variable start carries the preselected folder into the dialog and the chosen one out of it.
// The task is changed only in memory; callers that need it on disk save afterwards.
void TMainForm::SourceSelectBtnClick() {
  QString start = cbxSource->currentText();
  if (start.isEmpty()) start = Q(UserPath);
  if (!dirDialog_->Execute(_("Select source directory"), true, true, true, Q(UserPath), start))
    return;
  CopySettings->Source = AddPathDelimiter(S(start));
  ShowSettings(*CopySettings);
}

void TMainForm::cbxSourceCloseUp() {
  CopySettings->Source = AddPathDelimiter(S(cbxSource->currentText()));
  // Showing the task again also moves the chosen folder to the head of the history.
  ShowSettings(*CopySettings);
}

void TMainForm::btnNewFilesClick() {
  if (CopySettings->SFiles.empty()) return;
  if (!AskConfirm(this, _("Delete all items?"))) return;
  CopySettings->SFiles.clear();
  ShowSettings(*CopySettings);
  SaveAfterEdit();
}

void TMainForm::btnAddFilesClick() {
  const QString dir = cbxSource->currentText();
  if (dir.isEmpty()) {
    ShowError(this, _("Select directory first!"));
    return;
  }
  QStringList chosen;
  if (!filesDialog_->Execute(_("File(s) to copy"), dir, chosen, true)) return;
  // Entries are kept in their stored form; ShowSettings turns them into the shown form with
  // ShownEntry.
  for (const QString& entry : chosen) CopySettings->SFiles.push_back(StoredEntry(S(entry)));
  ShowSettings(*CopySettings);
  SaveAfterEdit();
}

void TMainForm::btnRemFilesClick() {
  const int selected = static_cast<int>(lbFiles->selectedItems().size());
  if (selected == 0) {
    ShowError(this, _("Please select at least one entry!"));
    return;
  }
  const std::string question =
      selected == 1 ? SafeFormat(S(_("Remove %u entry?")), 1u)
                    : SafeFormat(S(_("Remove %u entries?")), static_cast<std::uint32_t>(selected));
  const bool remove = AskConfirm(this, Q(question));
  if (remove) {
    std::vector<std::string> chosen;
    // The texts identify the entries, since the rows are sorted differently from SFiles. They are
    // copied now because ShowSettings clears the list and deletes its items.
    for (const QListWidgetItem* item : lbFiles->selectedItems()) chosen.push_back(S(item->text()));
    RemoveEntries(CopySettings->SFiles, chosen);
  }
  // Also runs after a "No"; the list is then rebuilt and its selection is lost.
  ShowSettings(*CopySettings);
  if (remove) SaveAfterEdit();
}

// Like the next two handlers, changes the task in memory only. The text reaches the file with the
// next save, at the latest when the window closes.
void TMainForm::edExcludeFilterExit() {
  if (!showing_) CopySettings->Exclude = S(edExcludeFilter->text());
}

void TMainForm::edPrefixExit() {
  if (!showing_) CopySettings->Prefix = S(edPrefix->text());
}

void TMainForm::edNewNameExit() {
  if (!showing_) CopySettings->NewName = S(edNewName->text());
}

// Has no test of showing_, since ShowSettings depends on this handler when it changes the box.
void TMainForm::cbRenameClick() {
  CopySettings->Rename = cbRename->isChecked();
  edNewName->setEnabled(cbRename->isChecked());
  btnCopyName->setEnabled(cbRename->isChecked());
}

// Takes the first entry in the order of SFiles, which need not be the first one in the sorted
// list. With no files the present name stays. Setting the check mark runs cbRenameClick, which
// stores the flag and enables the field.
void TMainForm::btnCopyNameClick() {
  if (!CopySettings->SFiles.empty()) edNewName->setText(Q(CopySettings->SFiles.front()));
  edNewNameExit();
  cbRename->setChecked(true);
}

// Looks for the checked button instead of asking which one was clicked, so that CopyShownTask can
// call it without a click.
void TMainForm::rgOverwriteClick() {
  for (int i = 0; i < 3; ++i) {
    if (rgOverwriteItems[i]->isChecked()) CopySettings->OvWrMode = i;
  }
}

void TMainForm::btnFtpClick() {
  // Asked of the TLS layer itself, from the same certificate configuration
  // as the client's.
  const TlsAvailability tls = CheckTlsAvailability(
      TlsSettingsFor(CertFolder, RootCertFile, CertFile, KeyFile, SSLPassword));
  // The dialog edits FtpPar in place. When it is accepted, ShowSettings brings the target URL and
  // the state of the copy button up to date.
  if (ftpDialog_->Execute(CopySettings->FtpPar, false, tls.Available, false, tls.Reason)) {
    ShowSettings(*CopySettings);
    SaveAfterEdit();
  }
}

void TMainForm::btnInfoClick() {
  ShowInfo(this, _("Tessary"),
           Q(ProgVersName) + " - " + Q(ProgVersDate) + "\n" + Q(ProgramCopyright()) + "\n" +
               _("Tessary project, Am Hafen 3, 20457 Hamburg, Germany"));
}

void TMainForm::btnShortcutClick() {
  const std::string& name = CopySettings->TaskName;
  if (Trim(name).empty()) {
    // The shortcut starts a task by its name; without one it would be a
    // hidden file that starts whatever task was last selected.
    ShowError(this, _("A desktop shortcut needs a copy task with a name."));
    return;
  }
  const std::string question =
      SafeFormat(S(_("Create desktop shortcut to start copy task  \"%s\"")), name);
  if (!AskYesNo(this, Q(question))) return;
  const std::string link = DesktopShortcutFile(name);
  if (QFileInfo::exists(Q(link))) {
    const std::string replace = SafeFormat(S(_("Replace existing desktop icon for \"%s\"?")), name);
    if (!AskConfirm(this, Q(replace))) return;
  }
  // AltIni is passed as it was given to this window, so the shortcut looks for its task in the
  // same settings file.
  const int error = CreateTaskShortcut(link, ShortcutArguments(name, AltIni),
                                       SafeFormat(S(_("Copy files for %s")), name));
  if (error == 0) return;
  // A missing desktop folder, a name too long for a file, or a name with
  // control characters that no desktop entry may hold.
  const std::string reason =
      error == EINVAL ? S(_("The task name holds control characters.")) : SysErrorMessage(error);
  ShowError(this,
            Q(SafeFormat(S(_("Cannot create the desktop shortcut \"%s\":\r\n%s")), link, reason)));
}

void TMainForm::btnQuitClick() {
  close();
}

void TMainForm::CopyShownTask() {
  // A click that arrives while a run pumps events.
  if (running_) return;
  // The state on display is written to the task once more, so the run does what the window shows.
  // A stored overwrite mode of 7, shown as "never", becomes 2 here although no button was clicked.
  edNewNameExit();
  CopySettings->Rename = cbRename->isChecked();
  rgOverwriteClick();
  if (CopySettings->FtpPar.Host.empty() || CopySettings->FtpPar.Username.empty()) btnFtpClick();
  RunTask(false, *CopySettings);
}

// Runs the task on a worker thread and returns what Execute counted, or 0 at once if a run is
// already active. It returns only after the run has ended, but window events are handled all the
// while. An exception from the run is passed on to the caller.
std::uint32_t TMainForm::RunTask(bool unattended, TCopySettings& settings) {
  if (running_) return 0;
  running_ = true;
  // The task stays alive while the run pumps events: nothing that could
  // remove or switch it can be clicked meanwhile.
  centralWidget()->setEnabled(false);
  TGuiFrontEnd frontEnd(*this);
  // The run connects, logs in and waits on a worker thread; this thread
  // runs the window (and shows what the run reports) until it ends.
  TSyncedFrontEnd synced(frontEnd, MainSync);
  runFrontEnd_ = &synced;
  // The files from the command line belong to the unattended run only; a click on the copy button
  // ignores them.
  const std::vector<std::string> extra = unattended ? FileList : std::vector<std::string>();
  std::uint32_t count = 0;
  std::exception_ptr failure;
  QEventLoop loop;
  // The worker uses the local variables of this function by reference, so the function must not be
  // left before join().
  std::thread worker([&] {
    try {
      count = run_->Execute(synced, settings, extra);
    } catch (...) {
      // An exception that left the thread function would end the program. It is kept and thrown
      // again on the window's thread.
      failure = std::current_exception();
    }
    // Queued, so that it also works when the run ends before loop.exec() has started: the call
    // waits in the event queue, whereas a direct quit() would be lost and the loop would never
    // end.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  // After join() the worker has finished writing count and failure, and both can be read here.
  worker.join();
  // The front end is a local object, so CancelRequest must not find its address after this
  // function ends.
  runFrontEnd_ = nullptr;
  lastRunFailed_ = frontEnd.Failed();
  // Done before the window is enabled again, since from then on an edit could save the task.
  frontEnd.ForgetTypedPasswords(settings);
  centralWidget()->setEnabled(true);
  running_ = false;
  // Thrown only now, so that the window is enabled and running_ is cleared even after a failed
  // run.
  if (failure) std::rethrow_exception(failure);
  return count;
}

// True means that an unattended run took place and ExitCode() holds its result; main then ends
// without showing the window. The task comes from tasks_ and not from CopySettings, which is set
// to the selected task only when the window is shown.
bool TMainForm::CheckRemote() {
  const int index = cbxTask->currentIndex();
  if (!Force || TaskCount() == 0 || index < 0) return false;
  // Nobody may be there to click: the run's boxes answer for themselves.
  SetUnattendedBoxes(UnattendedBoxSeconds());
  const std::uint32_t count = RunTask(true, *tasks_[index]);
  SetUnattendedBoxes(0);
  // A failure takes precedence over the count. Otherwise a count of 3 gives exit code 1, and a
  // count of 0 gives 0.
  exitCode_ = lastRunFailed_ ? kRunFailedExitCode : count > 0 ? 1 : 0;
  return true;
}

// A count of -5000 starts a new display at 0 of 5000. A following 1200 shows 1200 of the size that
// the runner reports.
void TMainForm::ShowFileProgress(TFileAction /*action*/, std::int64_t count, bool /*speedLimit*/) {
  // A negative count announces the size of the stream that begins.
  if (count < 0)
    transferStatus_->UpdateProgress(0, -count);
  else
    transferStatus_->UpdateProgress(count, run_->FileSize());
}

void TMainForm::ShowStatusText(const QString& text) {
  if (text.isEmpty())
    sbStatus->clearMessage();
  else
    sbStatus->showMessage(text);
}

// Runs on the window's thread while the worker may be inside Execute, so Stop() and Cancel() must
// allow calls from another thread. It only asks for the end; RunTask still waits for the worker.
// Outside a run there is no front end to stop.
void TMainForm::CancelRequest() {
  // Also when the request comes from closing the window: the result says so.
  transferStatus_->MarkCancelled();
  if (runFrontEnd_ != nullptr) runFrontEnd_->Stop();
  run_->Cancel();
}

// Writes the tasks and histories to target. A failure leaves as an exception, which both callers
// catch as TIniFileError.
void TMainForm::WriteSettings(const std::string& target) {
  // A file other than the one read holds none of the tasks read: every task
  // of the window is new there.
  const TTaskVector none;
  const TTaskVector& base = target == IniName ? savedTasks_ : none;
  // The last task is passed by name, because its index in the merged file can differ from the one
  // in this window.
  const std::string lastTask = cbxTask->currentIndex() >= 0 ? CopySettings->TaskName : "";
  WriteTasksMerged(target, base, tasks_, lastTask, [this](TUnicodeIniFile& ini) {
    SaveSourceHistory(ini, kSourceSection, cbxSource);
    // The connection dialog's histories go out with the tasks, also from a
    // first run whose settings file did not exist yet when it was shown.
    ftpDialog_->WriteHistories(ini);
  });
  // Reached only after a successful write. After a failure the old base remains, so the next save
  // still finds all changes since the last good one. A file saved elsewhere leaves the base of
  // IniName alone.
  if (target == IniName) savedTasks_ = CopyTasks(tasks_);
}

// Saves quietly after an edit. A failure appears only in the status bar, as the change is still in
// memory and SaveSettings tries again at close, where the user can choose what to do.
void TMainForm::SaveAfterEdit() {
  // A file that could not be read is written only at close, when asked.
  if (readFailed_ || keepUnreadable_) return;
  try {
    WriteSettings(IniName);
  } catch (const TIniFileError& e) {
    sbStatus->showMessage(Q(e.what()) +
                          (e.Errno() != 0 ? ": " + Q(SysErrorMessage(e.Errno())) : QString()));
  }
}

// True means that the window may close, not that something was written: it is also returned when
// the file must be left alone or the user gives up the changes. False keeps the window open.
bool TMainForm::SaveSettings() {
  if (readFailed_) return true;
  std::string target = IniName;
  if (keepUnreadable_) {
    // Never over the file we could not read; elsewhere only when asked to.
    target = FreeSettingsFileName(IniName);
    if (target.empty() ||
        !AskYesNo(this, Q(SafeFormat(S(_("The settings file \"%s\" could not be read and is "
                                         "kept as it is.\r\nSave the tasks to \"%s\"?")),
                                     IniName, target))))
      return true;
  }
  // Each round tries one file. Only the choice of another file leads to a further round; success
  // and all other answers return.
  for (;;) {
    try {
      WriteSettings(target);
      return true;
    } catch (const TIniFileError& e) {
      // The old file is still there. The user chooses: another file, quit
      // and lose the changes, or keep the window open.
      const std::string reason = e.Errno() != 0 ? SysErrorMessage(e.Errno()) : std::string();
      const QString message = Q(e.what()) + (reason.empty() ? QString() : ":\n" + Q(reason));
      const int answer = ChoiceDialog(QString(), message, TMsgDlgType::mtError,
                                      {{QMessageBox::Save, _("&Save elsewhere…")},
                                       {QMessageBox::Discard, _("&Quit without saving")},
                                       {QMessageBox::Cancel, _("Cancel")}},
                                      QMessageBox::Save, QMessageBox::Cancel);
      if (answer == QMessageBox::Discard) return true;
      if (answer != QMessageBox::Save) return false;
      QString chosen = Q(target);
      if (!SaveFileNameDialog(this, _("Save the tasks elsewhere"), chosen)) return false;
      target = S(chosen);
    }
  }
}

// The watcher belongs to the form. In main this is called after CheckRemote, so an unattended run
// ends without it.
void TMainForm::WatchQuitSignals() {
  auto* watcher = new TQuitSignals(this);
  connect(watcher, &TQuitSignals::Received, this, &TMainForm::QuitOnSignal);
}

void TMainForm::QuitOnSignal(int signal) {
  if (running_) {
    // The run ends first; the window's loop then takes the quit.
    CancelRequest();
    // Asks again every 100 ms until the run is over. Exiting now would also end the inner event
    // loop in RunTask, and join() would then block the window's thread while the worker is still
    // busy.
    QTimer::singleShot(100, this, [this, signal] { QuitOnSignal(signal); });
    return;
  }
  // Uses the quiet save, as SaveSettings could open a box and hold up the quit.
  SaveAfterEdit();
  // Follows the shell's convention for signals: SIGTERM, number 15, gives exit code 143.
  QCoreApplication::exit(128 + signal);
}

// The run is checked before anything is saved, so the tasks are not written while a run is using
// one of them. After a cancelled run the user has to close the window again.
void TMainForm::closeEvent(QCloseEvent* event) {
  if (running_) {
    // The run ends first; its end keeps the window.
    CancelRequest();
    event->ignore();
    return;
  }
  if (!SaveSettings()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

}  // namespace tessary
