#pragma once

// The password prompt of a run whose task holds no password: a prompt of
// one or more lines, the password edit with a paste button, and OK/Cancel
// (a Skip button and an encryption-depth choice are there for callers that
// ask for them).

#include <QDialog>
#include <QPoint>
#include <QString>
#include <string>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace tessary {

// Results of Execute.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6 };

class TPasswordDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TPasswordDialog(QWidget* parent = nullptr);

  // Shows Prompt (lines separated by line breaks) and asks for a password.
  // On OK, Pwd takes the text (and, with Enc, EncMode the chosen depth:
  // 0 automatic, 1 128 bit, 2 256 bit); any other result leaves both alone.
  // Skip shows the Skip button, which answers mrYes.
  int Execute(QPoint APos, const QString& Title, const QString& Prompt, bool Skip, bool Enc,
              QString& Pwd, int& EncMode);
  // The same with the password as UTF-8 bytes; never with the depth choice.
  int Execute(QPoint APos, const QString& Title, const QString& Prompt, bool Skip, bool Enc,
              std::string& Pwd, int& EncMode);
  int Execute(QPoint APos, const QString& Title, const QString& Prompt, std::string& Pwd);
  // At DefaultPos (centred on the main window).
  int Execute(const QString& Title, const QString& Prompt, std::string& Pwd);
  // The prompt of a run: the same with the check box "Remember password in
  // this task", off at first; Remember tells its state on OK.
  int Execute(const QString& Title, const QString& Prompt, std::string& Pwd, bool& Remember);

  // The last prompt was cancelled by the time-out of an unattended run.
  bool ClosedByItself() const { return closedByItself_; }

 protected:
  void done(int result) override;

 private:
  void BuildPrompt(QVBoxLayout* outer);
  void BuildInput(QVBoxLayout* outer);
  void BuildEncryption(QVBoxLayout* outer);
  void BuildButtons(QVBoxLayout* outer);
  void bbPasteClick();

  bool closedByItself_ = false;
  int Hgt;  // design height of gbEncrypt
  QWidget* pnTop;
  QLabel* lblPrompt;
  QWidget* pnInput;
  QLineEdit* edtPwd;
  QToolButton* bbPaste;
  QGroupBox* gbEncrypt;
  QRadioButton* rbEncAuto;
  QRadioButton* rbEnc128;
  QRadioButton* rbEnc256;
  QWidget* pnBottom;
  QLabel* lblUnattended;
  QCheckBox* cbRemember;
  QPushButton* btnSkip;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

}  // namespace tessary
