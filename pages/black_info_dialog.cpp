/*
 * Shows a frameless modal that lists comma-separated phone numbers one per line, under a heading
 * that gives their count. A styled panel serves as the title bar and, with its icon and title
 * labels, starts a window move on a left-button press. Accepting the dialog through the "过滤"
 * button is the answer the callers return; the two close buttons reject it. The optional save link
 * writes the listed numbers to a text file chosen through ChooseFile. ShowInvalidNumbers and
 * ShowBlackListNumbers differ only in title, heading and whether that link is shown.
 */
#include "pages/black_info_dialog.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include "core/config/strings.h"

namespace quillon {

std::vector<std::string> TfrmBlackInfo::SplitNumbers(const std::string& numbers) {
  std::vector<std::string> out;
  // Only the whole string is trimmed; the pieces are not, and empty pieces are kept. So "a,,b"
  // gives a, "", b; ",a" gives "", a; and "a," gives just a.
  std::string_view rest = Trim(numbers);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    out.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

TfrmBlackInfo::TfrmBlackInfo(const QString& title, const QString& heading, const std::string& numbers,
                             bool save_link, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setWindowTitle("黑名单");
  setObjectName("frmBlackInfo");
  resize(340, 320);
  setStyleSheet(
      "#frmBlackInfo { background: #f4f7fb; border: 1px solid #3a6ea5; }"
      "#pnlTitle { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4f86c6, stop:1 #2f5f99); }"
      "#pnlTitle QLabel { color: white; font-weight: bold; }"
      "#btnBarClose { color: white; background: transparent; border: none; font-weight: bold; }"
      "#btnBarClose:hover { background: #c0392b; }");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 8);

  pnlTitle = new QWidget(this);
  pnlTitle->setObjectName("pnlTitle");
  // Without this attribute a plain QWidget does not paint the style sheet's background gradient.
  pnlTitle->setAttribute(Qt::WA_StyledBackground);
  pnlTitle->setFixedHeight(28);
  auto* bar = new QHBoxLayout(pnlTitle);
  bar->setContentsMargins(8, 0, 4, 0);
  imgBK = new QLabel("●", pnlTitle);
  Label13 = new QLabel(title, pnlTitle);
  btnBarClose = new QPushButton("×", pnlTitle);
  btnBarClose->setObjectName("btnBarClose");
  btnBarClose->setFixedSize(24, 22);
  bar->addWidget(imgBK);
  bar->addWidget(Label13, 1);
  bar->addWidget(btnBarClose);
  layout->addWidget(pnlTitle);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(10, 6, 10, 0);
  const std::vector<std::string> items = SplitNumbers(numbers);
  // The count is items.size(), so empty pieces count too; an empty input shows 0.
  Label2 = new QLabel(QString("%1 (%2个)").arg(heading).arg(items.size()), this);
  Label2->setWordWrap(true);
  body->addWidget(Label2);
  MemoLog = new QPlainTextEdit(this);
  MemoLog->setReadOnly(true);
  QStringList lines;
  for (const std::string& n : items) lines << QString::fromStdString(n);
  MemoLog->setPlainText(lines.join('\n'));
  body->addWidget(MemoLog, 1);

  auto* buttons = new QHBoxLayout;
  // Any activation of the link saves; the href value itself is never read.
  Label1 = new QLabel("<a href=\"save\">保存黑名单号码</a>", this);
  Label1->setCursor(Qt::PointingHandCursor);
  Label1->setVisible(save_link);
  connect(Label1, &QLabel::linkActivated, this, [this] { SaveNumbers(); });
  buttons->addWidget(Label1);
  buttons->addStretch();
  btnOK = new QPushButton("过滤", this);
  btnOK->setToolTip("从发送列表中过滤黑名单号码");
  btnClose = new QPushButton("关闭", this);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnClose);
  body->addLayout(buttons);
  layout->addLayout(body, 1);

  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnBarClose, &QPushButton::clicked, this, &QDialog::reject);

  // SaveNumbers calls whatever this member holds. This default returns an empty string when the
  // save dialog is cancelled or nothing is selected.
  ChooseFile = [](QWidget* owner) {
    QFileDialog dialog(owner, QString(), "黑名单号码", "TXT Files (*.txt)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("txt");
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                    : QString();
  };

  // btnBarClose is left out of the list, so presses on it still reach the button and close the
  // dialog.
  for (QWidget* handle : {static_cast<QWidget*>(pnlTitle), static_cast<QWidget*>(imgBK),
                          static_cast<QWidget*>(Label13)})
    handle->installEventFilter(this);
}

void TfrmBlackInfo::SaveNumbers() {
  // With no text to save, or no chooser, nothing happens.
  if (MemoLog->toPlainText().isEmpty() || !ChooseFile) return;
  const QString path = ChooseFile(this);
  if (path.isEmpty()) return;
  QFile file(path);
  // If the file cannot be opened, nothing is written and the failure is not reported.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  // Every line, the last included, is written as UTF-8 followed by CRLF; the QFile closes when it
  // goes out of scope.
  for (const QString& line : MemoLog->toPlainText().split('\n')) file.write((line + "\r\n").toUtf8());
}

void TfrmBlackInfo::StartMove() {
  if (QWindow* window = windowHandle()) window->startSystemMove();
}

void TfrmBlackInfo::mousePressEvent(QMouseEvent* event) {
  // Unlike the filtered handles, a press on the dialog body also goes on to the normal dialog
  // handling after the move starts.
  if (event->button() == Qt::LeftButton) StartMove();
  QDialog::mousePressEvent(event);
}

bool TfrmBlackInfo::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    StartMove();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

namespace {

bool ShowNumbers(const QString& title, const QString& heading, const std::string& numbers, bool save_link,
                 QWidget* parent) {
  TfrmBlackInfo notice(title, heading, numbers, save_link, parent);
  // True only when the user chose "过滤".
  return notice.exec() == QDialog::Accepted;
}

}  // namespace

bool ShowInvalidNumbers(const std::string& numbers, QWidget* parent) {
  return ShowNumbers("Quillon-号码列表", "您的发送列表中含有以下不合法号码：", numbers, false, parent);
}

bool ShowBlackListNumbers(const std::string& numbers, QWidget* parent) {
  return ShowNumbers("Quillon-黑名单", "您的发送列表中含有以下黑名单号码：", numbers, true, parent);
}

}  // namespace quillon
