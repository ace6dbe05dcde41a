#include "gui/desktop.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressDialog>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QUrl>

#include <exception>
#include <optional>
#include <thread>

#include "core/sheet/workbook.h"

namespace quillon {
namespace {

const char* const kResultProperty = "noticeResult";

struct NoticeButton {
  const char* text;
  QMessageBox::ButtonRole role;
  int result;
};

// The buttons of each button set, first to last, and which of them Escape
// and the close button stand for.
struct NoticeButtons {
  std::vector<NoticeButton> buttons;
  int cancel;
};

NoticeButtons ButtonsOf(unsigned flags) {
  const NoticeButton ok{"确定", QMessageBox::AcceptRole, kNoticeIdOk};
  const NoticeButton cancel{"取消", QMessageBox::RejectRole, kNoticeIdCancel};
  const NoticeButton yes{"是(&Y)", QMessageBox::YesRole, kNoticeIdYes};
  const NoticeButton no{"否(&N)", QMessageBox::NoRole, kNoticeIdNo};
  const NoticeButton retry{"重试(&R)", QMessageBox::AcceptRole, kNoticeIdRetry};
  switch (flags & 0xF) {
    case kNoticeOkCancel: return {{ok, cancel}, 1};
    case kNoticeAbortRetryIgnore:
      return {{{"中止(&A)", QMessageBox::RejectRole, kNoticeIdAbort},
               retry,
               {"忽略(&I)", QMessageBox::AcceptRole, kNoticeIdIgnore}},
              0};
    case kNoticeYesNoCancel: return {{yes, no, cancel}, 2};
    case kNoticeYesNo: return {{yes, no}, 1};
    case kNoticeRetryCancel: return {{retry, cancel}, 1};
    default: return {{ok}, 0};
  }
}

QMessageBox::Icon IconOf(unsigned flags) {
  switch (flags & 0xF0) {
    case kNoticeIconError: return QMessageBox::Critical;
    case kNoticeIconQuestion: return QMessageBox::Question;
    case kNoticeIconWarning: return QMessageBox::Warning;
    case kNoticeIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// Restores the cursor on every way out.
class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// The busy dialog of a long write: a turning bar that neither Escape nor
// the close button takes away, while it keeps the user's clicks from the
// windows behind it.
class BusyDialog : public QProgressDialog {
 public:
  BusyDialog(const QString& text, QWidget* parent) : QProgressDialog(text, QString(), 0, 0, parent) {
    setWindowTitle(QStringLiteral("提示"));
    setWindowModality(Qt::ApplicationModal);
    setCancelButton(nullptr);
    setMinimumDuration(0);
  }
  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

}  // namespace

void RunWhileBusy(QWidget* parent, const QString& text, const std::function<void()>& work) {
  BusyDialog busy(text, parent);
  busy.show();
  QEventLoop loop;
  std::exception_ptr failure;
  std::jthread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

namespace {

struct GridTexts {
  std::vector<std::string> headers;
  SheetRows rows;
};

const char* const kNothingToExport = "没有可导出的数据";

// The view's visible columns (logical indexes) in their on-screen order.
std::vector<int> VisibleColumns(const QTableView& view) {
  const QHeaderView* header = view.horizontalHeader();
  std::vector<int> columns;
  for (int visual = 0; visual < header->count(); ++visual) {
    const int logical = header->logicalIndex(visual);
    if (!view.isColumnHidden(logical)) columns.push_back(logical);
  }
  return columns;
}

std::vector<std::string> HeaderTexts(const QAbstractItemModel& model, const std::vector<int>& columns) {
  std::vector<std::string> headers;
  for (int c : columns)
    headers.push_back(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
  return headers;
}

SheetRow RowTexts(const QAbstractItemModel& model, int row, const std::vector<int>& columns) {
  SheetRow texts;
  texts.reserve(columns.size());
  for (int c : columns) texts.push_back(model.index(row, c).data(Qt::DisplayRole).toString().toStdString());
  return texts;
}

// What the view shows: its visible columns in their on-screen order, its
// visible rows, every row the model can fetch.
GridTexts ReadView(const QTableView& view) {
  QAbstractItemModel* model = view.model();
  if (!model) throw SheetError(kNothingToExport);
  // Models that load rows as they are scrolled to hold only part of them.
  while (model->canFetchMore(QModelIndex())) model->fetchMore(QModelIndex());
  const std::vector<int> columns = VisibleColumns(view);
  GridTexts texts{HeaderTexts(*model, columns), {}};
  texts.rows.reserve(static_cast<std::size_t>(model->rowCount()));
  for (int r = 0; r < model->rowCount(); ++r) {
    if (!view.isRowHidden(r)) texts.rows.push_back(RowTexts(*model, r, columns));
  }
  return texts;
}

// Rows copied from the view per turn of the window's event loop: a few
// milliseconds of copying, so that the window goes on between slices.
constexpr int kRowsPerTurn = 1000;

// One export under way. It lives in its busy dialog, which lives in the
// view: the view gone, the export goes with it (waiting for a write under
// way) and nothing is called back.
class GridExportJob : public QObject {
 public:
  GridExportJob(BusyDialog& dialog, QTableView& view, QString path, bool open_afterwards, GridExportHooks hooks,
                std::function<void(bool)> done)
      : QObject(&dialog),
        dialog_(dialog),
        view_(view),
        model_(view.model()),
        path_(std::move(path)),
        open_afterwards_(open_afterwards),
        hooks_(std::move(hooks)),
        done_(std::move(done)) {
    texts_.headers = HeaderTexts(*model_, columns_);
    connect(&turn_, &QTimer::timeout, this, [this] { ReadSlice(); });
  }
  GridExportJob(const GridExportJob&) = delete;
  GridExportJob& operator=(const GridExportJob&) = delete;
  ~GridExportJob() override {
    if (writer_.joinable()) writer_.join();
  }

  void Start() {
    dialog_.setRange(0, model_->rowCount());
    dialog_.show();
    turn_.start(0);
  }

 private:
  void ReadSlice() {
    try {
      // The grid reloaded or swapped its model meanwhile: what was copied
      // no longer matches what the user sees.
      if (!model_ || view_.model() != model_) throw SheetError(kNothingToExport);
      const QModelIndex root;
      // Models that load rows as they are scrolled to hold only part of
      // them; one page more per turn.
      if (next_row_ >= model_->rowCount() && model_->canFetchMore(root)) model_->fetchMore(root);
      const int rows = model_->rowCount();
      const int end = std::min(rows, next_row_ + kRowsPerTurn);
      for (; next_row_ < end; ++next_row_) {
        if (!view_.isRowHidden(next_row_)) texts_.rows.push_back(RowTexts(*model_, next_row_, columns_));
      }
      const bool more = next_row_ < rows || model_->canFetchMore(root);
      if (!more) {
        turn_.stop();
        cursor_.reset();
        Write();
        return;
      }
      // Last: a modal progress dialog serves the window's events here.
      dialog_.setMaximum(rows);
      dialog_.setValue(next_row_);
    } catch (const std::exception& e) {
      turn_.stop();
      Finish(std::string(e.what()));
    }
  }

  void Write() {
    dialog_.setRange(0, 0);
    writer_ = std::jthread([this] {
      std::optional<std::string> error;
      try {
        const std::string file = path_.toStdString();
        if (hooks_.write_file) {
          hooks_.write_file(file, texts_.headers, texts_.rows);
        } else {
          WriteGridToXlsx(file, texts_.headers, texts_.rows);
        }
      } catch (const std::exception& e) {
        error = *e.what() ? e.what() : "未知错误";
      } catch (...) {
        error = "未知错误";
      }
      QMetaObject::invokeMethod(
          this,
          [this, error] {
            writer_.join();
            Finish(error);
          },
          Qt::QueuedConnection);
    });
  }

  void Finish(const std::optional<std::string>& error) {
    cursor_.reset();
    dialog_.hide();
    if (!error) {
      if (open_afterwards_) {
        if (hooks_.open_file) {
          hooks_.open_file(path_);
        } else {
          QDesktopServices::openUrl(QUrl::fromLocalFile(path_));
        }
      }
    } else {
      const QString message = QString::fromStdString(*error);
      if (hooks_.show_error) {
        hooks_.show_error(&view_, message);
      } else {
        ShowNoticeBox(message, kNoticeOk | kNoticeIconError, &view_);
      }
    }
    const auto done = std::move(done_);
    dialog_.deleteLater();
    if (done) done(!error);
  }

  BusyDialog& dialog_;
  QTableView& view_;
  QPointer<QAbstractItemModel> model_;
  const QString path_;
  const bool open_afterwards_;
  const GridExportHooks hooks_;
  std::function<void(bool)> done_;
  std::vector<int> columns_ = VisibleColumns(view_);
  GridTexts texts_;
  int next_row_ = 0;
  std::optional<BusyCursor> cursor_{std::in_place};
  QTimer turn_;
  std::jthread writer_;
};

QString AskXlsxFile(QWidget* parent, const QString& default_file_name) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(QStringLiteral("Excel文件(*.xlsx)"));
  dialog.setDefaultSuffix(QStringLiteral("xlsx"));
  dialog.selectFile(default_file_name);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

}  // namespace

std::unique_ptr<QMessageBox> CreateNoticeBox(const QString& text, unsigned flags, QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(IconOf(flags), QStringLiteral("提示"), text, QMessageBox::NoButton,
                                           parent ? parent : QApplication::activeWindow());
  const NoticeButtons set = ButtonsOf(flags);
  std::vector<QPushButton*> buttons;
  for (const auto& b : set.buttons) {
    QPushButton* button = box->addButton(QString::fromUtf8(b.text), b.role);
    button->setProperty(kResultProperty, b.result);
    buttons.push_back(button);
  }
  box->setEscapeButton(buttons[static_cast<std::size_t>(set.cancel)]);
  const std::size_t default_index = (flags & kNoticeDefaultButton3) ? 2 : (flags & kNoticeDefaultButton2) ? 1 : 0;
  box->setDefaultButton(buttons[std::min(default_index, buttons.size() - 1)]);
  return box;
}

int NoticeBoxResult(const QMessageBox& box) {
  const QAbstractButton* pressed = box.clickedButton() ? box.clickedButton() : box.escapeButton();
  return pressed ? pressed->property(kResultProperty).toInt() : kNoticeIdCancel;
}

int ShowNoticeBox(const QString& text, unsigned flags, QWidget* parent) {
  auto box = CreateNoticeBox(text, flags, parent);
  box->exec();
  return NoticeBoxResult(*box);
}

void ExportViewToXlsx(const QTableView& view, const QString& path) {
  const GridTexts texts = ReadView(view);
  WriteGridToXlsx(path.toStdString(), texts.headers, texts.rows);
}

bool ExportGridToExcel(const QString& default_file_name, QTableView& view, bool open_afterwards,
                       const GridExportHooks& hooks, std::function<void(bool written)> done) {
  if (!view.model() || view.model()->rowCount() == 0) return false;
  const QString path = hooks.ask_file ? hooks.ask_file(&view, default_file_name) : AskXlsxFile(&view, default_file_name);
  if (path.isEmpty()) return false;
  auto* dialog = new BusyDialog(QStringLiteral("正在导出Excel文件,请稍候..."), &view);
  auto* job = new GridExportJob(*dialog, view, path, open_afterwards, hooks, std::move(done));
  job->Start();
  return true;
}

void StretchBitmapToImage(QLabel* image, const QImage& bitmap) {
  if (!image || bitmap.isNull()) return;
  try {
    const QSize size = image->size();
    image->clear();
    if (size.isEmpty()) return;
    const QImage opaque = bitmap.convertToFormat(QImage::Format_RGB888);
    image->setPixmap(QPixmap::fromImage(opaque.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  } catch (...) {
    // A picture that cannot be drawn leaves the image empty; nothing to tell.
  }
}

bool GetCursorPosSafe(QPoint& point) {
  // Without a screen (no display, the session locked away) there is no
  // position to read.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !QGuiApplication::primaryScreen())
    return true;
  point = QCursor::pos();
  return true;
}

}  // namespace quillon
