/*
 * Shows the stored SMS rule plans as a checkable list, where a tick marks a plan as in force, and
 * lets the user create, change, copy and delete plans and save the ticks. Every database call uses
 * the connection that services_.Db hands out at that moment, and with no connection the list
 * actions quietly do nothing, while OK warns instead. Creating and changing go through
 * services_.OpenWizard and then reread the whole list with Refresh. Copy and delete change the
 * list in place, and only after the database call succeeds. The ticks are written only by OK, so
 * Cancel drops any tick changes.
 */
#include "app/receive/sms_regulation_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/receive/sms_reg_setup.h"
#include "core/config/error_log.h"
#include "core/config/strings.h"

namespace quillon {
namespace {

constexpr const char* kNoPlanChosenText = "请您先选择一个方案!";
constexpr const char* kDeletePlanText = "您确认删除当前选中的方案?";
constexpr const char* kCopyNameCaption = "方案名称";
constexpr const char* kCopyNamePrompt = "请输入方案名称：";
constexpr const char* kCopyNameBadText = "方案名称不能为空或不能与原方案名相同。";
constexpr const char* kErrorCaption = "错误";
constexpr const char* kPlanListFailedText = "方案列表读取失败!";
// The %s is filled by FillPercentS with the name of the source plan.
constexpr const char* kNothingToCopyFormat = "方案【%s】中没有可复制的条件和操作,复制失败!";
constexpr const char* kHelpText =
    "方案前的勾表示该方案生效，去掉勾则该方案暂不生效。\n"
    "“新建方案”按向导一步步设定条件和操作；“复制方案”以选中的方案为样本另存一个新方案；"
    "“更改方案”重新设定选中的方案。按“确 定”保存各方案是否生效。";

// Decodes a UTF-8 std::string into a QString; it is used for plan names and filled-in messages.
QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TFrmSmsRegulation::TFrmSmsRegulation(TPlanServices services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("FrmSmsRegulation"));
  setWindowTitle(QStringLiteral("方案"));
  resize(460, 360);
  // This runs before the check below, so an OpenWizard that is present afterwards, whether passed
  // in or set here, is kept; the default is installed only when there is none.
  FillPlanServices(services_, this);
  if (!services_.OpenWizard) {
    // The argument is nullopt for a new plan and the plan's name for a change; true means the
    // wizard was accepted and the list must be reread.
    services_.OpenWizard = [this](const std::optional<std::string>& edit) {
      TFrmSmsRegSetup wizard(services_, edit, this);
      // A plan that could not be read is not offered for a change that
      // would replace it with an empty one (the wizard said why).
      return wizard.Loaded() && wizard.exec() == QDialog::Accepted;
    };
  }

  auto* tabs = new QTabWidget(this);
  auto* page = new QWidget(tabs);
  tabs->addTab(page, QStringLiteral("短信方案"));
  btnNew = new QPushButton(QStringLiteral("新建方案"), page);
  btnCopy = new QPushButton(QStringLiteral("复制方案"), page);
  btnRename = new QPushButton(QStringLiteral("更改方案"), page);
  btnDelPlan = new QPushButton(QStringLiteral("删除方案"), page);
  chkListBoxCondition = new QListWidget(page);
  chkListBoxCondition->setObjectName(QStringLiteral("chkListBoxCondition"));
  auto* heading = new QLabel(QStringLiteral("方案说明"), page);
  heading->setStyleSheet(QStringLiteral("font-weight: bold;"));
  lblHelp = new QLabel(QString::fromUtf8(kHelpText), page);
  lblHelp->setWordWrap(true);
  auto* plan_buttons = new QVBoxLayout;
  for (QPushButton* b : {btnNew, btnCopy, btnRename, btnDelPlan}) plan_buttons->addWidget(b);
  plan_buttons->addStretch();
  auto* row = new QHBoxLayout;
  row->addWidget(chkListBoxCondition, 1);
  row->addLayout(plan_buttons);
  auto* page_layout = new QVBoxLayout(page);
  page_layout->addLayout(row, 1);
  page_layout->addWidget(heading);
  page_layout->addWidget(lblHelp);

