/*
 * The three-step wizard that builds a new reply rule plan or edits a stored one: conditions, then
 * actions, then the name and whether the plan is on. Ticking a row of either check list shows the
 * detail panel of the same index, State reads the ticked kinds' panels into a TRulePlan, and the
 * checks from sms_reg_setup gate Next and OK before the plan is saved, or replaced by name when
 * editing. Every dialog and the database come from the services, which FillPlanServices fills with
 * defaults where they are left empty. When editing, Show loads the stored plan into the widgets; a
 * stored date that does not parse is kept as text, and noted, until the user changes that date.
 */
#include "app/receive/sms_reg_setup_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/customers/change_grp_dialog.h"
#include "app/receive/sms_recv_tree_dialog.h"
#include "app/receive/sms_reg_setup.h"
#include "core/config/error_log.h"
#include "core/config/strings.h"
#include "core/config/text_routines.h"
#include "core/db/customer_table.h"
#include "gui/desktop.h"
#include "gui/input_box.h"
#include "gui/msg_box.h"

namespace quillon {
namespace {

// Entries are separated by ";;" as QFileDialog expects.
constexpr const char* kFileFilter = "文本文件(*.txt);;Excel文件(*.xls *.xlsx);;所有文件(*)";
constexpr const char* kDateFormat = "yyyy-MM-dd";

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

constexpr const char* kPlanLoadFailedText = "方案读取失败,请稍后重试!";
// FillPercentS puts the unparsed stored text in place of %s.
constexpr const char* kDateKeptFormat = "原日期“%s”无法识别,不修改则保留原值";
constexpr const char* kEmptyDateKeptText = "原日期为空,不修改则保留原值";

// Each detail panel starts hidden at a fixed height and is shown only while its kind is ticked.
QFrame* Panel(QWidget* parent, int height) {
  auto* panel = new QFrame(parent);
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setFixedHeight(height);
  panel->hide();
  return panel;
}

// texts must hold at least count entries.
QListWidget* CheckList(QWidget* parent, const char* const* texts, int count) {
  auto* list = new QListWidget(parent);
  for (int i = 0; i < count; ++i) {
    auto* item = new QListWidgetItem(QString::fromUtf8(texts[i]), list);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  // Every item in sight and whole: the list is as wide as its longest
  // text (the wizard grows with it), and nothing scrolls.
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The width adds the longest item, both frame edges and 4 pixels of slack; the height is row 0's
  // height times the row count plus the frame.
  list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth() + 4);
  list->setFixedHeight(list->sizeHintForRow(0) * count + 2 * list->frameWidth() + 2);
  return list;
}

// row must name an existing item.
bool Ticked(const QListWidget* list, int row) { return list->item(row)->checkState() == Qt::Checked; }

}  // namespace

// Only members left empty are filled, so a caller's own lambdas stay; every default dialog takes
// owner as its parent.
void FillPlanServices(TPlanServices& s, QWidget* owner) {
  if (!s.Warning) {
    s.Warning = [owner](const QString& text) { ShowNoticeBox(text, kNoticeOk | kNoticeIconWarning, owner); };
  }
  if (!s.Question) {
    s.Question = [owner](const QString& text) {
      // The second button, No, is the default, and only Yes gives true.
      return ShowNoticeBox(text, kNoticeYesNo | kNoticeIconQuestion | kNoticeDefaultButton2, owner) == kNoticeIdYes;
    };
  }
  if (!s.ErrorBox) {
    s.ErrorBox = [owner](const QString& text, const QString& caption) {
      MessageDlgButtons(text, caption, kMsgIconError, 0, 0, MsgBoxCaptions(0), owner);
    };
  }
  if (!s.InputBox) {
    s.InputBox = [owner](const QString& caption, const QString& prompt, QString& value) {
      return InputBox(caption, prompt, value, 0, false, owner);
    };
  }
  // The Db getter is copied so each lambda below holds its own copy and does not refer back into
  // s.
  const auto db = s.Db;
  if (!s.ChooseGroup) {
    // Gives nullopt without a database or when the chooser is cancelled; a failed parent lookup is
    // logged and leaves ParentID at 0.
    s.ChooseGroup = [owner, db]() -> std::optional<TPlanGroup> {
      db::Connection* c = db ? db() : nullptr;
      if (!c) return std::nullopt;
      const auto group = ChooseGroup(*c, owner);
      if (!group) return std::nullopt;
      TPlanGroup chosen{group->first, S(group->second), 0};
      try {
        // The parent id comes back as text; atoll turns empty or non-numeric text into 0.
        chosen.ParentID = std::atoll(
            QueryFirstValue(*c, "select Parent_id from t_PhoneListGroup where ID = ?", {group->first}).c_str());
      } catch (const db::Error& e) {
        WriteErrorLog(std::string("读取分组的上级失败: ") + e.what());
      }
      return chosen;
    };
  }
  if (!s.ChooseBox) {
    s.ChooseBox = [owner, db]() -> std::optional<std::pair<std::int64_t, std::string>> {
      db::Connection* c = db ? db() : nullptr;
      if (!c) return std::nullopt;
      return quillon::ChooseBox(*c, owner);
    };
  }
  if (!s.ChooseFile) {
    s.ChooseFile = [owner](const QString& filter) {
      return QFileDialog::getOpenFileName(owner, QString(), QString(), filter);
    };
  }
}

// Services are filled before any widget is built, so every default dialog uses the wizard as its
// parent.
TFrmSmsRegSetup::TFrmSmsRegSetup(TPlanServices services, std::optional<std::string> edit, QWidget* parent)
    : QDialog(parent), services_(std::move(services)), edit_(std::move(edit)) {
  setObjectName(QStringLiteral("FrmSmsRegSetup"));
  setWindowTitle(QString::fromUtf8(kPlanWizardCaption));
  resize(489, 494);
  FillPlanServices(services_, this);

  lblSetup = new QLabel(this);
  lblSetup->setStyleSheet(QStringLiteral("font-weight: bold;"));
  lblDesc = new QLabel(this);
  lblPlanName = new QLabel(this);
  auto* header = new QGridLayout;
  header->addWidget(lblSetup, 0, 0);
  header->addWidget(lblPlanName, 0, 1, Qt::AlignRight);
  header->addWidget(lblDesc, 1, 0, 1, 2);
  tabPage = new QTabBar(this);
  // A single tab whose text GoTo changes per step serves as the step header.
  tabPage->addTab(QString());
  tabPage->setDrawBase(true);
  pcSetup = new QStackedWidget(this);

  // Step 1: the conditions.
  auto* conditions = new QWidget(pcSetup);
  chkListCondition = CheckList(conditions, kConditionTexts, kPlanConditionKinds);
  auto* condition_panels = new QWidget;
  auto* condition_column = new QVBoxLayout(condition_panels);
  condition_column->setContentsMargins(0, 0, 0, 0);
  for (int i = 0; i < kPlanConditionKinds; ++i) {
    // Panel heights follow the same index order as the rows of the condition list.
    pnlCondition[static_cast<std::size_t>(i)] = Panel(condition_panels, kConditionPanelHeights[i]);
    condition_column->addWidget(pnlCondition[static_cast<std::size_t>(i)]);
  }
  condition_column->addStretch();
  {
    auto* row = new QHBoxLayout(pnlCondition[0]);
    row->setContentsMargins(4, 2, 4, 2);
    // Columns are name, id, parent id and note; State reads the first three back into the plan's
    // groups.
    ListBoxGrp = new QTreeWidget(pnlCondition[0]);
    ListBoxGrp->setColumnCount(4);
    ListBoxGrp->setHeaderLabels({QStringLiteral("分组名称"), QStringLiteral("分组编号"), QStringLiteral("上级编号"),
                                 QStringLiteral("说明")});
    ListBoxGrp->setRootIsDecorated(false);
    ListBoxGrp->header()->setDefaultSectionSize(80);
    auto* buttons = new QVBoxLayout;
    btnSelGrp = new QPushButton(QStringLiteral("选择分组"), pnlCondition[0]);
    btnDelGrp = new QPushButton(QStringLiteral("删除分组"), pnlCondition[0]);
    buttons->addWidget(btnSelGrp);
    buttons->addWidget(btnDelGrp);
    row->addWidget(ListBoxGrp, 1);
    row->addLayout(buttons);
  }
  {
    auto* row = new QHBoxLayout(pnlCondition[1]);
    row->setContentsMargins(4, 2, 4, 2);
    edtFileName = new QLineEdit(pnlCondition[1]);
    btnFile = new QPushButton(QStringLiteral("选择文件"), pnlCondition[1]);
    row->addWidget(edtFileName, 1);
    row->addWidget(btnFile);
  }
  {
    auto* row = new QHBoxLayout(pnlCondition[2]);
    row->setContentsMargins(4, 2, 4, 2);
    edtEnactment = new QLineEdit(pnlCondition[2]);
    row->addWidget(new QLabel(QStringLiteral("内容设定"), pnlCondition[2]));
    row->addWidget(edtEnactment, 1);
  }
  {
    auto* row = new QHBoxLayout(pnlCondition[3]);
    row->setContentsMargins(4, 2, 4, 2);
    MemoContent = new QPlainTextEdit(pnlCondition[3]);
    row->addWidget(new QLabel(QStringLiteral("内容列表"), pnlCondition[3]), 0, Qt::AlignTop);
    row->addWidget(MemoContent, 1);
  }
  // Builds a text # file row; the small button fills the right-hand field with a chosen file path.
  const auto pair_row = [](QFrame* panel, QLineEdit*& head, QLineEdit*& end, QPushButton*& file) {
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(4, 2, 4, 2);
    head = new QLineEdit(panel);
    end = new QLineEdit(panel);
    file = new QPushButton(QStringLiteral("..."), panel);
    file->setFixedWidth(32);
    row->addWidget(head, 1);
    row->addWidget(new QLabel(QStringLiteral("#"), panel));
    row->addWidget(end, 2);
    row->addWidget(file);
  };
  pair_row(pnlCondition[4], EdtSet4Head, edtSet4End, btnSet4File);
  {
    // The dates in a row; below them, while a stored date is kept, the
    // note that says so (the panel grows by its line).
    auto* column = new QVBoxLayout(pnlCondition[5]);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(2);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    // Both dates start at today until a stored plan is shown.
    TimeStart = new QDateEdit(QDate::currentDate(), pnlCondition[5]);
    TimeEnd = new QDateEdit(QDate::currentDate(), pnlCondition[5]);
    for (QDateEdit* date : {TimeStart, TimeEnd}) {
      date->setDisplayFormat(QString::fromLatin1(kDateFormat));
      date->setCalendarPopup(true);
    }
    row->addWidget(new QLabel(QStringLiteral("回复时间 自"), pnlCondition[5]));
    row->addWidget(TimeStart);
    row->addWidget(new QLabel(QStringLiteral("至"), pnlCondition[5]));
    row->addWidget(TimeEnd);
    row->addStretch();
    lblDateNote = new QLabel(pnlCondition[5]);
    lblDateNote->setStyleSheet(QStringLiteral("color: red;"));
    lblDateNote->hide();
    column->addWidget(lblDateNote);
  }
  pair_row(pnlCondition[6], EdtSet5Head, EdtSet5End, btnSet5File);
  {
    auto* row = new QHBoxLayout(pnlCondition[7]);
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(new QLabel(QStringLiteral("不过滤内容,直接执行下面操作"), pnlCondition[7]));
  }
  // Only the condition panels scroll, so the check list stays in view above them however many
  // panels are open.
  auto* condition_scroll = new QScrollArea(conditions);
  condition_scroll->setWidget(condition_panels);
  condition_scroll->setWidgetResizable(true);
  condition_scroll->setFrameShape(QFrame::NoFrame);
  auto* condition_layout = new QVBoxLayout(conditions);
  condition_layout->setContentsMargins(0, 0, 0, 0);
  condition_layout->addWidget(chkListCondition);
  condition_layout->addWidget(condition_scroll, 1);

  // Step 2: the actions.
  auto* actions = new QWidget(pcSetup);
  chkListOper = CheckList(actions, kActionTexts, kPlanActionKinds);
  // The action panels go straight into the column with no scroll area.
  for (int i = 0; i < kPlanActionKinds; ++i) pnlOper[static_cast<std::size_t>(i)] = Panel(actions, kActionPanelHeights[i]);
  {
    auto* row = new QHBoxLayout(pnlOper[0]);
    row->setContentsMargins(4, 2, 4, 2);
    // The link opens the box chooser; the hidden label holds the chosen box id as text, and State
    // reads it back, an empty text meaning no box.
    lblSelectGrp = new QLabel(QStringLiteral("<a href=\"#\">文件夹</a>"), pnlOper[0]);
    lblSmsBoxID = new QLabel(pnlOper[0]);
    lblSmsBoxID->hide();
    row->addWidget(new QLabel(QStringLiteral("选择指定文件夹"), pnlOper[0]));
    row->addWidget(lblSelectGrp);
    row->addWidget(lblSmsBoxID);
    row->addStretch();
  }
  {
    auto* row = new QHBoxLayout(pnlOper[1]);
    row->setContentsMargins(4, 2, 4, 2);
    MemoRecv = new QPlainTextEdit(pnlOper[1]);
    row->addWidget(new QLabel(QStringLiteral("回复对方"), pnlOper[1]), 0, Qt::AlignTop);
    row->addWidget(MemoRecv, 1);
  }
  {
    auto* row = new QHBoxLayout(pnlOper[2]);
    row->setContentsMargins(4, 2, 4, 2);
    MemoPhoneNo = new QPlainTextEdit(pnlOper[2]);
    row->addWidget(new QLabel(QStringLiteral("转发至以下手机"), pnlOper[2]), 0, Qt::AlignTop);
    row->addWidget(MemoPhoneNo, 1);
  }
  {
    auto* row = new QHBoxLayout(pnlOper[3]);
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(new QLabel(QStringLiteral("该操作将彻底删除回复的记录,并且不可恢复."), pnlOper[3]));
  }
  auto* action_layout = new QVBoxLayout(actions);
  action_layout->setContentsMargins(0, 0, 0, 0);
  action_layout->addWidget(chkListOper);
  for (QFrame* panel : pnlOper) action_layout->addWidget(panel);
  action_layout->addStretch();

  // Step 3: the name.
  auto* end = new QWidget(pcSetup);
  edtPlanName = new QLineEdit(end);
  LPrompt = new QLabel(end);
  chkEnabled = new QCheckBox(QStringLiteral("该方案生效"), end);
  auto* end_layout = new QVBoxLayout(end);
  end_layout->addWidget(new QLabel(QStringLiteral("方案名称"), end));
  end_layout->addWidget(edtPlanName);
  end_layout->addWidget(LPrompt);
  end_layout->addWidget(chkEnabled);
  end_layout->addStretch();

  pcSetup->addWidget(conditions);
  pcSetup->addWidget(actions);
  pcSetup->addWidget(end);

  btnPrev = new QPushButton(QStringLiteral("上一步"), this);
  btnNext = new QPushButton(QStringLiteral("下一步"), this);
  btnOK = new QPushButton(QStringLiteral("确 定"), this);
  btnCancel = new QPushButton(QStringLiteral("取 消"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* b : {btnPrev, btnNext, btnOK, btnCancel}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(header);
  layout->addWidget(tabPage);
  layout->addWidget(pcSetup, 1);
  layout->addLayout(buttons);

  // Each list row drives the panel of the same index; the signal also fires when Show sets check
  // states, so a loaded plan opens its panels.
  connect(chkListCondition, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    pnlCondition[static_cast<std::size_t>(chkListCondition->row(item))]->setVisible(item->checkState() ==
                                                                                    Qt::Checked);
  });
  connect(chkListOper, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    pnlOper[static_cast<std::size_t>(chkListOper->row(item))]->setVisible(item->checkState() == Qt::Checked);
  });
  connect(btnSelGrp, &QPushButton::clicked, this, [this] {
    if (const auto group = services_.ChooseGroup()) AddGroup(*group);
  });
  // Deleting the current item removes it from the tree; with no current item nothing is deleted.
  connect(btnDelGrp, &QPushButton::clicked, this, [this] { delete ListBoxGrp->currentItem(); });
  connect(btnFile, &QPushButton::clicked, this, [this] { FileInto(edtFileName); });
  connect(btnSet4File, &QPushButton::clicked, this, [this] { FileInto(edtSet4End); });
  connect(btnSet5File, &QPushButton::clicked, this, [this] { FileInto(EdtSet5End); });
  connect(lblSelectGrp, &QLabel::linkActivated, this, [this] { ChooseBoxInto(); });
  connect(edtPlanName, &QLineEdit::textChanged, this, [this](const QString& text) { OnPlanNameChanged(text); });
  // Index 0 is the start date and index 1 the end date, matching kept_dates_.
  for (std::size_t i = 0; i < kept_dates_.size(); ++i) {
    connect(i == 0 ? TimeStart : TimeEnd, &QDateEdit::dateChanged, this, [this, i] {
      kept_dates_[i].reset();  // the user's date replaces the stored text
      ShowDateNote();
    });
  }
  // GoTo ignores pages outside 0 to 2, so this cannot go below the first step.
  connect(btnPrev, &QPushButton::clicked, this, [this] { GoTo(Page() - 1); });
  connect(btnNext, &QPushButton::clicked, this, [this] { OnNext(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  // The first step is set up before any load, so its texts show even when loading fails.
  GoTo(0);
  if (edit_) {
    lblPlanName->setText(Q(*edit_));
    db::Connection* db = services_.Db ? services_.Db() : nullptr;
    try {
      if (db) {
        // A plan name that is not found leaves the wizard blank, and OK then still goes through
        // ReplacePlan under that name.
        if (const auto plan = LoadPlan(*db, *edit_)) Show(*plan);
      }
    } catch (const db::Error& e) {
      WriteErrorLog(std::string("加载规则方案失败: ") + e.what());
      // Saving now would replace the stored plan with an empty one.
      load_failed_ = true;
      // Cancel stays enabled, so closing is the only way left.
      for (QWidget* w : std::initializer_list<QWidget*>{pcSetup, btnPrev, btnNext, btnOK}) w->setEnabled(false);
      services_.Warning(QString::fromUtf8(kPlanLoadFailedText));
    }
  }
}

int TFrmSmsRegSetup::Page() const { return pcSetup->currentIndex(); }

// Each step takes the entry of the same index from these tables; the last step has no step
// heading.
void TFrmSmsRegSetup::GoTo(int page) {
  static const char* const kTabs[] = {"选择条件", "选择操作", "完成设置"};
  static const char* const kSetup[] = {"步骤1：选择条件", "步骤1：选择操作", ""};
  static const char* const kDesc[] = {"您要检测何种条件？", "如何处理该短信？", "完成方案设置"};
  if (page < 0 || page > 2) return;
  pcSetup->setCurrentIndex(page);
  tabPage->setTabText(0, QString::fromUtf8(kTabs[page]));
  lblSetup->setText(QString::fromUtf8(kSetup[page]));
  lblDesc->setText(QString::fromUtf8(kDesc[page]));
  btnPrev->setEnabled(page > 0);
  // OK stays enabled on every step and runs all the checks itself.
  btnNext->setEnabled(page < 2);
}

void TFrmSmsRegSetup::OnNext() {
  const TRulePlan plan = State();
  // Step 0 checks conditions and any other step checks actions; on the last step Next is disabled,
  // so it is not reached there.
  const std::string message = Page() == 0 ? CheckConditions(plan) : CheckActions(plan);
  if (!message.empty()) {
    services_.Warning(Q(message));
    return;
  }
  GoTo(Page() + 1);
}

void TFrmSmsRegSetup::OnOK() {
  if (load_failed_) return;
  const TRulePlan plan = State();
  // Conditions are checked before actions and the first complaint stops, so OK pressed on step 0
  // may still report a missing action.
  for (const std::string& message : {CheckConditions(plan), CheckActions(plan)}) {
    if (!message.empty()) {
      services_.Warning(Q(message));
      return;
    }
  }
  if (Trim(plan.Name).empty()) {
    services_.Warning(QString::fromUtf8(kPlanNameMissingText));
    return;
  }
  db::Connection* db = services_.Db ? services_.Db() : nullptr;
  std::optional<TPlanWrite> written;
  try {
    // Editing replaces the plan stored under the old name, and a new plan is saved; without a
    // database or after an error nothing is written and the save-failed warning follows.
    if (db) written = edit_ ? ReplacePlan(*db, *edit_, plan) : SavePlan(*db, plan);
  } catch (const db::Error& e) {
    WriteErrorLog(std::string("保存规则方案失败: ") + e.what());
  }
  if (!written) {
    services_.Warning(QString::fromUtf8(kPlanSaveFailedText));
    return;
  }
  // A taken name keeps the wizard open so the user can rename; any other written result closes it.
  if (written == TPlanWrite::kNameTaken) {
    services_.Warning(Q(FillPercentS(kPlanNameExistsFormat, {std::string(Trim(plan.Name))})));
    return;
  }
  accept();
}

void TFrmSmsRegSetup::OnPlanNameChanged(const QString& text) {
  // setText below fires textChanged again, and this flag makes that nested call return at once.
  if (filtering_) return;
  const TPlanNameEdit edit = FilterPlanName(S(text));
  if (edit.Refused) {
    filtering_ = true;
    const int cursor = edtPlanName->cursorPosition();
    edtPlanName->setText(Q(edit.Name));
    // Removing characters shortens the text, so the old cursor is clamped: "ab c" with the cursor
    // at 4 becomes "abc" with it at 3.
    edtPlanName->setCursorPosition(std::min(cursor, static_cast<int>(edtPlanName->text().size())));
    filtering_ = false;
    LPrompt->setText(QString::fromUtf8(kPlanNameBadText));
    LPrompt->setStyleSheet(QStringLiteral("color: red;"));
    QApplication::beep();
  } else {
    LPrompt->setText(QString::fromUtf8(kPlanNameGoodText));
    LPrompt->setStyleSheet(QStringLiteral("color: blue;"));
  }
}

void TFrmSmsRegSetup::AddGroup(const TPlanGroup& group) {
  // The fields follow ListBoxGrp's column order, with the note column left empty.
  new QTreeWidgetItem(ListBoxGrp, {Q(group.Name), QString::number(group.ID), QString::number(group.ParentID),
                                   QString()});
}

void TFrmSmsRegSetup::ChooseBoxInto() {
  const auto box = services_.ChooseBox();
  // A cancelled chooser leaves the box shown before unchanged.
  if (!box || box->first == 0) return;  // the root is no box
  lblSelectGrp->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(Q(box->second).toHtmlEscaped()));
  lblSmsBoxID->setText(QString::number(box->first));
  box_name_ = box->second;
  box_parent_ = 0;  // the save reads it from the box
}

// An empty path means the chooser was cancelled and leaves the field as it was; the path is
// returned either way.
QString TFrmSmsRegSetup::FileInto(QLineEdit* edit) {
  const QString path = services_.ChooseFile(QString::fromUtf8(kFileFilter));
  if (!path.isEmpty()) edit->setText(path);
  return path;
}

// Builds the plan from the widgets alone, with no database access.
TRulePlan TFrmSmsRegSetup::State() const {
  TRulePlan plan;
  plan.Name = S(edtPlanName->text());
  plan.Enabled = chkEnabled->isChecked();
  for (int i = 0; i < kPlanConditionKinds; ++i) plan.Conditions[static_cast<std::size_t>(i)] = Ticked(chkListCondition, i);
  for (int i = 0; i < kPlanActionKinds; ++i) plan.Actions[static_cast<std::size_t>(i)] = Ticked(chkListOper, i);
  // Only a ticked kind's details are kept: an unticked panel's leftovers
  // are no part of the plan.
  if (plan.Conditions[0]) {
    for (int i = 0; i < ListBoxGrp->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = ListBoxGrp->topLevelItem(i);
      plan.Groups.push_back({item->text(1).toLongLong(), S(item->text(0)), item->text(2).toLongLong()});
    }
  }
  if (plan.Conditions[1]) plan.FileName = S(edtFileName->text());
  if (plan.Conditions[2]) plan.Content = S(edtEnactment->text());
  if (plan.Conditions[3]) plan.ContentList = S(MemoContent->toPlainText());
  if (plan.Conditions[4]) plan.Pair1 = {S(EdtSet4Head->text()), S(edtSet4End->text())};
  if (plan.Conditions[5]) {
    // A kept stored text wins over the date shown; it is dropped once the user changes that date.
    plan.Date1 = kept_dates_[0].value_or(S(TimeStart->date().toString(QString::fromLatin1(kDateFormat))));
    plan.Date2 = kept_dates_[1].value_or(S(TimeEnd->date().toString(QString::fromLatin1(kDateFormat))));
  }
  if (plan.Conditions[6]) plan.Pair2 = {S(EdtSet5Head->text()), S(EdtSet5End->text())};
  if (plan.Actions[0]) {
    // With no box chosen BoxID stays empty, which CheckActions reports.
    if (!lblSmsBoxID->text().isEmpty()) plan.BoxID = lblSmsBoxID->text().toLongLong();
    plan.BoxParentID = box_parent_;
    plan.BoxName = box_name_;
  }
  if (plan.Actions[1]) {
    plan.Reply = S(MemoRecv->toPlainText());
    plan.ReplyUseWap.assign(1, '0');  // "0": no WAP push
    // The WAP address comes from the services as given.
    plan.ReplyWapAddr = services_.WapAddr;
  }
  if (plan.Actions[2]) plan.ForwardNumbers = S(MemoPhoneNo->toPlainText());
  return plan;
}

// Check states are set first, and through itemChanged they open the matching panels before their
// fields are filled.
void TFrmSmsRegSetup::Show(const TRulePlan& plan) {
  lblPlanName->setText(Q(plan.Name));
  edtPlanName->setText(Q(plan.Name));
  chkEnabled->setChecked(plan.Enabled);
  for (int i = 0; i < kPlanConditionKinds; ++i) {
    chkListCondition->item(i)->setCheckState(plan.Conditions[static_cast<std::size_t>(i)] ? Qt::Checked
                                                                                          : Qt::Unchecked);
  }
  for (int i = 0; i < kPlanActionKinds; ++i) {
    chkListOper->item(i)->setCheckState(plan.Actions[static_cast<std::size_t>(i)] ? Qt::Checked : Qt::Unchecked);
  }
  // Groups from an earlier Show are removed before the plan's own are added.
  ListBoxGrp->clear();
  for (const TPlanGroup& group : plan.Groups) AddGroup(group);
  edtFileName->setText(Q(plan.FileName));
  edtEnactment->setText(Q(plan.Content));
  MemoContent->setPlainText(Q(plan.ContentList));
  EdtSet4Head->setText(Q(plan.Pair1.Text));
  edtSet4End->setText(Q(plan.Pair1.File));
  // Cleared so a plan without the date condition carries no kept text from an earlier Show.
  kept_dates_ = {};
  if (plan.Conditions[5]) {
    const std::array<std::pair<QDateEdit*, const std::string*>, 2> dates{{{TimeStart, &plan.Date1},
                                                                          {TimeEnd, &plan.Date2}}};
    for (std::size_t i = 0; i < dates.size(); ++i) {
      const auto [edit, stored] = dates[i];
      // The stored text is normalised and parsed as yyyy-MM-dd; when that fails the edit shows
      // today while the stored text is kept.
      const QDate date = QDate::fromString(Q(NormalizeStoredDateText(*stored)), QString::fromLatin1(kDateFormat));
      edit->setDate(date.isValid() ? date : QDate::currentDate());
      // Set after the date: its change would drop the kept text again.
      if (!date.isValid()) kept_dates_[i] = *stored;
    }
  }
  // Called in every case so the note and the panel height match the kept texts, including none.
  ShowDateNote();
  EdtSet5Head->setText(Q(plan.Pair2.Text));
  EdtSet5End->setText(Q(plan.Pair2.File));
  // The link shows the stored box name, escaped for HTML; with no box it goes back to the plain
  // folder link and an empty id.
  if (plan.BoxID) {
    lblSelectGrp->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(Q(plan.BoxName).toHtmlEscaped()));
    lblSmsBoxID->setText(QString::number(*plan.BoxID));
  } else {
    lblSelectGrp->setText(QStringLiteral("<a href=\"#\">文件夹</a>"));
    lblSmsBoxID->clear();
  }
  // Kept from the plan so saving without choosing a box again keeps the stored name and parent.
  box_name_ = plan.BoxName;
  box_parent_ = plan.BoxParentID;
  MemoRecv->setPlainText(Q(plan.Reply));
  MemoPhoneNo->setPlainText(Q(plan.ForwardNumbers));
}

// Adds one note per kept date, joined with "; ", with a separate sentence for an empty stored
// date. The panel grows from its base height by the note's height plus 2 pixels while any note
// shows, and returns to the base height otherwise.
void TFrmSmsRegSetup::ShowDateNote() {
  QStringList texts;
  for (const auto& kept : kept_dates_) {
    if (kept) texts << Q(kept->empty() ? kEmptyDateKeptText : FillPercentS(kDateKeptFormat, {*kept}));
  }
  lblDateNote->setText(texts.join(QStringLiteral("; ")));
  lblDateNote->setToolTip(lblDateNote->text());
  lblDateNote->setVisible(!texts.isEmpty());
  pnlCondition[5]->setFixedHeight(kConditionPanelHeights[5] +
                                  (texts.isEmpty() ? 0 : lblDateNote->sizeHint().height() + 2));
}

}  // namespace quillon
