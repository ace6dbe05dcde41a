/*
 * Turns the marketing page's search fields into one search text and one selection query, and wraps
 * the shared send controller with the marketing send traits. TSmsMarketController keeps its own
 * settings, login and message-box callbacks. It passes the whole send service set to the
 * TSmsSendController it owns, and reads and replaces the recipient list through that controller.
 * Search asks the selection window for numbers, and TakeNumbers puts them in place of the current
 * list. FilterNumbers, ClearNumbers and SaveNumbers act on that same list. Recipient counts are
 * line counts of the trimmed list text.
 */
#include "pages/sms_market_controller.h"

#include <fstream>
#include <utility>

#include "core/config/numbers.h"
#include "core/config/strings.h"
#include "core/ui/msg_box_kinds.h"

namespace quillon {
namespace {

// `text` with every blank run between words replaced by `joint`.
std::string JoinWords(std::string_view text, std::string_view joint) {
  // Trim runs first, so blanks at either end add no joint; each space inside becomes joint, e.g. "
  // 餐饮 酒店 " with " +" gives "餐饮 +酒店".
  std::string out;
  for (char c : Trim(text)) {
    if (c == ' ') {
      out += joint;
    } else {
      out += c;
    }
  }
  return out;
}

// The callback runs once per line that ForEachLine yields, so the result is the number of lines it
// finds.
long long CountLines(std::string_view text) {
  long long n = 0;
  ForEachLine(text, [&n](std::string_view) { ++n; });
  return n;
}

}  // namespace

// Parts go in a fixed order: province, city, all keys, full key, any keys, excluded keys, trade.
// For example, province 广东, full key "华 彩", all keys "a b", any "c", excluded "d" and trade "IT"
// give "+广东 +a +b \"华彩\" c -d +(IT)". Every part except the trade ends in a space, and all-empty
// fields give "".
std::string MarketSearchText(const TMarketSearchFields& f) {
  std::string text;
  const std::string_view province = Trim(f.Province);
  // The combo-box placeholders count as no choice, so they never reach the search text.
  if (!province.empty() && province != kProvincePlaceholder) text += "+" + std::string(province) + " ";
  const std::string_view city = Trim(f.City);
  if (!city.empty() && city != kCityPlaceholder) text += "+" + std::string(city) + " ";
  // The leading "+" plus the " +" joint marks every word as required: "a b" becomes "+a +b".
  if (!Trim(f.AllKeys).empty()) text += "+" + JoinWords(f.AllKeys, " +") + " ";
  std::string full;
  // Every blank byte is dropped, inner ones too, so the words become one quoted phrase.
  for (char c : f.FullKey) {
    if (!IsBlankByte(c)) full += c;
  }
  if (!full.empty()) text += "\"" + full + "\" ";
  if (!Trim(f.AnyKeys).empty()) text += std::string(Trim(f.AnyKeys)) + " ";
  if (!Trim(f.NoKeys).empty()) text += "-" + JoinWords(f.NoKeys, " -") + " ";
  if (!Trim(f.Trade).empty()) text += "+(" + std::string(Trim(f.Trade)) + ")";
  return text;
}

// Always asks for the first page with 50 items and the fixed field list; only the keyword and the
// two ids vary.
TMarketQuery MakeMarketQuery(const std::string& access_code, const std::string& account_id,
                             const std::string& keyword) {
  TMarketQuery q;
  q.AccessCode = access_code;
  q.AccountID = account_id;
  q.PageItems = 50;
  q.KeyWord = keyword;
  q.PageIndex = 1;
  q.Fields = kMarketFieldList;
  return q;
}

TSendPageTraits MarketSendTraits() {
  TSendPageTraits t;
  // With PingFirst off, the send checks on this page start without a ping call.
  t.PingFirst = false;
  t.Market = true;
  t.Question = "您确认对选择的客户进行短信发送？";
  // As the provider's users know it.
  t.QuestionAfterDedup = "您确认对发选择的客户进行短信发送？";
  t.FixedSubmittedText = true;
  t.BalanceCheckingText = "短信余额检测中,请稍后...";
  return t;
}

// The send controller is built with the marketing traits, so its questions and balance text are
// the ones set in MarketSendTraits.
TSmsMarketController::TSmsMarketController(Services services, Dispatcher& dispatcher, TSmsSendView& view)
    : settings_(services.Send.Settings),
      login_(services.Send.Login),
      msg_box_(services.Send.MsgBox),
      select_numbers_(std::move(services.SelectNumbers)),
      choose_save_file_(std::move(services.ChooseSaveFile)),
      send_(std::make_unique<TSmsSendController>(std::move(services.Send), dispatcher, view, MarketSendTraits())) {}

int TSmsMarketController::MsgBox(const std::string& text, int preset, int icon) const {
  // Without a message-box callback nothing is shown and 0 is returned.
  return msg_box_ ? msg_box_(text, preset, icon) : 0;
}

// A blank keyword is refused with a warning and returns false; the page uses that to refocus the
// edit. With no selection callback the search counts as done, but nothing changes.
bool TSmsMarketController::Search(const std::string& text) {
  const std::string keyword(Trim(text));
  if (keyword.empty()) {
    MsgBox(kEnterKeywordText, kMsgPresetOk, kMsgIconWarning);
    return false;
  }
  if (!select_numbers_) return true;
  const std::optional<std::string> numbers =
      select_numbers_(MakeMarketQuery(settings_().AccessCode, login_().AccountID, keyword));
  // A cancelled window gives no value and leaves the current list as it was.
  if (numbers) TakeNumbers(*numbers);
  return true;
}

// Replaces the list; it does not add to it. When dedup is on and lines were removed, the counts
// are reported: 5 lines with 2 repeats gives "共选择5…过滤掉2…导入3".
void TSmsMarketController::TakeNumbers(const std::string& numbers) {
  std::string list(Trim(numbers));
  const long long before = CountLines(list);
  if (Form().AutoSame) {
    std::string message, unique;
    RemoveDuplicateNumbers(list, message, unique);
    list = std::move(unique);
  }
  const long long after = CountLines(list);
  send_->SetNumbers(std::move(list));
  if (after < before) {
    MsgBox("共选择" + std::to_string(before) + "个客户号码，过滤掉" + std::to_string(before - after) +
               "个重复号码，导入" + std::to_string(after) + "个号码！",
           kMsgPresetOk, kMsgIconInformation);
  }
}

void TSmsMarketController::FilterNumbers() {
  const std::string numbers(Trim(Form().Numbers.Text()));
  if (numbers.empty()) {
    MsgBox("未发现过滤的短信号码，请确认！", kMsgPresetOk, kMsgIconWarning);
    return;
  }
  std::string kept, message;
  // A true result means the list needs no filtering, so the list is left unchanged.
  if (FilterMobileNumbers(numbers, kept, message, "0", TOperatorPrefixes::FromLogin(login_()))) {
    MsgBox("您当前的号码列表不需要过滤!", kMsgPresetOk, kMsgIconInformation);
    return;
  }
  // Otherwise only the kept numbers remain, and the filter's own message is shown.
  send_->SetNumbers(std::move(kept));
  MsgBox(message, kMsgPresetOk, kMsgIconInformation);
}

void TSmsMarketController::ClearNumbers() {
  if (RecipientCount() == 0) return;
  // Only the first button clears; any other answer, or an empty list, keeps the numbers.
  if (MsgBox("您确认清空当前选择的客户信息？", kMsgPresetClearCancel, kMsgIconQuestion) != kMsgFirstButton) return;
  send_->SetNumbers({});
}

// Returns false for an empty list, no chooser, a cancelled or empty path, or a failed write; each
// of these returns before the success message.
bool TSmsMarketController::SaveNumbers() {
  if (RecipientCount() == 0 || !choose_save_file_) return false;
  const std::optional<std::string> path = choose_save_file_();
  if (!path || path->empty()) return false;
  {
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    // Saved as shown: a list that leaves the program never holds a number
    // in full.
    ForEachLine(Trim(Form().Numbers.Text()), [&out](std::string_view number) { out << MaskMobileNumber(number) << "\r\n"; });
    // Checking the stream after close catches a failed open, a failed write and a failed flush on
    // close alike.
    out.close();
    if (!out) {
      MsgBox("号码导出失败：" + *path, kMsgPresetOk, kMsgIconWarning);
      return false;
    }
  }
  MsgBox("号码导出完毕！", kMsgPresetOk, kMsgIconInformation);
  return true;
}

// Reads the same form text that SetNumbers writes, so the count follows every replace, filter and
// clear.
int TSmsMarketController::RecipientCount() const {
  return static_cast<int>(CountLines(Trim(send_->Form().Numbers.Text())));
}

}  // namespace quillon
