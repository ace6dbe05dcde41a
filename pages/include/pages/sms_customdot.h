// The template library window "短信模板" that every compose page opens with
// its "模板" button, and the small text editor of the user's own templates.
// TTemplateLibrary (pages/template_store.h) decides; the window shows.
#pragma once

#include <QDialog>
#include <QString>

#include <memory>
#include <optional>
#include <string>

#include "pages/template_store.h"

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QToolButton;
class QTreeView;

namespace quillon {

class TMyListview;

// The editor "短信内容": the category it works in and the text.
class TfrmSmsContent : public QDialog {
 public:
  TfrmSmsContent(const QString& caption, const QString& category, const QString& text, QWidget* parent = nullptr);

  QLabel* lbCategory;
  QPlainTextEdit* MemoContent;
  QPushButton* btnOK;
  QPushButton* btnCancel;
};

// Shows the editor; true with the edited text in `text` on "确 定".
bool EditTemplateText(const QString& caption, const QString& category, QString& text, QWidget* parent = nullptr);

class TfrmSMSCustomdot : public QDialog {
 public:
  // Services left empty get the window's own: InputBox (at most 20
  // characters), the editor, and MsgBox for questions and warnings.
  TfrmSMSCustomdot(TTemplateStore& store, QWidget* parent = nullptr, TTemplateLibrary::Services services = {});
  ~TfrmSMSCustomdot() override;

  // The text chosen when the window closed with OK.
  const QString& ChosenText() const { return chosen_; }
  TTemplateLibrary& Library() { return *library_; }

  // The buttons above the tabs with their menus.
  QToolButton* btnAddClass;
  QToolButton* btnEditClass;
  QToolButton* btnDelClass;
  QAction* popAddClass;
  QAction* popAddContent;
  QAction* popEditClass;
  QAction* popEditContent;
  QAction* popDelClass;
  QAction* popDelContent;

  QTabWidget* pcSmsContent;
  // Fixed templates.
  QWidget* cxTabSheet1;
  QTreeView* TV;
  QStandardItemModel* TVModel;
  QTableView* DBGrid1;
  QStandardItemModel* GridModel;
  QPushButton* AdvGlowButton1;
  // Own templates.
  QWidget* cxTabSheet2;
  QListWidget* ListBoxGroup;
  QMenu* popTemplateGrp;
  QAction* popAddG;
  QAction* popEdtG;
  QAction* popDelG;
  TMyListview* lstCustom;
  QStandardItemModel* CustomModel;
  QMenu* popTemplateList;
  QAction* popAddMemo;
  QAction* popEdtMemo;
  QAction* popDelMemo;
  QPushButton* btnBrowse;

  // Enables the pop-up items as the selection allows.
  void UpdatePopups();

 private:
  void LoadFixedGroup(QStandardItem* item);
  void ExpandFixed(QStandardItem* item);
  void ChooseFixed();
  void ChooseOwn();
  void TabChanged(int index);
  // Brings the category and text lists in line with the library.
  void ShowOwn();
  void ShowTexts();
  void RunAction(void (TTemplateLibrary::*action)());

  TTemplateStore& store_;
  std::unique_ptr<TTemplateLibrary> library_;
  QString chosen_;
  bool showing_ = false;
};

// Opens the library over the program's databases and returns the chosen
// text; nothing when the user closed it without one.
std::optional<std::string> ChooseTemplateText(TDataM& data, QWidget* parent = nullptr);

}  // namespace quillon
