// Small desktop routines the pages share: the standard notice box, grid
// export to a spreadsheet, picture stretching and the mouse position.
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/sheet/workbook.h"

class QLabel;
class QMessageBox;
class QTableView;
class QWidget;

namespace quillon {

// Flags of the notice box; the values are those of the desktop message box
// flags that callers combine (buttons | icon | default button).
enum NoticeFlags : unsigned {
  kNoticeOk = 0x0,
  kNoticeOkCancel = 0x1,
  kNoticeAbortRetryIgnore = 0x2,
  kNoticeYesNoCancel = 0x3,
  kNoticeYesNo = 0x4,
  kNoticeRetryCancel = 0x5,
  kNoticeIconError = 0x10,
  kNoticeIconQuestion = 0x20,
  kNoticeIconWarning = 0x30,
  kNoticeIconInformation = 0x40,
  kNoticeDefaultButton2 = 0x100,
  kNoticeDefaultButton3 = 0x200,
};

// What the notice box returns: the pressed button.
enum NoticeResult : int {
  kNoticeIdOk = 1,
  kNoticeIdCancel = 2,
  kNoticeIdAbort = 3,
  kNoticeIdRetry = 4,
  kNoticeIdIgnore = 5,
  kNoticeIdYes = 6,
  kNoticeIdNo = 7,
};

// The box ShowNoticeBox shows: caption "提示", the buttons and icon of
// `flags`, owned by `parent` (or the active window). Escape and the close
// button mean its negative answer (cancel, no, abort; OK when alone).
std::unique_ptr<QMessageBox> CreateNoticeBox(const QString& text, unsigned flags, QWidget* parent = nullptr);

// The NoticeResult of the button that closed a box made by CreateNoticeBox.
int NoticeBoxResult(const QMessageBox& box);

// Shows the notice box modally and returns the NoticeResult of the pressed
// button.
int ShowNoticeBox(const QString& text, unsigned flags = kNoticeOk, QWidget* parent = nullptr);

// Writes what the view shows to an .xlsx file: the header texts and the
// display texts of its visible columns (in their on-screen order) and
// visible rows, every row the model can fetch. Throws SheetError.
void ExportViewToXlsx(const QTableView& view, const QString& path);

// Runs `work` on a worker thread while the window thread goes on with its
// events behind a busy dialog showing `text`. Throws what `work` threw.
void RunWhileBusy(QWidget* parent, const QString& text, const std::function<void()>& work);

// Hooks for ExportGridToExcel; an empty hook does the usual thing.
struct GridExportHooks {
  // Asks where to save (save dialog with the name preset); empty: cancelled.
  std::function<QString(QWidget* parent, const QString& default_file_name)> ask_file;
  // Opens the written file with the desktop's program for it.
  std::function<void(const QString& path)> open_file;
  // Tells the user why the export failed (error notice box).
  std::function<void(QWidget* parent, const QString& message)> show_error;
  // Writes the texts to the file (WriteGridToXlsx). Runs on a worker thread.
  std::function<void(const std::string& path, const std::vector<std::string>& headers, const SheetRows& rows)>
      write_file;
};

// When the view has rows: asks for a file ("Excel文件(*.xlsx)", the default
// name preset) and starts the export, returning at once; false when nothing
// was started (no rows, or no file chosen). The window thread copies the
// view's texts a slice of rows per turn of its event loop (the busy cursor
// on, the progress shown), then a worker writes the file while the window
// goes on behind a busy dialog that takes no input. Back on the window
// thread the file is opened when asked, or the error shown to the user;
// then `done` runs with whether the file was written. Nothing more happens
// once the view is gone.
bool ExportGridToExcel(const QString& default_file_name, QTableView& view, bool open_afterwards,
                       const GridExportHooks& hooks = {}, std::function<void(bool written)> done = {});

// Shows `bitmap` stretched (smoothly, without alpha) over the label's
// current size, replacing its picture. Does nothing without a label or
// with a null image.
void StretchBitmapToImage(QLabel* image, const QImage& bitmap);

// Puts the mouse position (screen coordinates) into `point` when the
// desktop tells it; otherwise `point` stays as it was. Returns true unless
// reading failed.
bool GetCursorPosSafe(QPoint& point);

}  // namespace quillon
