// The client of the provider's data market: a search (action 910) paged
// 50 rows at a time with a cache of the pages seen, and the mobile numbers
// of a range of result rows (action 911).
//
// Numbers never leave this class in full except as the fetched list the
// caller asks for: cached rows hold them enciphered with the
// remembered-password cipher, rows handed out hold them masked, and the
// fetched list is kept Base64-encoded until it is taken.
//
// Not thread-safe: one thread at a time. The selection window's controller
// calls it on its worker only and hands the window copies of what it read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/services/action_codec.h"
#include "core/services/smsws.h"

namespace quillon {

inline constexpr int kMarketPageItems = 50;
// The numbers of a range unpack to a few kilobytes per page; what unpacks
// to more than this is no reply but a bomb.
inline constexpr std::size_t kMaxMarketNumbersBytes = std::size_t{64} << 20;

// One result row; RowNo counts from 1 over the whole result.
struct TDataMarketInfo {
  std::string id, name, sex, tel, mobile, fax, email, comp, duty, addr, web, desc, prod;
  std::int32_t RowNo = 0;
};

// The pages that hold rows first..last (1-based, first <= last) and where
// row `first` sits on the first of them.
struct TMarketRange {
  int StartPage = 1;
  int Offset = 0;  // 0-based position of row `first` on StartPage
  int EndPage = 1;
};
TMarketRange MarketFetchRange(int first, int last);

// A search reply as read. Ok: MsgCode "100" and a readable document.
struct TMarketSearchReply {
  bool Ok = false;
  bool Readable = false;  // the reply was an XML document
  std::string MsgCode;
  std::string MsgInfo;
  int TotalRecords = 0;
  int TotalPages = 0;
  std::vector<TDataMarketInfo> Rows;  // mobile as sent; RowNo by `page`
};
TMarketSearchReply ParseMarketSearchReply(std::string_view reply, int page);

// The numbers of a 911 reply (zlib-compressed UTF-8 XML), in order. Raises
// TServiceError (BadReply) for a stream that is cut short, corrupt or
// unpacks to more than `max_size`, for a document that is not XML, and for
// a ResultInfo whose code is not "100" (with the server's text).
std::vector<std::string> ParseMarketNumbersReply(std::string_view reply,
                                                 std::size_t max_size = kMaxMarketNumbersBytes);

// What a search or fetch came to, for the window to say.
struct TMarketStatus {
  bool Ok = true;
  std::string Message;  // the server's text, or why the call failed
};

class TSMSDataMarket {
 public:
  // Binds the SMS web service for one call; a stop request on the token
  // ends a call under way.
  using Binder = std::function<std::unique_ptr<SMSWSSoap>(std::stop_token)>;

  // `cipher_key` as MakeCipherKey gives it.
  TSMSDataMarket(Binder bind, std::string cipher_key);

  // Takes the query (its EndIndex left 0) and forgets every cached page.
  void SetQuery(const TMarketQuery& query);
  const TMarketQuery& Query() const { return query_; }

  TMarketStatus GoFirst(std::stop_token stop = {}) { return GoToPage(1, stop); }
  // Shows page n, the last page when n lies beyond it; asks the service
  // only for a page not cached yet. When that page fails to come, the page
  // shown stays the one before.
  TMarketStatus GoToPage(int n, std::stop_token stop = {});
  // Action 910 for `page`, which is shown when it comes. On failure the
  // page stays uncached and the page shown is left as it was.
  TMarketStatus QueryPage(int page, std::stop_token stop = {});
  bool IsCached(int page) const { return pages_.count(page) != 0; }

  // Row `index` (0-based) of the page shown, its number masked; an empty
  // record beyond the page.
  TDataMarketInfo GetRow(int index) const;
  // Every row of the page shown, as GetRow gives them.
  std::vector<TDataMarketInfo> ShownRows() const;

  // Action 911 for rows first..last. On failure the fetched list stays as
  // it was and the error goes to the log.
  TMarketStatus FetchNumbers(int first, int last, std::stop_token stop = {});
  // The fetched list: Base64 of the numbers joined with CR LF.
  const std::string& FetchedNumbers() const { return fetched_; }
  // The fetched list as plain text.
  std::string NumbersText() const;

  int TotalPages() const { return total_pages_; }
  int TotalRecords() const { return total_records_; }
  int CurrentPage() const { return current_page_; }
  int RowCount() const { return row_count_; }

 private:
  Binder bind_;
  std::string key_;
  TMarketQuery query_;
  std::map<int, std::vector<TDataMarketInfo>> pages_;  // mobile enciphered
  std::string fetched_;
  int total_pages_ = 0;
  int total_records_ = 0;
  int current_page_ = 0;
  int row_count_ = 0;
};

}  // namespace quillon
