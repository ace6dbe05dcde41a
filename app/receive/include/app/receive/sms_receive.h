// The receive page "客户互动" without its window: the tree of message boxes,
// which grid a box shows its messages in, the pop-up menu's rule, adding
// and deleting a box, and the start of the lottery program.
//
// The dialogs come in as functions, so that the rules run in tests against
// fakes; the page (TfrmSmsReceive) fills those it is not given with the
// program's own dialogs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/sms_box_store.h"
#include "core/db/sqlite.h"

namespace quillon {

// Texts of the page.
inline constexpr const char* kAddBoxCaption = "增加";
inline constexpr const char* kAddBoxPrompt = "输入类别名称：";
inline constexpr const char* kBlankBoxNameText = "名称不能为空或不能为空格。";
inline constexpr const char* kErrorCaption = "错误";
inline constexpr const char* kDeleteBoxFormat = "确定要删除'%s'吗？";
inline constexpr const char* kLoadBoxesFailedText = "读取信箱失败!";
inline constexpr const char* kAddBoxFailedText = "增加失败,请重试!";
inline constexpr const char* kDeleteBoxFailedText = "删除失败,请重试!";
// The outside program "抽奖" starts, in the program folder.
inline constexpr const char* kLotteryProgram = "Lottery";
// Why it did not start, with its path: it is not there, or the system
// refused to run it (the system's reason goes to Error.Log).
inline constexpr const char* kLotteryMissingFormat = "找不到抽奖程序：\r\n%s\r\n请将抽奖程序放到该位置后再试。";
inline constexpr const char* kLotteryFailedFormat =
    "抽奖程序无法启动：\r\n%s\r\n详细原因已记录在程序目录的Error.Log中。";

// The grid a box shows its messages in.
enum class TBoxGrid { kNone, kReceive, kSend };

struct TGridColumn {
  const char* Name;     // result column
  const char* Caption;
};

// The shown columns of a grid, with their captions.
std::span<const TGridColumn> BoxGridColumns(TBoxGrid grid);

// The pop-up menu's commands for the selected node.
struct TBoxMenu {
  bool Add = false;
  bool Del = false;
  bool Save = false;
};

class TSmsReceive {
 public:
  struct Services {
    // The user database on the window thread; null when there is none.
    std::function<db::Connection*()> Db;
    // The program folder ("/" at the end), where the lottery program lies.
    std::string ProgramFolder;
    // The deployment's fixed WAP address, stored with a plan's reply.
    std::string PlanWapAddr;
    // The input box; true with the answer in `value`, false when cancelled.
    std::function<bool(const std::string& caption, const std::string& prompt, std::string& value)> InputBox;
    // The error box with its caption and an OK button.
    std::function<void(const std::string& text, const std::string& caption)> ErrorBox;
    // The notice box: a Yes/No question (true for Yes), and a failure
    // (error icon).
    std::function<bool(const std::string& text)> Question;
    std::function<void(const std::string& text)> Notice;
    // Starts a program detached, without arguments; false with the
    // system's reason in `error`.
    std::function<bool(const std::string& program, std::string& error)> StartProgram;
  };

  explicit TSmsReceive(Services services);

  Services& services() { return services_; }

  // The box tree (BuildBoxTree); the root alone, after kLoadBoxesFailedText,
  // when the boxes cannot be read.
  std::vector<TBoxNode> LoadTree();

  // The root offers no command; a box offers add and save, and delete only
  // while it is writable.
  TBoxMenu MenuFor(bool is_root, std::int64_t id);

  // The grid of the box's table_name, letter case ignored; kNone for any
  // other table, a missing box, or a database error.
  TBoxGrid GridFor(std::int64_t id);
  static TBoxGrid GridOfTable(std::string_view table_name);
  // The statement that loads a box's messages (its id bound); empty for kNone.
  static std::string GridSql(TBoxGrid grid);

  // "增加": asks for a name until it is not blank, then adds the box under
  // the root. Its id; nullopt when cancelled or when it failed (then shown).
  std::optional<std::int64_t> AddBox();

  // "删除": the box must still be writable; asks, then deletes it with the
  // boxes below it and their messages. True when it was deleted.
  bool DeleteBox(std::int64_t id, const std::string& caption);

  // "抽奖": starts the lottery program of the program folder; when it is
  // missing or cannot start, the notice box says so in the user's words,
  // and Error.Log keeps the system's reason.
  void StartLottery();

 private:
  db::Connection* Db();
  void Failed(const char* text, const std::exception& e);

  Services services_;
};

}  // namespace quillon
