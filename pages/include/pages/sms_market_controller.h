// The marketing page "数据营销" without its window: the search of the
// provider's data market, the numbers taken from its selection window (held
// in plain text, shown and saved masked only), the recipient tools, and the
// content, checks and submission of the group-send page, which this page
// shares with the marketing differences as traits.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/services/action_codec.h"
#include "pages/sms_send_controller.h"

namespace quillon {

inline constexpr const char* kEnterKeywordText = "请您输入检索关键字！";
inline constexpr const char* kMarketFieldList = "id,name,sex,tel,mobile,fax,email,comp,duty,addr,web,desc,prod,keys";
inline constexpr const char* kProvincePlaceholder = "--省份--";
inline constexpr const char* kCityPlaceholder = "--城市--";

// The fields of the advanced search; combo placeholders count as empty.
struct TMarketSearchFields {
  std::string Province;
  std::string City;
  std::string FullKey;
  std::string AllKeys;
  std::string AnyKeys;
  std::string NoKeys;
  std::string Trade;
};
// The search text those fields make; empty when they make none.
std::string MarketSearchText(const TMarketSearchFields& fields);

// The query of a search for `keyword`.
TMarketQuery MakeMarketQuery(const std::string& access_code, const std::string& account_id,
                             const std::string& keyword);

// The marketing page's traits over the group-send page's checks.
TSendPageTraits MarketSendTraits();

class TSmsMarketController {
 public:
  struct Services {
    // The content, checks and submission; Login and Settings also give
    // the search its account and access code.
    TSmsSendController::Services Send;
    // Opens the selection window modally over `query`: the numbers taken,
    // nothing when cancelled.
    std::function<std::optional<std::string>(const TMarketQuery& query)> SelectNumbers;
    // The file the masked list goes to; nothing when cancelled.
    std::function<std::optional<std::string>()> ChooseSaveFile;
  };

  TSmsMarketController(Services services, Dispatcher& dispatcher, TSmsSendView& view);

  TSmsSendController& Send() { return *send_; }
  TSmsSendForm& Form() { return send_->Form(); }

  // Searches for `text` (trimmed) and takes what the user chooses. False,
  // with the message shown, when there is nothing to search for.
  bool Search(const std::string& text);
  // The list replaced by `numbers`, de-duplicated when the box is ticked.
  void TakeNumbers(const std::string& numbers);
  // "过滤", "清空" (after its question) and "保存" (masked lines only).
  void FilterNumbers();
  void ClearNumbers();
  bool SaveNumbers();
  int RecipientCount() const;

 private:
  int MsgBox(const std::string& text, int preset, int icon) const;

  std::function<TServerSettings()> settings_;
  std::function<T3GInfo()> login_;
  std::function<int(const std::string&, int, int)> msg_box_;
  std::function<std::optional<std::string>(const TMarketQuery&)> select_numbers_;
  std::function<std::optional<std::string>()> choose_save_file_;
  std::unique_ptr<TSmsSendController> send_;
};

}  // namespace quillon
