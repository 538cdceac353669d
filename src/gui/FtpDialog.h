#pragma once

// The dialog "FTP connection" in which the user edits a task's connection:
// server, port, user, password, remote directory, secure mode, options, case
// of remote names, the communication log and the proxy. It keeps histories
// of server names, user names and remote directories in the settings file.

#include <QDialog>
#include <QStringList>
#include <string>

#include "settings/CopySettings.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace tessary {

class TRangeEdit;
class TUnicodeIniFile;

class TFtpDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TFtpDialog(QWidget* parent = nullptr);
  // Writes the histories back (see SaveHistories); a failure is shown.
  ~TFtpDialog() override;

  // Chooses the settings file for the histories, once: AIniName when that
  // file exists, else DefIni; loads the histories when the file exists.
  void Init(const std::string& AIniName, const std::string& DefIni);
  // The settings file chosen by Init (empty before).
  const std::string& IniName() const { return FIniName; }
  // The defaults of a new connection (the other fields stay as they are).
  static void DefaultValues(TFtpParams& AFtpPar);

  // Edits AFtpPar; true on OK. ShowPwd offers the buttons that show
  // passwords in clear; without ShowSecure the secure modes are shown as
  // stored but disabled, with one line "TLS is not available: " and
  // NoTlsReason, and the stored mode is kept (never lowered: a task that
  // requires TLS must not log in without it). ShowTitle shows the name
  // field. An empty name becomes the URL of the connection.
  bool Execute(TFtpParams& AFtpPar, bool ShowPwd, bool ShowSecure, bool ShowTitle,
               const std::string& NoTlsReason = {});

  // Writes the three history sections into the settings file chosen by
  // Init (nothing before). Throws TIniWriteError when that fails.
  void SaveHistories();
  // Puts the three history sections into ini (each section replaced).
  void WriteHistories(TUnicodeIniFile& ini) const;

 protected:
  void done(int result) override;

 private:
  // The parts of the dialog, top to bottom.
  void BuildTitlePanel(QVBoxLayout* outer);
  void BuildServerFields(QGridLayout* grid);
  void BuildSecureAndOptions(QGridLayout* grid);
  void BuildProxyRow(QGridLayout* grid);
  void BuildNameAndTimeOptions(QGridLayout* grid);
  void BuildButtons(QGridLayout* grid);
  // The connection into the fields, and back from them (after OK; the
  // histories take the names).
  void ShowParams(const TFtpParams& AFtpPar);
  void TakeParams(TFtpParams& AFtpPar);
  void SetSecureMode(int mode);
  void ShowProxyInfo();
  void cbProxyClick();
  void btProxyClick();
  void RunProxyDialog();

  std::string FIniName;
  int FSecureMode = 0;
  TFtpProxyParams FProxyPar;
  bool FShowPwd = true;

  QWidget* pnTitle;
  QLineEdit* edName;
  QWidget* pnSettings;
  QComboBox* cbServer;
  TRangeEdit* edtPort;
  QComboBox* cbDir;
  QComboBox* cbUser;
  QLineEdit* edtFtpPwd;
  QToolButton* btnShow;
  QGroupBox* gbSecure;
  QRadioButton* rbNone;
  QRadioButton* rbAvail;
  QRadioButton* rbRequired;
  QRadioButton* rbAlways;
  QLabel* lblNoTls;
  QGroupBox* gbOptions;
  QCheckBox* cbPassive;
  QCheckBox* cbUtf8;
  QCheckBox* cbUseHost;
  QCheckBox* cbProxy;
  QLineEdit* edProxy;
  QPushButton* btProxy;
  QComboBox* cbxCase;
  TRangeEdit* edConnections;
  QCheckBox* cbTimeOffset;
  TRangeEdit* edTimeOffset;
  QCheckBox* cbQuotes;
  QCheckBox* cbFtpLog;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

}  // namespace tessary
