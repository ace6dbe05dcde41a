// The window of the customer import from a workbook or CSV file; its logic
// is TImportExcelController (import_excel_controller.h).
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "app/imports/import_excel_controller.h"
#include "gui/import_openers.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace quillon {

class AppContext;
class Dispatcher;
class TDataM;

// The bytes of the template workbook "ModalCustInfo" (an .xls whose first
// row holds the sixteen import fields).
std::string_view ModalCustInfoTemplate();

// Writes the template as `path` with its extension replaced by ".xls";
// returns the path written, or nothing when it could not be written.
std::optional<QString> SaveModalCustInfoTemplate(const QString& path);

// The windows and shell actions the import window opens; tests replace
// them.
struct TImportExcelDialogs {
  // The open dialog; an empty text when cancelled.
  std::function<QString(QWidget*)> PickFile;
  // The worksheet chooser (ChooseWorksheet).
  std::function<std::optional<int>(const QStringList&, QWidget*)> ChooseSheet;
  // The group picker: the chosen group's id and name, nothing when
  // cancelled. Empty: "选择" does nothing.
  std::function<std::optional<std::pair<int, QString>>(QWidget*)> ChooseGroup;
  // The new group's name (InputBox); nothing when cancelled.
  std::function<std::optional<QString>(QWidget*)> AskGroupName;
  // The save dialog of "下载模板"; an empty text when cancelled.
  std::function<QString(QWidget*)> PickTemplatePath;
  // Opens a file with the desktop's program for it.
  std::function<void(const QString&)> OpenFile;
  // The desktop's dialogs; the default for every empty entry.
  static TImportExcelDialogs Desktop();
};

// The preview list: "序号" and the sixteen fields of each row, read from
// the preview (`rows`, which the controller replaces) as they are shown.
// A large preview reaches the list in chunks, one per turn of the event
// loop.
class TCustPreviewModel : public QAbstractTableModel {
 public:
  explicit TCustPreviewModel(std::function<const TImportPreview&()> rows, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  // The rows changed as a whole.
  void Reload();

  static constexpr std::size_t kRowsPerTurn = 65536;

 private:
  void ShowMore();

  std::function<const TImportPreview&()> rows_;
  std::size_t shown_ = 0;
  QTimer more_;
};

class TFrmImportExcelToCust : public QDialog {
 public:
  TFrmImportExcelToCust(Dispatcher& dispatcher, TImportExcelServices services, TImportExcelDialogs dialogs,
                        QWidget* parent = nullptr);
  ~TFrmImportExcelToCust() override;

  // Set by the caller before exec(): the group (id -1 for none) and its
  // name.
  void SetTargetGroup(int group_id, const QString& name);
  TImportExcelController& Controller() { return *controller_; }

  QLineEdit* edtExcel;
  QPushButton* btnOpen;
  QTableView* grdRelate;
  QTableView* lvView;
  QPushButton* btnPreview;
  QPushButton* btnFilter;
  QPushButton* btnTemplate;
  QPushButton* btnImport;
  QLineEdit* edtGrpName;
  QLabel* lblChooseGroup;
  QLabel* lblNewGroup;
  QLabel* lblStatus;
  QProgressBar* pbImport;

  // Escape and the close button: refused while reading or importing.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PickFileClicked();
  void ChooseGroupClicked();
  void NewGroupClicked();
  void TemplateClicked();

  // The controller's view over this window's widgets.
  TImportExcelView View();
  void FillMapping(const std::vector<std::string>& picks, const TColumnMapping& mapping);

  TImportExcelDialogs dialogs_;
  QStandardItemModel* mapping_model_;
  TCustPreviewModel* preview_model_ = nullptr;
  QStringList picks_;
  bool filling_mapping_ = false;
  std::unique_ptr<TImportExcelController> controller_;
};

// Opens the window modally for the group the caller names and reports how
// it closed: the entry `excel` of TImportOpeners.
TImportResult OpenExcelImport(QWidget* parent, int group_id, const QString& group_name, Dispatcher& dispatcher,
                              TImportExcelServices services, TImportExcelDialogs dialogs = {});

}  // namespace quillon
