// What the send pages' windows share in showing their controller's state:
// the coloured status line, the signature list, the content edit with a
// refused word selected, and the hourglass while a check runs.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QVariant>

#include "core/config/records.h"
#include "pages/sms_send_controller.h"

class QComboBox;
class QHBoxLayout;
class QImage;
class QLabel;
class QPlainTextEdit;
class QWidget;

namespace quillon {

class TLineListBuffer;
class TLineListEdit;

// A picture linked into the program as SVG (quillon_embed), drawn at
// `scale` times its own size, that scale its device pixel ratio. It is
// drawn by Qt's "svg" image-format plugin, so that no program links Qt's
// SVG library: it comes in with the plugin, which Qt opens when it first
// needs its image-format plugins, not before `main`. Without the plugin the
// image is null, and Error.Log says why.
QImage EmbeddedSvgPicture(const unsigned char* bytes, unsigned long size, double scale = 1);

// The signature row "签名：[ … ]" at the end of `row`, its editable list
// named "cboMark" (its text at most `mark_max` characters when above 0),
// then the row's stretch.
QComboBox* AddMarkRow(QHBoxLayout* row, QWidget* parent, int mark_max, int min_width);

// A line that shows only at times (a count, a waiting note) keeps its room
// while hidden, at the height of one line of text: its coming and going
// moves nothing around it, where a click aimed at a button would land on
// another one.
void KeepLineRoom(QLabel* label);

void ShowStatusIn(QLabel* label, const std::string& text, TStatusColour colour);
// The saved signatures as the list's items; the text being typed stays.
void ShowMarksIn(QComboBox* box, const std::vector<std::string>& marks);
// Focuses the edit and selects the word, when there is one.
void FocusContentIn(QPlainTextEdit* edit, std::optional<TWordSelection> selection);
// A send page's form held while a send is checked and submitted: the
// content stays readable but takes no edits, every other editor (the
// recipient tools, signature, header and footer, address, template button)
// is off. The template button comes back only when `templates` is set.
void LockSendForm(bool locked, QPlainTextEdit* content, QWidget* template_button, bool templates,
                  std::initializer_list<QWidget*> editors);
// The list edit's numbers for the form: its own copy of the text (taking it
// costs nothing), made UTF-8 where the form's list is first read.
TNumbersText NumbersOf(const TLineListEdit& edit);

// Shows number lists in a send page's list edit. A long one is made ready
// (converted, its line ends made the edit's) off the window thread and
// taken by the edit in one step; meanwhile the list's tools are held, so
// that nothing edits a list about to be replaced. A newer list wins over
// one still being made ready.
class TNumberListShower {
 public:
  // `show` puts a ready text in the edit; `hold` holds (true) or frees
  // the list's tools. Both run on the window thread. `context` is the
  // window that owns this shower (and outlives it).
  TNumberListShower(QWidget* context, std::function<void(TLineListBuffer)> show, std::function<void(bool)> hold);
  ~TNumberListShower();
  TNumberListShower(const TNumberListShower&) = delete;
  TNumberListShower& operator=(const TNumberListShower&) = delete;

  void Show(const TNumbersText& numbers);
  // A long list is being made ready.
  bool Pending() const { return pending_; }

 private:
  QWidget* context_;
  std::function<void(TLineListBuffer)> show_;
  std::function<void(bool)> hold_;
  std::uint64_t generation_ = 0;
  bool pending_ = false;
  std::jthread worker_;
};

// The tooltip of a text that a list may show cut off with "…": the whole
// text, none when it is empty.
QVariant WholeTextTip(const std::string& text);
// The tooltip of a preview list's cell (number, name, content, length,
// pages): the whole name or content, none for the other columns.
QVariant PreviewCellTip(int column, const std::string& name, const std::string& content);
// A cell of a personalised preview list for `role`: its text, and its
// tooltip as above. The column titles of every preview list.
QVariant PerPreviewCell(const TPerSendInfo& row, int column, int role);
QVariant PerPreviewTitle(int section, Qt::Orientation orientation, int role);
inline constexpr int kPerPreviewColumns = 5;

// Shows or takes back the hourglass; `shown` is the window's record of
// whether it shows it, so that each show is taken back exactly once.
void ShowWaitCursor(bool& shown, bool on);

}  // namespace quillon
