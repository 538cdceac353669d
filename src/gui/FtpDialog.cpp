/*
 * Edits the settings of one FTP connection. The constructor builds the widgets, Init loads the
 * lists of earlier servers, users and directories, and Execute copies a TFtpParams into the
 * fields, runs the dialog and copies the fields back if it was accepted. Closing goes through
 * done, which keeps the dialog open while a field is not acceptable, so TakeParams works on
 * checked values. The proxy settings live in FProxyPar, a working copy that a second dialog edits.
 * The destructor writes the lists back to the settings file chosen in Init.
 */
#include "gui/FtpDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/FtpProxyDialog.h"
#include "gui/ListUtils.h"
#include "gui/MsgDialogs.h"
#include "gui/NumberEdit.h"
#include "gui/Translate.h"
#include "settings/TaskMerge.h"
#include "settings/UnicodeIniFile.h"

namespace tessary {

namespace {

constexpr int kHistoryLines = 15;
// Init reads these sections and WriteHistories writes them, so both must use the same names.
constexpr const char* kServerSection = "FtpServer";
constexpr const char* kUserSection = "Usernames";
constexpr const char* kDirSection = "FtpDirs";
// Zones lie between UTC-12:00 and UTC+14:00.
constexpr int kMaxTimeOffset = 14 * 60;

// The order is part of the data: the index in the list is stored as CaseMode. ND_ marks the texts
// for translation, and _d translates them when the list is filled.
const char* const kCaseModes[] = {ND_("do not change"), ND_("change to lower case"),
                                  ND_("change to UPPER CASE")};

// An editable box whose list does not grow by typing; entries come from Init and from TakeParams
// after an accepted dialog. It must be made editable before its completer is used, since a box
// without an edit field has none.
QComboBox* HistoryCombo(QWidget* parent, const char* name) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(name);
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setMaxVisibleItems(kHistoryLines);
  // Keep the spelling as typed: a case-insensitive completer would let the
  // box switch to an entry that differs only in case when editing ends.
  combo->completer()->setCaseSensitivity(Qt::CaseSensitive);
  // The width follows this fixed count of characters and not the longest entry, so a long
  // remembered directory does not widen the dialog.
  combo->setMinimumContentsLength(20);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return combo;
}

QStringList Items(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

void SetItems(QComboBox* combo, const QStringList& items) {
  // Clearing and refilling the list changes the edit field too, so the text is kept and put back.
  const QString text = combo->currentText();
  combo->clear();
  combo->addItems(items);
  combo->setEditText(text);
}

// Takes an empty name as a missing file.
bool FileExists(const std::string& name) {
  return !name.empty() && QFileInfo::exists(QString::fromStdString(name));
}

// Number fields stay narrow, but never so narrow that a long label beside
// them in another language squeezes their digits out of sight.
void SetNumberFieldWidth(QWidget* field) {
  // The minimum is the width of six digits plus 12 pixels, held to the maximum: digits of 8 pixels
  // give 60, digits of 13 pixels would give 90 and are cut to 80.
  constexpr int kMaxWidth = 80;
  field->setMinimumWidth(
      std::min(kMaxWidth, field->fontMetrics().horizontalAdvance(QString(6, '0')) + 12));
  field->setMaximumWidth(kMaxWidth);
}

QLabel* Label(const QString& text, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // The letter after & in the label moves the focus to this field.
  label->setBuddy(buddy);
  return label;
}

}  // namespace

TFtpDialog::TFtpDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("FtpDialog");
  setWindowTitle(_d("FTP connection"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  BuildTitlePanel(outer);

  // The Build functions below put their widgets into this panel and its grid, so both must exist
  // first. Each function has fixed rows: 0 to 3 the server, 4 the groups, 5 the proxy, 6 and 7
  // names and times, 8 and 9 the buttons.
  pnSettings = new QWidget(this);
  pnSettings->setObjectName("pnSettings");
  auto* grid = new QGridLayout(pnSettings);
  grid->setContentsMargins(10, 8, 10, 10);
  outer->addWidget(pnSettings);
  BuildServerFields(grid);
  BuildSecureAndOptions(grid);
  BuildProxyRow(grid);
  BuildNameAndTimeOptions(grid);
  BuildButtons(grid);
  // Extra width goes to the column of the edit fields; labels and number fields keep their size.
  grid->setColumnStretch(1, 1);

  // Set once all the fields exist. The order follows the way the form is read, name first, then
  // server, port, user, password and directory.
  setTabOrder(edName, cbServer);
  setTabOrder(cbServer, edtPort);
  setTabOrder(edtPort, cbUser);
  setTabOrder(cbUser, edtFtpPwd);
  setTabOrder(edtFtpPwd, cbDir);
  // Brings the proxy field and button in line with the unticked box, that is, greyed.
  ShowProxyInfo();
  resize(466, 341);
}

void TFtpDialog::BuildTitlePanel(QVBoxLayout* outer) {
  // Name of the connection (shown on request only).
  pnTitle = new QWidget(this);
  pnTitle->setObjectName("pnTitle");
  auto* title = new QHBoxLayout(pnTitle);
  title->setContentsMargins(10, 8, 10, 0);
  edName = new QLineEdit(pnTitle);
  edName->setObjectName("edName");
  title->addWidget(Label(_d("&Name:"), edName, pnTitle));
  title->addWidget(edName, 1);
  outer->addWidget(pnTitle);
}

// Fills rows 0 to 3 of the grid. The port shares the row of the server name in columns 2 and 3,
// and the directory spans all the columns beside its label.
void TFtpDialog::BuildServerFields(QGridLayout* grid) {
  cbServer = HistoryCombo(pnSettings, "cbServer");
  edtPort = new TRangeEdit(pnSettings);
  edtPort->setObjectName("edtPort");
  // Any TCP port: servers often listen above 1024 (2121, 8021).
  edtPort->SetMaxValue(65535);
  edtPort->SetMinValue(1);
  edtPort->SetValue(21);
  SetNumberFieldWidth(edtPort);
  cbUser = HistoryCombo(pnSettings, "cbUser");
  edtFtpPwd = new QLineEdit(pnSettings);
  edtFtpPwd->setObjectName("edtFtpPwd");
  edtFtpPwd->setEchoMode(QLineEdit::Password);
  btnShow = new QToolButton(pnSettings);
  btnShow->setObjectName("btnShow");
  btnShow->setCheckable(true);
  btnShow->setAutoRaise(true);
  // A click on the button leaves the focus, and with it the typing position, in the password
  // field.
  btnShow->setFocusPolicy(Qt::NoFocus);
  btnShow->setToolTip(_d("Show password"));
  // The style's own icon steps in where the icon theme has none of this name.
  btnShow->setIcon(QIcon::fromTheme("view-reveal-symbolic",
                                    style()->standardIcon(QStyle::SP_FileDialogContentsView)));
  connect(btnShow, &QToolButton::toggled, this, [this](bool shown) {
    edtFtpPwd->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
  });
  cbDir = HistoryCombo(pnSettings, "cbDir");

  auto* pwdRow = new QHBoxLayout;
  pwdRow->setSpacing(2);
  pwdRow->addWidget(edtFtpPwd, 1);
  pwdRow->addWidget(btnShow);

  grid->addWidget(Label(_d("&Server name:"), cbServer, pnSettings), 0, 0);
  grid->addWidget(cbServer, 0, 1);
  grid->addWidget(Label(_d("Po&rt:"), edtPort, pnSettings), 0, 2);
  grid->addWidget(edtPort, 0, 3);
  grid->addWidget(Label(_d("&User name:"), cbUser, pnSettings), 1, 0);
  grid->addWidget(cbUser, 1, 1);
  grid->addWidget(Label(_d("Pass&word:"), edtFtpPwd, pnSettings), 2, 0);
  grid->addLayout(pwdRow, 2, 1);
  grid->addWidget(Label(_d("Remote &directory:"), cbDir, pnSettings), 3, 0);
  grid->addWidget(cbDir, 3, 1, 1, 3);
}

// The position of a button in the modes array is the value of FSecureMode it stands for, from 0
// for no TLS to 3. Changing the order changes what is stored.
void TFtpDialog::BuildSecureAndOptions(QGridLayout* grid) {
  gbSecure = new QGroupBox(_d("Use secure data connection"), pnSettings);
  gbSecure->setObjectName("gbSecure");
  auto* secure = new QGridLayout(gbSecure);
  rbNone = new QRadioButton(_d("N&o"), gbSecure);
  rbNone->setObjectName("rbNone");
  rbAvail = new QRadioButton(_d("If &available"), gbSecure);
  rbAvail->setObjectName("rbAvail");
  rbRequired = new QRadioButton(_d("Re&quire"), gbSecure);
  rbRequired->setObjectName("rbRequired");
  rbAlways = new QRadioButton(_d("A&lways"), gbSecure);
  rbAlways->setObjectName("rbAlways");
  // Checked before the handlers are connected, so this does not run them.
  rbNone->setChecked(true);
  // Below both groups, at full width and never greyed: it says why the
  // secure modes cannot be chosen.
  lblNoTls = new QLabel(pnSettings);
  lblNoTls->setObjectName("lblNoTls");
  lblNoTls->setTextFormat(Qt::PlainText);
  lblNoTls->setWordWrap(true);
  lblNoTls->setVisible(false);
  const QRadioButton* const modes[] = {rbNone, rbAvail, rbRequired, rbAlways};
  for (int mode = 0; mode < 4; ++mode) {
    auto* rb = const_cast<QRadioButton*>(modes[mode]);
    // Two buttons per row: mode 2 goes to row 1, column 0, and mode 3 to row 1, column 1.
    secure->addWidget(rb, mode / 2, mode % 2);
    connect(rb, &QRadioButton::toggled, this, [this, mode](bool on) {
      // A change of choice sends two signals, one from the button that goes off and one from the
      // button that goes on; the second one carries the new mode.
      if (on) FSecureMode = mode;
    });
  }

  gbOptions = new QGroupBox(_d("Options"), pnSettings);
  gbOptions->setObjectName("gbOptions");
  auto* options = new QVBoxLayout(gbOptions);
  cbPassive = new QCheckBox(_d("Use &passive mode"), gbOptions);
  cbPassive->setObjectName("cbPassive");
  cbUtf8 = new QCheckBox(_d("&Force UTF-8 encoding"), gbOptions);
  cbUtf8->setObjectName("cbUtf8");
  cbUseHost = new QCheckBox(_d("Use &HOST command"), gbOptions);
  cbUseHost->setObjectName("cbUseHost");
  for (QCheckBox* cb : {cbPassive, cbUtf8, cbUseHost}) options->addWidget(cb);

  auto* groups = new QHBoxLayout;
  groups->addWidget(gbSecure, 1);
  groups->addWidget(gbOptions, 1);
  auto* groupsAndLine = new QVBoxLayout;
  groupsAndLine->addLayout(groups);
  groupsAndLine->addWidget(lblNoTls);
  grid->addLayout(groupsAndLine, 4, 0, 1, 4);
}

void TFtpDialog::BuildProxyRow(QGridLayout* grid) {
  cbProxy = new QCheckBox(_d("Use pro&xy server"), pnSettings);
  cbProxy->setObjectName("cbProxy");
  edProxy = new QLineEdit(pnSettings);
  edProxy->setObjectName("edProxy");
  // For display only: ShowProxyInfo writes it, and changes are made in the proxy dialog.
  edProxy->setReadOnly(true);
  edProxy->setFocusPolicy(Qt::NoFocus);
  btProxy = new QPushButton(_d("Proxy server s&ettings"), pnSettings);
  btProxy->setObjectName("btProxy");
  // clicked comes from the user alone, while toggled would also come from setChecked. ShowParams
  // and RunProxyDialog tick this box from code, and with toggled that would open the proxy dialog.
  connect(cbProxy, &QCheckBox::clicked, this, [this] { cbProxyClick(); });
  connect(btProxy, &QPushButton::clicked, this, [this] { btProxyClick(); });
  auto* proxyRow = new QHBoxLayout;
  proxyRow->addWidget(edProxy, 1);
  proxyRow->addWidget(btProxy);
  grid->addWidget(cbProxy, 5, 0);
  grid->addLayout(proxyRow, 5, 1, 1, 3);
}

// Fills rows 6 and 7. The limits set here on the number fields are the ones done checks before the
// dialog closes with OK.
void TFtpDialog::BuildNameAndTimeOptions(QGridLayout* grid) {
  cbxCase = new QComboBox(pnSettings);
  cbxCase->setObjectName("cbxCase");
  for (const char* text : kCaseModes) cbxCase->addItem(_d(text));
  cbxCase->setCurrentIndex(0);
  grid->addWidget(Label(_d("Filena&mes:"), cbxCase, pnSettings), 6, 0);
  grid->addWidget(cbxCase, 6, 1);
  // Beside the case of names, under the port: how many files go up at once.
  edConnections = new TRangeEdit(pnSettings);
  edConnections->setObjectName("edConnections");
  edConnections->SetMinValue(1);
  edConnections->SetMaxValue(kMaxConnections);
  edConnections->SetValue(1);
  SetNumberFieldWidth(edConnections);
  edConnections->setToolTip(
      _d("More than one connection uploads several files at once; some servers limit the "
         "connections per address"));
  grid->addWidget(Label(_d("Connect&ions:"), edConnections, pnSettings), 6, 2);
  grid->addWidget(edConnections, 6, 3);
  // The clock of the server's file times, for a server that gives them in
  // its local time and cannot be relied on to show it.
  cbTimeOffset = new QCheckBox(_d("Server &time offset (minutes east of UTC):"), pnSettings);
  cbTimeOffset->setObjectName("cbTimeOffset");
  cbTimeOffset->setToolTip(_d("Off: the program learns the server's clock from a file it uploads"));
  edTimeOffset = new TRangeEdit(pnSettings);
  edTimeOffset->setObjectName("edTimeOffset");
  edTimeOffset->SetMinValue(-kMaxTimeOffset);
  edTimeOffset->SetMaxValue(kMaxTimeOffset);
  edTimeOffset->SetValue(0);
  SetNumberFieldWidth(edTimeOffset);
  // The box starts unticked and sends no signal for that, so the field is greyed here; from then
  // on the connection below keeps the two together.
  edTimeOffset->setEnabled(false);
  edTimeOffset->SetFieldName(cbTimeOffset->text());
  connect(cbTimeOffset, &QCheckBox::toggled, edTimeOffset, &QWidget::setEnabled);
  auto* offsetRow = new QHBoxLayout;
  offsetRow->addWidget(cbTimeOffset);
  offsetRow->addWidget(edTimeOffset);
  offsetRow->addStretch(1);
  grid->addLayout(offsetRow, 7, 0, 1, 4);
  // Nothing in the program applies or stores this option (the client's
  // quoting of names with blanks is off for every run), so it stays hidden
  // rather than offering a choice that changes nothing.
  cbQuotes = new QCheckBox(_d("Allow filenames to &be enclosed in quotes"), pnSettings);
  cbQuotes->setObjectName("cbQuotes");
  // It still has pnSettings as parent but is in no layout, so it takes up no room. ShowParams
  // fills it, while TakeParams does not read it.
  cbQuotes->setVisible(false);
}

void TFtpDialog::BuildButtons(QGridLayout* grid) {
  cbFtpLog = new QCheckBox(_d("Write communication lo&g to file"), pnSettings);
  cbFtpLog->setObjectName("cbFtpLog");
  cbFtpLog->setToolTip(_d("This option is only for debugging purposes"));
  OKBtn = new QPushButton(_d("O&K"), pnSettings);
  OKBtn->setObjectName("OKBtn");
  // Enter presses this button from the edit fields, so done has to check values that are still
  // being typed.
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(_d("&Cancel"), pnSettings);
  CancelBtn->setObjectName("CancelBtn");
  // accept and reject both end in done, which may refuse to close.
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(cbFtpLog);
  bottom->addStretch(1);
  bottom->addWidget(OKBtn);
  bottom->addWidget(CancelBtn);
  grid->addItem(new QSpacerItem(0, 6), 8, 0);
  grid->addLayout(bottom, 9, 0, 1, 4);
}

// Saves the lists however the dialog ended. After a cancel they hold no new entries, because
// TakeParams did not run.
TFtpDialog::~TFtpDialog() {
  try {
    // An exception that left a destructor would end the program, so a file that cannot be written
    // is reported here instead.
    SaveHistories();
  } catch (const std::exception& e) {
    ErrorDialog(QString::fromUtf8(e.what()));
  }
}

void TFtpDialog::Init(const std::string& AIniName, const std::string& DefIni) {
  // The first call that settles on a file name counts; later calls change nothing, so the lists
  // are not loaded twice.
  if (!FIniName.empty() || (AIniName.empty() && DefIni.empty())) return;
  // The first file is used if it exists, otherwise the second. If neither exists, the name of the
  // second is still kept, so that SaveHistories knows where to write.
  FIniName = FileExists(AIniName) ? AIniName : DefIni;
  if (!FileExists(FIniName)) return;
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FIniName);
  const std::pair<const char*, QComboBox*> histories[] = {
      {kServerSection, cbServer}, {kUserSection, cbUser}, {kDirSection, cbDir}};
  for (const auto& [section, combo] : histories) {
    // The entries already in the box are handed to LoadHistory along with the section to read.
    QStringList items = Items(combo);
    LoadHistory(ini, section, items, false);
    SetItems(combo, items);
  }
}

// Does nothing until Init has chosen a file.
void TFtpDialog::SaveHistories() {
  if (FIniName.empty()) return;
  // Taken before the file is read and held until after UpdateFile: a change written by another
  // holder of the lock in between would otherwise be overwritten with older content. The ini
  // object is destroyed before the lock, as it is declared after it.
  const TSettingsFileLock lock(FIniName);
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FIniName, false);
  WriteHistories(ini);
  ini.UpdateFile();
}

