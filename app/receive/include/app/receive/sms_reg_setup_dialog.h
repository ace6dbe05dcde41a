// The plan wizard "方案向导", which makes or changes one rule plan in three
// steps: its conditions, its actions, its name. The checks and the store
// are Qt-free (app/receive/sms_reg_setup.h, core/db/rule_plan_store.h);
// the window shows and forwards.
#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/db/rule_plan_store.h"
#include "core/db/sqlite.h"

class QCheckBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTreeWidget;

namespace quillon {

// What the plan windows use beyond their own widgets. Hooks left empty get
// the program's dialogs (FillPlanServices).
struct TPlanServices {
  // The user database on the window thread; null when there is none.
  std::function<db::Connection*()> Db;
  // The deployment's fixed WAP address, stored with a reply action.
  std::string WapAddr;
  // The notice box: a warning (caption "提示"); a Yes/No question with No
  // as the default (true for Yes).
  std::function<void(const QString& text)> Warning;
  std::function<bool(const QString& text)> Question;
  // The error box with its caption.
  std::function<void(const QString& text, const QString& caption)> ErrorBox;
  // The input box; true with the answer in `value`.
  std::function<bool(const QString& caption, const QString& prompt, QString& value)> InputBox;
  // The group picker, the box chooser and the file dialog; nullopt (or an
  // empty path) when cancelled.
  std::function<std::optional<TPlanGroup>()> ChooseGroup;
  std::function<std::optional<std::pair<std::int64_t, std::string>>()> ChooseBox;
  std::function<QString(const QString& filter)> ChooseFile;
  // The plan list's wizard, for a new plan or to change the named one;
  // true when it saved.
  std::function<bool(const std::optional<std::string>& edit)> OpenWizard;
};

// Fills the hooks the caller left empty with the program's dialogs over
// `owner`.
void FillPlanServices(TPlanServices& services, QWidget* owner);

class TFrmSmsRegSetup : public QDialog {
 public:
  // A new plan, or (with `edit`) the plan of that name to change.
  TFrmSmsRegSetup(TPlanServices services, std::optional<std::string> edit = std::nullopt,
                  QWidget* parent = nullptr);

  // The plan the widgets describe now.
  TRulePlan State() const;
  // Fills every panel from `plan`.
  void Show(const TRulePlan& plan);
  // The page shown: 0 conditions, 1 actions, 2 the name.
  int Page() const;
  // False when the plan to change could not be read: the wizard then
  // saves nothing (it has said so).
  bool Loaded() const { return !load_failed_; }

  QTabBar* tabPage;  // the current page's tab alone
  QLabel* lblSetup;
  QLabel* lblDesc;
  QLabel* lblPlanName;
  QStackedWidget* pcSetup;
  QListWidget* chkListCondition;
  std::array<QFrame*, kPlanConditionKinds> pnlCondition;
  QTreeWidget* ListBoxGrp;
  QPushButton* btnSelGrp;  // "选择分组"
  QPushButton* btnDelGrp;  // "删除分组"
  QLineEdit* edtFileName;
  QPushButton* btnFile;  // "选择文件"
  QLineEdit* edtEnactment;
  QPlainTextEdit* MemoContent;
  QLineEdit* EdtSet4Head;
  QLineEdit* edtSet4End;
  QPushButton* btnSet4File;
  QDateEdit* TimeStart;
  QDateEdit* TimeEnd;
  QLabel* lblDateNote;  // red: a stored date that could not be read and is kept
  QLineEdit* EdtSet5Head;
  QLineEdit* EdtSet5End;
  QPushButton* btnSet5File;
  QListWidget* chkListOper;
  std::array<QFrame*, kPlanActionKinds> pnlOper;
  QLabel* lblSelectGrp;  // the link "文件夹", then the chosen box's name
  QLabel* lblSmsBoxID;   // hidden: the chosen box's id
  QPlainTextEdit* MemoRecv;
  QPlainTextEdit* MemoPhoneNo;
  QLineEdit* edtPlanName;
  QLabel* LPrompt;
  QCheckBox* chkEnabled;  // "该方案生效"
  QPushButton* btnPrev;
  QPushButton* btnNext;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 private:
  void GoTo(int page);
  void OnNext();
  void OnOK();
  void OnPlanNameChanged(const QString& text);
  void AddGroup(const TPlanGroup& group);
  void ChooseBoxInto();
  QString FileInto(QLineEdit* edit);
  void ShowDateNote();

  TPlanServices services_;
  std::optional<std::string> edit_;
  std::string box_name_;
  std::int64_t box_parent_ = 0;
  bool filtering_ = false;
  bool load_failed_ = false;
  // The stored texts of the two dates (start, end) that do not read as a
  // date; saved as they are until the user sets the date.
  std::array<std::optional<std::string>, 2> kept_dates_;
};

}  // namespace quillon
