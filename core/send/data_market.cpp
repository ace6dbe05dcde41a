/*
 * Pages through a provider search of market contacts and fetches their mobile numbers over a row
 * range. SetQuery resets the page cache. GoToPage clamps the page number to the known total and
 * calls QueryPage only for pages not yet cached. QueryPage sends the search, parses the XML reply
 * into rows and stores them by page, each mobile number enciphered under key_. GetRow reads the
 * cached current page and returns its number deciphered and masked. FetchNumbers asks only for the
 * mobile field over the pages spanning rows first to last, keeps that range from the decompressed
 * reply and holds it Base64-encoded until NumbersText decodes it.
 */
#include "core/send/data_market.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "core/config/error_log.h"
#include "core/config/numbers.h"
#include "core/config/strings.h"
#include "core/db/user_files.h"
#include "core/services/base64.h"
#include "core/services/service_error.h"
#include "core/xml/xml_parser.h"
#include "kzcommon/stream.h"

namespace quillon {
namespace {

// Action codes passed to DoAction for a search page and to DoActionEx for a compressed number
// list.
constexpr int kSearchAction = 910;
constexpr int kNumbersAction = 911;
constexpr const char* kNetworkFailedText = "数据加载失败，请检查网络连接后重试！";

// The row fields in the order the reply and the record hold them.
constexpr std::string_view kFieldNames[] = {"id",    "name", "sex",  "tel", "mobile", "fax", "email",
                                            "comp",  "duty", "addr", "web", "desc",   "prod"};

// Index i maps to the same position in kFieldNames; i must be below 13, the length of both lists.
std::string* FieldOf(TDataMarketInfo& row, size_t i) {
  std::string* fields[] = {&row.id,   &row.name, &row.sex,  &row.tel, &row.mobile, &row.fax, &row.email,
                           &row.comp, &row.duty, &row.addr, &row.web, &row.desc,   &row.prod};
  return fields[i];
}

// Another element of Records than "item" is no row; a missing Records is
// an empty page.
std::vector<const TXMLTag*> RecordItems(const TXMLTag& root) {
  std::vector<const TXMLTag*> items;
  if (const TXMLTag* records = root.FindChild("Records")) {
    for (const TXMLTag* item : records->ChildrenByName("item")) items.push_back(item);
  }
  return items;
}

std::string FailureText(const std::exception& e) {
  // Provider faults and unreadable replies keep their own text for the user; every other
  // exception, including other service error kinds, shows the network message.
  if (const auto* service = dynamic_cast<const TServiceError*>(&e)) {
    if (service->kind() == TServiceError::Kind::Fault || service->kind() == TServiceError::Kind::BadReply) {
      return service->what();
    }
  }
  return kNetworkFailedText;
}

}  // namespace

// Rows are numbered from 1. With a page size of 50, first 51 and last 100 give StartPage 2, Offset
// 0 and EndPage 2, while first 48 and last 52 give pages 1 to 2 with Offset 47.
TMarketRange MarketFetchRange(int first, int last) {
  TMarketRange r;
  r.StartPage = (first - 1) / kMarketPageItems + 1;
  r.Offset = (first - 1) % kMarketPageItems;
  // The page of row `last` itself: a range ending on a page's last row
  // asks for no row of the next page.
  r.EndPage = (last - 1) / kMarketPageItems + 1;
  return r;
}

TMarketSearchReply ParseMarketSearchReply(std::string_view reply, int page) {
  TMarketSearchReply out;
  auto root = ParseFirstTag(reply);
  // An unparseable reply leaves both Readable and Ok false, so the caller can tell it apart from a
  // provider refusal.
  if (!root) return out;
  out.Readable = true;
  if (const TXMLTag* result = root->FindChild("ResultInfo")) {
    out.MsgCode = result->ChildText("MsgCode");
    out.MsgInfo = result->ChildText("MsgInfo");
  }
  // Only code 100 counts as success; a missing ResultInfo leaves MsgCode empty, so the reply is
  // not Ok.
  if (out.MsgCode != "100") return out;
  out.Ok = true;
  // Totals that are missing or not numeric become 0, and negative ones are raised to 0.
  out.TotalRecords = std::max(0, ToIntDef(Trim(root->ChildText("TotalRecords")), 0));
  out.TotalPages = std::max(0, ToIntDef(Trim(root->ChildText("TotalPages")), 0));
  std::int32_t position = 0;
  for (const TXMLTag* item : RecordItems(*root)) {
    TDataMarketInfo row;
    for (size_t i = 0; i < std::size(kFieldNames); ++i) *FieldOf(row, i) = item->ChildText(kFieldNames[i]);
    // RowNo is the row's place across all pages, counting from 1: with 50-row pages, the third
    // item of page 2 is row 53.
    row.RowNo = kMarketPageItems * (page - 1) + ++position;
    out.Rows.push_back(std::move(row));
  }
  return out;
}

std::vector<std::string> ParseMarketNumbersReply(std::string_view reply, std::size_t max_size) {
  std::string plain;
  // Decompressed output is capped at max_size bytes; an oversized or corrupt stream becomes a
  // BadReply error, which FailureText shows as it is.
  switch (kz::DecompressAtMost(reply, max_size, plain)) {
    case kz::InflateResult::kOk:
      break;
    case kz::InflateResult::kTooLarge:
      throw TServiceError(TServiceError::Kind::BadReply,
                          "number list larger than " + std::to_string(max_size) + " bytes");
    case kz::InflateResult::kCorrupt:
      throw TServiceError(TServiceError::Kind::BadReply, "number list is not one whole zlib stream");
  }
  auto root = ParseFirstTag(plain);
  if (!root) throw TServiceError(TServiceError::Kind::BadReply, "number list is not an XML document");
  // Without ResultInfo the list is taken as it is; with it, any code but 100 is an error carrying
  // MsgInfo or, when that is empty, the code.
  if (const TXMLTag* result = root->FindChild("ResultInfo")) {
    const std::string code = result->ChildText("MsgCode");
    if (code != "100") {
      const std::string info = result->ChildText("MsgInfo");
      throw TServiceError(TServiceError::Kind::BadReply, info.empty() ? "code " + code : info);
    }
  }
  std::vector<std::string> numbers;
  for (const TXMLTag* item : RecordItems(*root)) {
    // Items without a mobile child add nothing; a blank mobile adds an empty string, which stays
    // if it sits between non-blank numbers.
    if (const TXMLTag* mobile = item->FindChild("mobile")) numbers.emplace_back(Trim(mobile->GetText()));
  }
  // The whole text was trimmed: blank numbers at either end are no lines.
  while (!numbers.empty() && numbers.back().empty()) numbers.pop_back();
  size_t lead = 0;
  while (lead < numbers.size() && numbers[lead].empty()) ++lead;
  // Example: blank, A, blank, B, blank becomes A, blank, B.
  numbers.erase(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(lead));
  return numbers;
}

TSMSDataMarket::TSMSDataMarket(Binder bind, std::string cipher_key)
    : bind_(std::move(bind)), key_(std::move(cipher_key)) {}

void TSMSDataMarket::SetQuery(const TMarketQuery& query) {
  query_ = query;
  query_.EndIndex = 0;
  pages_.clear();
}

TMarketStatus TSMSDataMarket::GoToPage(int n, std::stop_token stop) {
  // A request beyond the known last page goes to the last page; while total_pages_ is 0 or less, n
  // is used as given.
  const int page = total_pages_ > 0 && total_pages_ < n ? total_pages_ : n;
  if (!IsCached(page)) {
    // A page that fails to come leaves the page shown as it was: the user
    // keeps the rows of the last page that loaded.
    TMarketStatus status = QueryPage(page, stop);
    if (!status.Ok) return status;
  }
  current_page_ = page;
  // at() is reached only for a page that was already cached or that QueryPage has just stored.
  row_count_ = static_cast<int>(pages_.at(page).size());
  return {};
}

std::vector<TDataMarketInfo> TSMSDataMarket::ShownRows() const {
  std::vector<TDataMarketInfo> rows;
  rows.reserve(static_cast<size_t>(std::max(row_count_, 0)));
  for (int i = 0; i < row_count_; ++i) rows.push_back(GetRow(i));
  return rows;
}

TMarketStatus TSMSDataMarket::QueryPage(int page, std::stop_token stop) {
  // Setting EndIndex equal to PageIndex asks for a single page; query_ keeps these values until
  // the next SetQuery or page request.
  query_.PageIndex = query_.EndIndex = page;
  std::string reply;
  try {
    reply = bind_(stop)->DoAction(kSearchAction, BuildMarketQueryXML(query_));
  } catch (const std::exception& e) {
    return {false, FailureText(e)};
  }
  TMarketSearchReply parsed = ParseMarketSearchReply(reply, page);
  if (!parsed.Readable) {
    WriteErrorLog("数据营销,数据解析错误:回复不是XML文档");
    return {false, "搜索结果无法识别，请稍后重试！"};
  }
  if (!parsed.Ok) {
    WriteErrorLog("数据营销,查询错误代码:" + parsed.MsgCode);
    WriteErrorLog("数据营销,查询错误信息:" + parsed.MsgInfo);
    return {false, parsed.MsgInfo.empty() ? "数据营销,查询错误代码:" + parsed.MsgCode : parsed.MsgInfo};
  }
  total_records_ = parsed.TotalRecords;
  total_pages_ = parsed.TotalPages;
  // Numbers stay enciphered in the cache and are deciphered only in GetRow.
  for (TDataMarketInfo& row : parsed.Rows) row.mobile = EncipherText(row.mobile, key_);
  current_page_ = page;
  row_count_ = static_cast<int>(parsed.Rows.size());
  // Fetching a page again replaces its cached rows, and the totals follow the latest reply.
  pages_[page] = std::move(parsed.Rows);
  return {};
}

TDataMarketInfo TSMSDataMarket::GetRow(int index) const {
  // An index outside the cached page, or a page with no cache entry, yields a default row.
  const int page = std::min(current_page_, total_pages_);
  auto cached = pages_.find(page);
  if (cached == pages_.end() || index < 0 || index >= static_cast<int>(cached->second.size())) return {};
  TDataMarketInfo row = cached->second[static_cast<size_t>(index)];
  row.mobile = MaskMobileNumber(DecipherText(row.mobile, key_));
  return row;
}

TMarketStatus TSMSDataMarket::FetchNumbers(int first, int last, std::stop_token stop) {
  const TMarketRange range = MarketFetchRange(first, last);
  // A fresh query copies the search terms but asks only for the mobile field, across every page
  // the range touches, with the page size fixed at kMarketPageItems.
  TMarketQuery request;
  request.AccessCode = query_.AccessCode;
  request.AccountID = query_.AccountID;
  request.KeyWord = query_.KeyWord;
  request.PageItems = kMarketPageItems;
  request.PageIndex = range.StartPage;
  request.EndIndex = range.EndPage;
  request.Fields = "mobile";
  request.BeginDate = query_.BeginDate;
  request.EndDate = query_.EndDate;
  request.Trade = query_.Trade;
  request.WebID = query_.WebID;
  std::vector<std::string> numbers;
  try {
    numbers = ParseMarketNumbersReply(bind_(stop)->DoActionEx(kNumbersAction, BuildMarketQueryXML(request)));
  } catch (const std::exception& e) {
    // On failure, fetched_ keeps the numbers of the previous successful fetch.
    WriteErrorLog(std::string("数据营销,号码获取错误:") + e.what());
    return {false, FailureText(e)};
  }
  // Rows offset .. offset + (last - first) of what came, as far as it goes.
  std::vector<std::string> kept;
  const size_t begin = static_cast<size_t>(range.Offset);
  // Example with 50-row pages: first 48 and last 52 ask for pages 1 and 2, receive up to 100
  // numbers and keep indices 47 to 51, five numbers in all; a shorter reply keeps fewer.
  const size_t count = static_cast<size_t>(last - first) + 1;
  for (size_t i = begin; i < numbers.size() && i < begin + count; ++i) kept.push_back(std::move(numbers[i]));
  // The kept numbers are stored as one Base64 text of joined lines; NumbersText undoes only the
  // Base64 step.
  fetched_ = Base64Encode(JoinLines(kept));
  return {};
}

std::string TSMSDataMarket::NumbersText() const {
  std::string plain;
  // Returns the joined number lines of the last successful FetchNumbers.
  Base64Decode(fetched_, plain);
  return plain;
}

}  // namespace quillon