void TFtpDialog::WriteHistories(TUnicodeIniFile& ini) const {
  SaveHistory(ini, kServerSection, true, Items(cbServer), false);
  SaveHistory(ini, kUserSection, true, Items(cbUser), false);
  SaveHistory(ini, kDirSection, true, Items(cbDir), false);
}

// The values come from a fresh TFtpParams, so the defaults are kept in one place. Members not
// named here, such as Caption, keep what the caller has in them.
void TFtpDialog::DefaultValues(TFtpParams& AFtpPar) {
  const TFtpParams d;
  AFtpPar.Host = d.Host;
  AFtpPar.Username = d.Username;
  AFtpPar.Password = d.Password;
  AFtpPar.Directory = d.Directory;
  AFtpPar.InvalidChars = d.InvalidChars;
  AFtpPar.Port = d.Port;
  AFtpPar.SecureMode = d.SecureMode;
  AFtpPar.ConnTimeout = d.ConnTimeout;
  AFtpPar.ConnAttempts = d.ConnAttempts;
  AFtpPar.Passive = d.Passive;
  AFtpPar.UseHost = d.UseHost;
  AFtpPar.WriteLog = d.WriteLog;
  AFtpPar.ForceUtf8 = d.ForceUtf8;
  AFtpPar.Quotes = d.Quotes;
  AFtpPar.CaseMode = d.CaseMode;
  AFtpPar.Proxy = d.Proxy;
}

