// The notice that lists numbers found in a send list (invalid or
// blacklisted) and asks whether to filter them out: a frameless window
// with its own title bar, dragged by its body or title.
#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace quillon {

class TfrmBlackInfo : public QDialog {
 public:
  // `save_link`: whether the numbers may be saved to a text file.
  TfrmBlackInfo(const QString& title, const QString& heading, const std::string& numbers, bool save_link,
                QWidget* parent = nullptr);

  // The numbers of a comma-separated text, one per item, as the notice
  // lists them.
  static std::vector<std::string> SplitNumbers(const std::string& numbers);

  // Writes the listed numbers, one per line, to the file the user picks.
  void SaveNumbers();
  // Where to save; a save dialog named "黑名单号码" unless replaced (an
  // empty answer saves nothing).
  std::function<QString(QWidget*)> ChooseFile;

  QWidget* pnlTitle = nullptr;
  QLabel* imgBK = nullptr;
  QLabel* Label13 = nullptr;
  QPushButton* btnBarClose = nullptr;
  QLabel* Label2 = nullptr;
  QPlainTextEdit* MemoLog = nullptr;
  QLabel* Label1 = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnClose = nullptr;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void StartMove();
};

// Both show the notice modally and return true when the user chose "过滤".
bool ShowInvalidNumbers(const std::string& numbers, QWidget* parent = nullptr);
bool ShowBlackListNumbers(const std::string& numbers, QWidget* parent = nullptr);

}  // namespace quillon
