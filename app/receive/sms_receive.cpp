/*
 * Implements TSmsReceive. Each operation fetches the window-thread connection through the Db hook
 * and works through the box store functions. A db::Error becomes an Error.Log line; for user
 * actions, Failed also shows the user text through Notice. Dialogs and starting the lottery go
 * only through the Services hooks; a missing dialog hook makes that step stop without a change.
 */
#include "app/receive/sms_receive.h"

#include <filesystem>

#include "core/config/error_log.h"
#include "core/config/strings.h"

namespace quillon {
namespace {

// Order here is the grid's column order; Name is a result column of the box's table, Caption its
// header.
constexpr TGridColumn kReceiveColumns[] = {
    {"sender", "发信人"}, {"receive_time", "接收时间"}, {"content", "消息内容"},
    {"SendAddi", "发信人名称"}, {"area", "归属地"}, {"phone_type", "号码类型"},
};

constexpr TGridColumn kSendColumns[] = {
    {"phone_file", "收信人"},    {"remark", "收信人说明"},  {"content", "发送内容"},
    {"cnt_success", "成功数量"}, {"cnt_fail", "失败数量"},  {"send_time", "发送时间"},
    {"sms_type", "短信类型"},    {"url", "WAP地址"},        {"sendlog", "发送日志"},
    {"resultdesc", "结果描述 "}, {"oper", "发送账号"},
};

}  // namespace

std::span<const TGridColumn> BoxGridColumns(TBoxGrid grid) {
  switch (grid) {
    case TBoxGrid::kReceive: return kReceiveColumns;
    case TBoxGrid::kSend: return kSendColumns;
    case TBoxGrid::kNone: break;
  }
  // kNone has no columns, so a grid built for it shows none.
  return {};
}

TSmsReceive::TSmsReceive(Services services) : services_(std::move(services)) {}

db::Connection* TSmsReceive::Db() { return services_.Db ? services_.Db() : nullptr; }

// The log gets the page prefix and the database's reason; the notice shows only the user text.
void TSmsReceive::Failed(const char* text, const std::exception& e) {
  WriteErrorLog(std::string("客户互动: ") + text + " " + e.what());
  if (services_.Notice) services_.Notice(text);
}

std::vector<TBoxNode> TSmsReceive::LoadTree() {
  if (db::Connection* db = Db()) {
    try {
      return BuildBoxTree(LoadBoxRows(*db));
    } catch (const db::Error& e) {
      Failed(kLoadBoxesFailedText, e);
    }
  }
  // No connection or a read error still gives BuildBoxTree's tree of the root alone, so the page
  // has a node to select.
  return BuildBoxTree({});
}

TBoxMenu TSmsReceive::MenuFor(bool is_root, std::int64_t id) {
  if (is_root) return {};
  // Add and Save are on for any box; Del starts off and is set only for a box that is found and
  // not read-only, so no database, a missing box or a read error leave delete off.
  TBoxMenu menu{true, false, true};
  if (db::Connection* db = Db()) {
    try {
      const auto info = BoxInfo(*db, id);
      menu.Del = info && !info->ReadOnly;
    } catch (const db::Error& e) {
      WriteErrorLog(std::string("客户互动: 读取信箱失败: ") + e.what());
    }
  }
  return menu;
}

TBoxGrid TSmsReceive::GridOfTable(std::string_view table_name) {
  // Case is ignored on both sides, so a table name stored in another letter case still picks its
  // grid.
  if (EqualsIgnoringAsciiCase(table_name, kReceiveTable)) return TBoxGrid::kReceive;
  if (EqualsIgnoringAsciiCase(table_name, kSendTable)) return TBoxGrid::kSend;
  return TBoxGrid::kNone;
}

TBoxGrid TSmsReceive::GridFor(std::int64_t id) {
  db::Connection* db = Db();
  if (!db) return TBoxGrid::kNone;
  try {
    const auto info = BoxInfo(*db, id);
    return info ? GridOfTable(info->TableName) : TBoxGrid::kNone;
  } catch (const db::Error& e) {
    WriteErrorLog(std::string("客户互动: 读取信箱失败: ") + e.what());
    return TBoxGrid::kNone;
  }
}

std::string TSmsReceive::GridSql(TBoxGrid grid) {
  switch (grid) {
    // The one placeholder is the box id, which OnBoxChosen binds.
    case TBoxGrid::kReceive: return "select * from sms_receive where box_id = ?";
    case TBoxGrid::kSend: return "select * from sms_send where box_id = ?";
    case TBoxGrid::kNone: break;
  }
  return {};
}

std::optional<std::int64_t> TSmsReceive::AddBox() {
  db::Connection* db = Db();
  if (!db || !services_.InputBox) return std::nullopt;
  std::string name;
  // Loops until a non-blank name or a cancel; `name` goes back into each round, so a hook that
  // shows its value offers the previous answer. The name is stored untrimmed.
  for (;;) {
    if (!services_.InputBox(kAddBoxCaption, kAddBoxPrompt, name)) return std::nullopt;
    if (!Trim(name).empty()) break;
    if (services_.ErrorBox) services_.ErrorBox(kBlankBoxNameText, kErrorCaption);
  }
  try {
    return quillon::AddBox(*db, name);
  } catch (const db::Error& e) {
    Failed(kAddBoxFailedText, e);
    return std::nullopt;
  }
}

bool TSmsReceive::DeleteBox(std::int64_t id, const std::string& caption) {
  // The read-only flag is read again here, not taken from the menu, so a box that became read-only
  // is refused before any question.
  if (!MenuFor(false, id).Del) return false;
  if (!services_.Question || !services_.Question(FillPercentS(kDeleteBoxFormat, {caption}))) return false;
  db::Connection* db = Db();
  if (!db) return false;
  try {
    quillon::DeleteBox(*db, id);
    return true;
  } catch (const db::Error& e) {
    Failed(kDeleteBoxFailedText, e);
    return false;
  }
}

void TSmsReceive::StartLottery() {
  // With ProgramFolder "C:/app/" this gives "C:/app/Lottery".
  const std::string program = (std::filesystem::path(services_.ProgramFolder) / kLotteryProgram).string();
  std::string error;
  if (services_.StartProgram && services_.StartProgram(program, error)) return;
  // The log keeps the system's reason, or the program path when none came back, as when there is
  // no StartProgram hook.
  WriteErrorLog("客户互动: 抽奖程序未能启动: " + (error.empty() ? program : error));
  std::error_code ec;
  // Existence is checked only after the failure, to pick between the two texts; exists with an
  // error_code returns false on its own error, so that counts as missing.
  const bool missing = !std::filesystem::exists(program, ec);
  if (services_.Notice) services_.Notice(FillPercentS(missing ? kLotteryMissingFormat : kLotteryFailedFormat, {program}));
}

}  // namespace quillon