// Shows the mode on the buttons and remembers it. A value outside 0 to 3 is shown as no TLS.
void TFtpDialog::SetSecureMode(int mode) {
  FSecureMode = mode;
  switch (mode) {
    case 1:
      rbAvail->setChecked(true);
      break;
    case 2:
      rbRequired->setChecked(true);
      break;
    case 3:
      rbAlways->setChecked(true);
      break;
    default:
      rbNone->setChecked(true);
      break;
  }
  // Set again because checking a button runs its handler, which stores that button's own number.
  // With a stored mode of 7 the handler of rbNone may put 0 here; this line brings back the 7,
  // which TakeParams returns unless the user picks another button.
  FSecureMode = mode;
}

// Returns true and changes AFtpPar when the dialog was accepted; on a cancel AFtpPar is left as it
// was. The same dialog object can be run several times, since the fields are filled anew on each
// call.
bool TFtpDialog::Execute(TFtpParams& AFtpPar, bool ShowPwd, bool ShowSecure, bool ShowTitle,
                         const std::string& NoTlsReason) {
  FShowPwd = ShowPwd;
  btnShow->setVisible(ShowPwd);
  // A password made visible in an earlier run starts hidden again.
  btnShow->setChecked(false);
  // Without TLS the buttons are greyed but still show the stored mode, and TakeParams hands that
  // mode back unchanged.
  for (QRadioButton* rb : {rbNone, rbAvail, rbRequired, rbAlways}) rb->setEnabled(ShowSecure);
  lblNoTls->setVisible(!ShowSecure);
  lblNoTls->setText(
      ShowSecure
          ? QString()
          : _d("TLS is not available: %1").arg(QString::fromStdString(NoTlsReason).simplified()));
  pnTitle->setVisible(ShowTitle);
  ShowParams(AFtpPar);

  (ShowTitle ? static_cast<QWidget*>(edName) : cbServer)->setFocus(Qt::OtherFocusReason);
  adjustSize();
  // Showing or hiding the name row and the TLS line changes the height needed. The width does not
  // go below 466: 400 becomes 466, while 520 stays.
  resize(std::max(466, width()), sizeHint().height());
  if (exec() != QDialog::Accepted) return false;
  TakeParams(AFtpPar);
  return true;
}

