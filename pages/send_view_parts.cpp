#include "send_view_parts.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVariant>

#include <algorithm>
#include <string_view>

#include "core/config/error_log.h"
#include "gui/line_list_buffer.h"
#include "gui/line_list_edit.h"
#include "gui/widget_text.h"

namespace quillon {

QImage EmbeddedSvgPicture(const unsigned char* bytes, unsigned long size, double scale) {
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "svg");
  const QSize natural = reader.size();
  if (natural.isValid()) reader.setScaledSize(natural * scale);
  QImage picture = reader.read();
  if (picture.isNull()) {
    WriteErrorLog("SVG图片: " + reader.errorString().toStdString());
    return picture;
  }
  picture.setDevicePixelRatio(scale);
  return picture;
}

QComboBox* AddMarkRow(QHBoxLayout* row, QWidget* parent, int mark_max, int min_width) {
  row->addWidget(new QLabel(QStringLiteral("签名：["), parent));
  QComboBox* box = Named(new QComboBox(parent), "cboMark");
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setMinimumWidth(min_width);
  if (mark_max > 0) box->lineEdit()->setMaxLength(mark_max);
  row->addWidget(box);
  row->addWidget(new QLabel(QStringLiteral("]"), parent));
  row->addStretch(1);
  return box;
}

void KeepLineRoom(QLabel* label) {
  // The height of a line of Chinese and digits as the label shows it: the
  // Chinese characters come from another font, whose lines may be higher.
  const QString text = label->text();
  label->setText(QStringLiteral("内容0字"));
  label->setMinimumHeight(label->sizeHint().height());
  label->setText(text);
  QSizePolicy policy = label->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  label->setSizePolicy(policy);
}

void ShowStatusIn(QLabel* label, const std::string& text, TStatusColour colour) {
  const char* css = colour == TStatusColour::kGreen ? "color: rgb(0,128,0);"
                    : colour == TStatusColour::kRed ? "color: rgb(255,0,0);"
                                                    : "color: rgb(0,0,0);";
  label->setStyleSheet(QString::fromLatin1(css));
  label->setText(Q(text));
}

void ShowMarksIn(QComboBox* box, const std::vector<std::string>& marks) {
  const QString current = box->currentText();
  const bool blocked = box->blockSignals(true);
  box->clear();
  for (const std::string& mark : marks) box->addItem(Q(mark));
  box->setEditText(current);
  box->blockSignals(blocked);
}

void FocusContentIn(QPlainTextEdit* edit, std::optional<TWordSelection> selection) {
  edit->setFocus();
  if (!selection) return;
  QTextCursor cursor = edit->textCursor();
  cursor.setPosition(selection->Start);
  cursor.setPosition(selection->Start + selection->Length, QTextCursor::KeepAnchor);
  edit->setTextCursor(cursor);
}

void LockSendForm(bool locked, QPlainTextEdit* content, QWidget* template_button, bool templates,
                  std::initializer_list<QWidget*> editors) {
  content->setReadOnly(locked);
  template_button->setEnabled(!locked && templates);
  for (QWidget* editor : editors) editor->setEnabled(!locked);
}

TNumbersText NumbersOf(const TLineListEdit& edit) {
  const QString text = edit.toPlainText();
  const bool blank = std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
  return TNumbersText::Deferred([text] { return S(text); }, blank);
}

namespace {

// Above this many bytes a list is made ready off the window thread; below
// it showing it at once costs a few milliseconds at most.
constexpr std::size_t kLongList = 256 * 1024;

// The list as the edit keeps it. A list of plain ASCII (numbers) is written
// straight into its one buffer with its line ends made "\n", rather than
// converted and then rewritten for the line ends in a second buffer of the
// same size.
QString EditText(std::string_view text) {
  if (!std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  }
  QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
  QChar* to = out.data();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r') {
      *to++ = QLatin1Char(c);
    } else if (i + 1 == text.size() || text[i + 1] != '\n') {
      *to++ = u'\n';
    }
  }
  out.truncate(to - out.constData());
  return out;
}

}  // namespace

TNumberListShower::TNumberListShower(QWidget* context, std::function<void(TLineListBuffer)> show,
                                     std::function<void(bool)> hold)
    : context_(context), show_(std::move(show)), hold_(std::move(hold)) {}

TNumberListShower::~TNumberListShower() {
  if (worker_.joinable()) worker_.join();
}

void TNumberListShower::Show(const TNumbersText& numbers) {
  const std::uint64_t generation = ++generation_;
  if (numbers.Text().size() < kLongList) {
    if (pending_) {
      pending_ = false;
      hold_(false);
    }
    TLineListBuffer ready;
    ready.SetText(EditText(numbers.Text()));
    show_(std::move(ready));
    return;
  }
  // A list made ready before has long been posted: joining waits for the
  // thread's end only.
  if (worker_.joinable()) worker_.join();
  if (!pending_) {
    pending_ = true;
    hold_(true);
  }
  worker_ = std::jthread([this, generation, numbers]() {
    TLineListBuffer ready;
    ready.SetText(EditText(numbers.Text()));
    // Queued to the window that owns this shower: dropped with it should
    // the window go first.
    QMetaObject::invokeMethod(
        context_,
        [this, generation, ready = std::move(ready)]() mutable {
          if (generation != generation_) return;  // a newer list came since
          pending_ = false;
          show_(std::move(ready));
          hold_(false);
        },
        Qt::QueuedConnection);
  });
}

void ShowWaitCursor(bool& shown, bool on) {
  if (on == shown) return;
  shown = on;
  if (on) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

QVariant WholeTextTip(const std::string& text) {
  if (text.empty()) return {};
  // Rich text, which the tooltip wraps into a box: a long message on one
  // line would run off the screen.
  return QStringLiteral("<p>") + QString::fromStdString(text).toHtmlEscaped().replace('\n', QStringLiteral("<br>")) +
         QStringLiteral("</p>");
}

QVariant PreviewCellTip(int column, const std::string& name, const std::string& content) {
  if (column == 1) return WholeTextTip(name);
  if (column == 2) return WholeTextTip(content);
  return {};
}

QVariant PerPreviewCell(const TPerSendInfo& row, int column, int role) {
  if (role == Qt::ToolTipRole) return PreviewCellTip(column, row.CustName, row.Content);
  if (role != Qt::DisplayRole) return {};
  switch (column) {
    case 0: return QString::fromStdString(row.PhoneNum);
    case 1: return QString::fromStdString(row.CustName);
    case 2: return QString::fromStdString(row.Content);
    case 3: return row.Length;
    case 4: return row.Pages;
    default: return {};
  }
}

QVariant PerPreviewTitle(int section, Qt::Orientation orientation, int role) {
  static const char* const kTitles[kPerPreviewColumns] = {"手机号码", "姓名", "发送内容", "字数", "条数"};
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kPerPreviewColumns) {
    return {};
  }
  return QString::fromUtf8(kTitles[section]);
}

}  // namespace quillon
