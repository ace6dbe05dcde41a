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
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QUrl>

#include <exception>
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

// What the view shows: its visible columns in their on-screen order, its
// visible rows, every row the model can fetch.
GridTexts ReadView(const QTableView& view) {
  QAbstractItemModel* model = view.model();
  if (!model) throw SheetError("没有可导出的数据");
  // Models that load rows as they are scrolled to hold only part of them.
  while (model->canFetchMore(QModelIndex())) model->fetchMore(QModelIndex());

  const QHeaderView* header = view.horizontalHeader();
  std::vector<int> columns;
  for (int visual = 0; visual < header->count(); ++visual) {
    const int logical = header->logicalIndex(visual);
    if (!view.isColumnHidden(logical)) columns.push_back(logical);
  }
  GridTexts texts;
  for (int c : columns)
    texts.headers.push_back(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
  texts.rows.reserve(static_cast<std::size_t>(model->rowCount()));
  for (int r = 0; r < model->rowCount(); ++r) {
    if (view.isRowHidden(r)) continue;
    SheetRow& row = texts.rows.emplace_back();
    for (int c : columns) row.push_back(model->index(r, c).data(Qt::DisplayRole).toString().toStdString());
  }
  return texts;
}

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
                       const GridExportHooks& hooks) {
  if (!view.model() || view.model()->rowCount() == 0) return false;
  const QString path = hooks.ask_file ? hooks.ask_file(&view, default_file_name) : AskXlsxFile(&view, default_file_name);
  if (path.isEmpty()) return false;
  try {
    {
      BusyCursor busy;
      const GridTexts texts = ReadView(view);
      const std::string file = path.toStdString();
      RunWhileBusy(&view, QStringLiteral("正在导出Excel文件,请稍候..."), [&] {
        if (hooks.write_file) {
          hooks.write_file(file, texts.headers, texts.rows);
        } else {
          WriteGridToXlsx(file, texts.headers, texts.rows);
        }
      });
    }
    if (open_afterwards) {
      if (hooks.open_file) {
        hooks.open_file(path);
      } else {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
      }
    }
    return true;
  } catch (const std::exception& e) {
    const QString message = QString::fromStdString(e.what());
    if (hooks.show_error) {
      hooks.show_error(&view, message);
    } else {
      ShowNoticeBox(message, kNoticeOk | kNoticeIconError, &view);
    }
    return false;
  }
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