// Fills the fields from the settings. FProxyPar must be copied before the proxy box is ticked and
// ShowProxyInfo runs, as both depend on it.
void TFtpDialog::ShowParams(const TFtpParams& AFtpPar) {
  edName->setText(QString::fromStdString(AFtpPar.Caption));
  cbServer->setEditText(QString::fromStdString(AFtpPar.Host));
  edtPort->SetValue(AFtpPar.Port);
  cbUser->setEditText(QString::fromStdString(AFtpPar.Username));
  edtFtpPwd->setText(QString::fromStdString(AFtpPar.Password));
  cbDir->setEditText(QString::fromStdString(AFtpPar.Directory));
  SetSecureMode(AFtpPar.SecureMode);
  cbPassive->setChecked(AFtpPar.Passive);
  cbUseHost->setChecked(AFtpPar.UseHost);
  cbFtpLog->setChecked(AFtpPar.WriteLog);
  cbUtf8->setChecked(AFtpPar.ForceUtf8);
  cbQuotes->setChecked(AFtpPar.Quotes);
  // A number outside the list would leave the box without a selection: 5 is shown as entry 2 and
  // -1 as entry 0.
  cbxCase->setCurrentIndex(std::clamp(static_cast<int>(AFtpPar.CaseMode), 0, 2));
  cbTimeOffset->setChecked(AFtpPar.UseTimeOffset);
  edTimeOffset->setEnabled(AFtpPar.UseTimeOffset);
  edTimeOffset->SetValue(AFtpPar.TimeOffset);
  // Stored counts outside the range are brought to its nearest end, so 0 is shown as 1.
  edConnections->SetValue(std::clamp(AFtpPar.Connections, std::int32_t{1}, kMaxConnections));
  // A copy: what the proxy dialog changes reaches the caller in TakeParams, and a cancel drops it.
  FProxyPar = AFtpPar.Proxy;
  cbProxy->setChecked(FProxyPar.Mode != fpcmNone);
  ShowProxyInfo();
}