  btnOK = new QPushButton(QStringLiteral("确 定"), this);
  btnCancel = new QPushButton(QStringLiteral("取 消"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs, 1);
  layout->addLayout(buttons);

  connect(btnNew, &QPushButton::clicked, this, [this] {
    // Rereading the list replaces any ticks that were changed but not yet saved with the stored
    // ones.
    if (services_.OpenWizard(std::nullopt)) Refresh();
  });
  connect(btnRename, &QPushButton::clicked, this, [this] {
    const auto name = Selected();
    // Selected shows its own warning when nothing is chosen; a cancelled wizard leaves the list as
    // shown.
    if (name && services_.OpenWizard(*name)) Refresh();
  });
  connect(btnCopy, &QPushButton::clicked, this, [this] { OnCopy(); });
  connect(btnDelPlan, &QPushButton::clicked, this, [this] { OnDelete(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { OnOK(); });
  // Cancel writes nothing, so tick changes made in the list are dropped.
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  Refresh();
}

void TFrmSmsRegulation::Refresh() {
  // The list is cleared first, so without a connection it stays empty rather than stale.
  chkListBoxCondition->clear();
  db::Connection* db = services_.Db ? services_.Db() : nullptr;
  if (!db) return;
  try {
    for (const TPlanListItem& plan : ListPlans(*db)) {
      auto* item = new QListWidgetItem(Q(plan.Name), chkListBoxCondition);
      // Each plan gets a user-checkable box that starts from the stored Enabled flag; OnOK later
      // reads these states back.
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      item->setCheckState(plan.Enabled ? Qt::Checked : Qt::Unchecked);
    }
  } catch (const db::Error& e) {
    WriteErrorLog(std::string("列出规则方案失败: ") + e.what());
    services_.Warning(QString::fromUtf8(kPlanListFailedText));
  }
}

std::optional<std::string> TFrmSmsRegulation::Selected() {
  QListWidgetItem* item = chkListBoxCondition->currentItem();
  // An item can be current without being selected, so both are required before a plan counts as
  // chosen.
  if (!item || !item->isSelected()) {
    services_.Warning(QString::fromUtf8(kNoPlanChosenText));
    return std::nullopt;
  }
  return item->text().toStdString();
}

void TFrmSmsRegulation::OnCopy() {
  const auto old_name = Selected();
  if (!old_name) return;
  // Selected returned a name, so currentItem is non-null here; the copy takes the source's tick as
  // shown in the list, which may not be saved yet.
  const bool enabled = chkListBoxCondition->currentItem()->checkState() == Qt::Checked;
  db::Connection* db = services_.Db ? services_.Db() : nullptr;
  if (!db) return;
  QString answer;
  // Keeps asking until the input box is cancelled or the copy ends with any result other than a
  // taken name.
  for (;;) {
    if (!services_.InputBox(QString::fromUtf8(kCopyNameCaption), QString::fromUtf8(kCopyNamePrompt), answer)) return;
    const std::string name(Trim(answer.toStdString()));
    // A blank answer, or the source's own name, is refused before the database is touched, and the
    // prompt comes back.
    if (name.empty() || name == *old_name) {
      services_.ErrorBox(QString::fromUtf8(kCopyNameBadText), QString::fromUtf8(kErrorCaption));
      continue;
    }
    try {
      const TPlanWrite written = CopyPlan(*db, *old_name, name);
      // A name already held by another plan brings the prompt back; a source with no conditions or
      // actions ends the copy, since another name would not help.
      if (written == TPlanWrite::kNameTaken) {
        services_.Warning(Q(FillPercentS(kPlanNameExistsFormat, {name})));
        continue;
      }
      if (written == TPlanWrite::kNothingToCopy) {
        services_.Warning(Q(FillPercentS(kNothingToCopyFormat, {*old_name})));
        return;
      }
    } catch (const db::Error& e) {
      WriteErrorLog(std::string("复制规则方案失败: ") + e.what());
      services_.Warning(QString::fromUtf8(kPlanSaveFailedText));
      return;
    }
    // The new plan is appended directly instead of rereading the list, so the other rows keep
    // their unsaved ticks.
    auto* item = new QListWidgetItem(Q(name), chkListBoxCondition);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(enabled ? Qt::Checked : Qt::Unchecked);
    return;
  }
}

void TFrmSmsRegulation::OnDelete() {
  const auto name = Selected();
  // Nothing is deleted unless a plan is chosen and the user confirms.
  if (!name || !services_.Question(QString::fromUtf8(kDeletePlanText))) return;
  db::Connection* db = services_.Db ? services_.Db() : nullptr;
  if (!db) return;
  try {
    DeletePlan(*db, *name);
  } catch (const db::Error& e) {
    WriteErrorLog(std::string("删除规则方案失败: ") + e.what());
    services_.Warning(QString::fromUtf8(kPlanSaveFailedText));
    return;
  }
  // Deleting the QListWidgetItem removes its row; this happens only after DeletePlan succeeded, so
  // the list and the database agree.
  delete chkListBoxCondition->currentItem();
}

void TFrmSmsRegulation::OnOK() {
  std::vector<TPlanListItem> plans;
  // Every row is sent as a name and enabled pair, ticked or not.
  for (int i = 0; i < chkListBoxCondition->count(); ++i) {
    const QListWidgetItem* item = chkListBoxCondition->item(i);
    plans.push_back({item->text().toStdString(), item->checkState() == Qt::Checked});
  }
  db::Connection* db = services_.Db ? services_.Db() : nullptr;
  bool stored = false;
  try {
    if (db) {
      SetPlansEnabled(*db, plans);
      stored = true;
    }
  } catch (const db::Error& e) {
    WriteErrorLog(std::string("保存规则方案的勾选失败: ") + e.what());
  }
  // A missing connection and a database error both end the dialog as rejected after a warning;
  // only the error is also logged.
  if (!stored) {
    services_.Warning(QString::fromUtf8(kPlanSaveFailedText));
    reject();
    return;
  }
  accept();
}

}  // namespace quillon
