#include "core/exchange/customer_batch.h"

#include <charconv>
#include <optional>
#include <set>
#include <utility>

#include "core/config/strings.h"
#include "core/config/text_routines.h"

namespace quillon {
namespace {

// The customer as LoadCustInfo reads it, with the texts as stored.
constexpr const char* kLoadCustomer =
    "select cust_name, phonenum, cust_gender, cust_tel, cust_addr, cust_Homeadd,"
    " cast(Cust_Birth as varchar(50)) as Cust_Birth, Cust_Remark, cust_email, cust_comp, cust_certi_id, send_birth,"
    " Field_Value1, Field_Value2, Field_Value3, Field_Value4, Field_Value5 from t_phonelist where id = ?";

// A copy keeps the texts as typed and writes send_birth as 'True' or
// 'False', the two values every reader of the column understands.
constexpr const char* kInsertCopy =
    "INSERT INTO t_phonelist (id, groupid, cust_name, phonenum, cust_gender, cust_tel, cust_addr, cust_homeadd,"
    " cust_birth, cust_remark, cust_email, cust_comp, cust_certi_id, send_birth, Field_Value1, Field_Value2,"
    " Field_Value3, Field_Value4, Field_Value5) VALUES (null, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr const char* kMove = "update t_PhoneList set GroupID = ? where id = ? and Groupid = ?";

// A decimal number without sign, blanks around it allowed; nullopt for
// anything else.
std::optional<std::int64_t> ParseId(std::string_view text) {
  text = Trim(text);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || text.front() == '-' || ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return v;
}

using TPair = std::pair<std::string, std::string>;

// The stored name and number of a row, when both are texts: SQL's "="
// with a text never matches NULL or a blob.
std::optional<TPair> StoredPair(const db::Statement& st, int name, int number) {
  if (st.Get(name).type() != db::Value::Type::Text || st.Get(number).type() != db::Value::Type::Text) {
    return std::nullopt;
  }
  return TPair{st.Text(name), st.Text(number)};
}

// Whether the target group holds a customer with the same trimmed name and
// number as customer `id` of its source group: the rule of CustomerInGroup,
// with the target group's pairs read once for the whole batch (and kept up
// to date as customers arrive) instead of a scan of the table for every
// customer.
class TargetGroupIndex {
 public:
  struct Source {
    TPair Trimmed;
    std::optional<TPair> Stored;
  };

  TargetGroupIndex(db::Connection& db, std::int64_t target_group)
      : source_(db.Prepare("select Cust_Name, Phonenum from t_PhoneList where id = ? and GroupID = ?")) {
    db::Statement st = db.Prepare("select Cust_Name, PhoneNum from t_PhoneList where GroupID = ?");
    st.Bind(1, target_group);
    while (st.Step()) {
      if (std::optional<TPair> pair = StoredPair(st, 0, 1)) pairs_.insert(std::move(*pair));
    }
  }

  // The customer in its source group; nullopt when the group lacks it.
  std::optional<Source> Find(std::int64_t id, std::int64_t group) {
    source_.Reset();
    source_.BindAll({id, group});
    if (!source_.Step()) return std::nullopt;
    Source found{{std::string(Trim(source_.Text(0))), std::string(Trim(source_.Text(1)))}, StoredPair(source_, 0, 1)};
    source_.Reset();
    return found;
  }

  bool Holds(const TPair& trimmed) const { return pairs_.contains(trimmed); }
  // A customer that now stands in the target group.
  void Add(std::optional<TPair> stored) {
    if (stored) pairs_.insert(std::move(*stored));
  }

 private:
  db::Statement source_;
  std::set<TPair> pairs_;
};

bool RunBatch(db::Connection& db, const TCustomerBatchRequest& request, const std::function<bool()>& stop,
              const TBatchProgress& progress) {
  const std::vector<std::string> ids = SplitString(request.CustomerIDs, ",");
  const std::vector<std::string> sources = SplitString(request.SourceGroups, ",");
  const int count = static_cast<int>(ids.size());
  try {
    db::Transaction transaction(db);
    TargetGroupIndex target(db, request.TargetGroup);
    db::Statement load = db.Prepare(kLoadCustomer);
    db::Statement write = db.Prepare(request.Mode == TBatchMode::Copy ? kInsertCopy : kMove);
    for (int i = 0; i < count; ++i) {
      if (stop()) return false;
      const std::optional<std::int64_t> id = ParseId(ids[i]);
      if (!id || *id <= 0) continue;
      // The source group of each customer is the caller's; a list that
      // does not give one is a fault of the caller, not a customer to skip.
      const std::optional<std::int64_t> source =
          i < static_cast<int>(sources.size()) ? ParseId(sources[i]) : std::nullopt;
      if (!source) return false;

      const std::optional<TargetGroupIndex::Source> found = target.Find(*id, *source);
      const bool duplicate = found && target.Holds(found->Trimmed);
      if (!duplicate && request.Mode == TBatchMode::Copy) {
        load.Reset();
        load.Bind(1, *id);
        if (load.Step()) {
          db::Values values{request.TargetGroup};
          for (int c = 0; c < 11; ++c) values.emplace_back(load.Text(c));
          const std::string send_birth = load.Text(11);
          values.emplace_back(send_birth == "-1" || EqualsIgnoringAsciiCase(send_birth, "true") ? "True" : "False");
          for (int c = 12; c < 17; ++c) values.emplace_back(load.Text(c));
          std::optional<TPair> stored = StoredPair(load, 0, 1);
          load.Reset();
          write.BindAll(values);
          write.Execute();
          target.Add(std::move(stored));
        }
      } else if (!duplicate) {
        write.BindAll({request.TargetGroup, *id, *source});
        if (write.Execute() > 0 && found) target.Add(found->Stored);
      }
      if (i % 10 == 0 && progress) progress(i, count);
    }
    transaction.Commit();
    return true;
  } catch (const db::Error&) {
    return false;
  }
}

}  // namespace

bool CopyMoveCustomers(db::Connection& db, const TCustomerBatchRequest& request, const std::atomic<bool>& stop,
                       const TBatchProgress& progress) {
  return RunBatch(db, request, [&stop] { return stop.load(); }, progress);
}

TCustomerBatch::TCustomerBatch(const TDataM& data, Dispatcher& dispatcher, const std::atomic<bool>& stop)
    : data_(data), dispatcher_(dispatcher), stop_(stop) {}

TCustomerBatch::~TCustomerBatch() {
  worker_.request_stop();
  Wait();
}

bool TCustomerBatch::Start(TCustomerBatchRequest request, TBatchProgress progress, std::function<void(bool)> done) {
  if (running_.exchange(true)) return false;
  Wait();  // the last batch's thread has ended its work; join it
  worker_ = std::jthread([this, request = std::move(request), progress = std::move(progress),
                          done = std::move(done)](std::stop_token token) {
    bool ok = false;
    try {
      db::Connection db = data_.OpenWorkerConnection();
      ok = RunBatch(
          db, request, [&] { return stop_.load() || token.stop_requested(); },
          [&](int index, int count) {
            if (progress) dispatcher_.Post([progress, index, count] { progress(index, count); });
          });
    } catch (const db::Error&) {
      ok = false;
    }
    running_ = false;
    if (done) dispatcher_.Post([done, ok] { done(ok); });
  });
  return true;
}

void TCustomerBatch::Wait() {
  if (worker_.joinable()) worker_.join();
}

}  // namespace quillon