// Runs after done has let the dialog close. The server, user and directory just used also go into
// the lists that the destructor saves.
void TFtpDialog::TakeParams(TFtpParams& AFtpPar) {
  AFtpPar.Caption = edName->text().toStdString();
  AFtpPar.Host = cbServer->currentText().toStdString();
  AddToComboHistory(cbServer, cbServer->currentText());
  AFtpPar.Port = static_cast<std::int32_t>(edtPort->GetValue());
  AFtpPar.Username = cbUser->currentText().toStdString();
  AddToComboHistory(cbUser, cbUser->currentText());
  AFtpPar.Password = edtFtpPwd->text().toStdString();
  // Server paths use forward slashes, so "pub\data" becomes "pub/data", both in the settings and
  // in the list.
  const QString dir = cbDir->currentText().replace('\\', '/');
  AFtpPar.Directory = dir.toStdString();
  AddToComboHistory(cbDir, dir);
  // Built before the new secure mode is taken, as the stored captions were.
  if (AFtpPar.Caption.empty()) AFtpPar.Caption = GetFtpUrl(AFtpPar, true);
  AFtpPar.SecureMode = FSecureMode;
  AFtpPar.Passive = cbPassive->isChecked();
  AFtpPar.UseHost = cbUseHost->isChecked();
  AFtpPar.WriteLog = cbFtpLog->isChecked();
  AFtpPar.ForceUtf8 = cbUtf8->isChecked();
  AFtpPar.CaseMode = static_cast<TTextChange>(cbxCase->currentIndex());
  AFtpPar.UseTimeOffset = cbTimeOffset->isChecked();
  // With the box unticked the stored offset stays as it was; done does not check the field in that
  // case, so its content may be out of range.
  if (AFtpPar.UseTimeOffset)
    AFtpPar.TimeOffset = static_cast<std::int32_t>(edTimeOffset->GetValue());
  AFtpPar.Connections = static_cast<std::int32_t>(edConnections->GetValue());
  // Just the mode is switched off. Server, port and the other proxy settings are kept, so ticking
  // the box in a later run brings them up again.
  if (!cbProxy->isChecked()) FProxyPar.Mode = fpcmNone;
  AFtpPar.Proxy = FProxyPar;
}

// Both ways of closing come through here. A return before the base call leaves the dialog open
// with the focus on the field at fault; a cancel is never held up by wrong input.
void TFtpDialog::done(int result) {
  if (result == QDialog::Accepted) {
    if (cbServer->currentText().isEmpty()) {
      ErrorDialog(_d("No host specified!"));
      cbServer->setFocus(Qt::OtherFocusReason);
      return;
    }
    if (cbUser->currentText().isEmpty()) {
      ErrorDialog(_d("No user name specified!"));
      cbUser->setFocus(Qt::OtherFocusReason);
      return;
    }
    // OK pressed with Enter while the port field holds a value outside its
    // range: the field's own message, and the dialog stays.
    if (!edtPort->ValidateRange()) return;
    // The offset matters only while its box is ticked; a greyed field must not block OK.
    if (cbTimeOffset->isChecked() && !edTimeOffset->ValidateRange()) return;
    if (!edConnections->ValidateRange()) return;
  }
  QDialog::done(result);
}

// Shows the proxy as server and port, such as "proxy:8080", when it is in use and has a server
// name. It reads the box and FProxyPar, so it has to be called after a change of either.
void TFtpDialog::ShowProxyInfo() {
  const bool on = cbProxy->isChecked();
  if (on && !FProxyPar.Server.empty())
    edProxy->setText(QString::fromStdString(FProxyPar.Server) + ":" +
                     QString::number(FProxyPar.Port));
  else
    edProxy->clear();
  edProxy->setEnabled(on);
  btProxy->setEnabled(on);
}

void TFtpDialog::RunProxyDialog() {
  ExecuteProxyDialog(FProxyPar, FShowPwd);
  // The box follows the outcome: if the mode is still fpcmNone when the proxy dialog is closed,
  // the tick that opened it is taken back.
  cbProxy->setChecked(FProxyPar.Mode != fpcmNone);
  ShowProxyInfo();
}

void TFtpDialog::cbProxyClick() {
  // Ticking the box opens the proxy dialog at once. Unticking just greys the display and leaves
  // FProxyPar alone until TakeParams, so ticking again finds the old settings.
  if (cbProxy->isChecked() && isVisible())
    RunProxyDialog();
  else
    ShowProxyInfo();
}

void TFtpDialog::btProxyClick() {
  RunProxyDialog();
}

}  // namespace tessary
