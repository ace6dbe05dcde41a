// The reader program's side of Access files: everything that touches
// libmdb.
#include "core/access/mdb_child.h"
#include "core/access/mdb_source.h"

// mdbtools.h includes glib inside extern "C": the C++ headers that glib
// pulls in must come first.
#include <mdbtools.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "child_reader.h"
#include "core/config/strings.h"

namespace quillon {
namespace {

// Values of columns kept inside the row cannot outgrow a page (4 KiB of
// UCS-2, at most 6 KiB as UTF-8); their text as libmdb formats it stays far
// below this.
constexpr std::size_t kInRowBytes = std::size_t{64} << 10;

bool IsOutOfRow(int mdb_type) { return mdb_type == MDB_MEMO; }

// "12.5000" -> "12.5", "3.0" -> "3".
std::string DropTrailingZeros(std::string text) {
  if (text.find('.') == std::string::npos) return text;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// Digits with at most one decimal point and an optional leading "-".
bool IsPlainDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  int points = 0;
  int digits = 0;
  for (char c : text) {
    if (c == '.') {
      ++points;
    } else if (c >= '0' && c <= '9') {
      ++digits;
    } else {
      return false;
    }
  }
  return digits > 0 && points <= 1;
}

template <typename Float>
std::string PlainDecimal(std::string_view bound, bool exact_digits) {
  std::string text(Trim(bound));
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  // Currency and decimal values keep every digit they came with (a double
  // holds only 15 of a currency's 19).
  if (exact_digits && IsPlainDecimal(text)) {
    text = DropTrailingZeros(text);
    return text == "-0" ? "0" : text;
  }
  Float value{};
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (!text.empty() && *begin == '+') ++begin;
  auto [stop, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || stop != end || !std::isfinite(value)) return std::string(bound);
  if (value == 0) return "0";  // no "-0"
  // The shortest digits that read back as the same value, then written out
  // without the exponent: a float's 1e20 is "100000000000000000000", not
  // the exact "100000002004087734272".
  char buf[64];
  auto [out, ec2] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec2 != std::errc()) return std::string(bound);
  const std::string_view sci(buf, static_cast<size_t>(out - buf));
  const size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  const int exponent = std::stoi(std::string(sci.substr(e + 1)));
  std::string sign;
  if (mantissa.front() == '-') {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  // digits = d1 d2 ... dn, value = 0.d1...dn * 10^(exponent + 1)
  const int point = exponent + 1;
  std::string plain;
  if (point <= 0) {
    plain = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    plain = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    plain = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  }
  return sign + DropTrailingZeros(plain);
}

struct MdbCloser {
  void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
struct TableDefFree {
  void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};
using HandlePtr = std::unique_ptr<MdbHandle, MdbCloser>;

// Replaces the converters libmdb chose (from the MDBICONV and
// MDB_JET3_CHARSET environment variables and the file's code page): this
// program wants UTF-8 out, and Jet 3 files of the older product hold GBK.
void UseOurCharsets(MdbHandle* mdb) {
  mdb_iconv_close(mdb);
  const char* file_charset = IS_JET3(mdb) ? "CP936" : "UCS-2LE";
  mdb->iconv_in = iconv_open("UTF-8", file_charset);
  mdb->iconv_out = iconv_open(file_charset, "UTF-8");
  if (mdb->iconv_in == reinterpret_cast<iconv_t>(-1) || mdb->iconv_out == reinterpret_cast<iconv_t>(-1)) {
    throw TAccessOpenError(std::string("no converter from ") + file_charset + " to UTF-8");
  }
}

class MdbCursor final : public TAccessCursor {
 public:
  MdbCursor(MdbCatalogEntry* entry, std::string name) {
    table_.reset(mdb_read_table(entry));
    if (!table_) throw std::runtime_error("the table " + name + " cannot be read");
    if (!mdb_read_columns(table_.get())) throw std::runtime_error("the columns of " + name + " cannot be read");
    const unsigned count = table_->num_cols;
    buffers_.resize(count);
    lengths_.assign(count, 0);
    sizes_.resize(count);
    types_.resize(count);
    for (unsigned i = 0; i < count; ++i) {
      auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table_->columns, i));
      const std::optional<TAccessKind> kind = AccessKindOfMdbType(col->col_type);
      columns_.push_back({col->name, kind.value_or(TAccessKind::kBinary)});
      types_[i] = col->col_type;
      // Untouched pages of a large buffer cost nothing until a value fills
      // them.
      sizes_[i] = IsOutOfRow(col->col_type) ? kMaxMemoBytes + 1 : kInRowBytes;
      buffers_[i] = std::make_unique_for_overwrite<char[]>(sizes_[i]);
      buffers_[i][0] = '\0';
      if (mdb_bind_column(table_.get(), static_cast<int>(i) + 1, buffers_[i].get(), &lengths_[i]) == -1) {
        throw std::runtime_error("the columns of " + name + " cannot be read");
      }
    }
    mdb_rewind_table(table_.get());
    name_ = std::move(name);
  }

  const std::vector<TAccessColumn>& Columns() const override { return columns_; }
  std::int64_t RowCount() const override { return table_->num_rows; }

  bool Next(TAccessRow& row) override {
    if (!mdb_fetch_row(table_.get())) return false;
    row.assign(columns_.size(), std::nullopt);
    for (size_t i = 0; i < columns_.size(); ++i) {
      const std::size_t length = static_cast<std::size_t>(std::max(lengths_[i], 0));
      if (IsOutOfRow(types_[i]) && length >= kMaxMemoBytes) {
        // libmdb cuts a memo at the bind size without saying so.
        throw std::runtime_error("a value of " + name_ + "." + columns_[i].Name + " is longer than " +
                                 std::to_string(kMaxMemoBytes) + " bytes");
      }
      // libmdb binds a NULL, and an empty text, as no bytes. Booleans are
      // never NULL in a Jet file. Of an OLE object libmdb binds only the
      // reference to its pages: no text any column of ours could hold.
      if (length == 0 && columns_[i].Kind != TAccessKind::kBoolean) continue;
      if (types_[i] == MDB_OLE) continue;
      row[i] = AccessValueText(columns_[i].Kind,
                               std::string_view(buffers_[i].get(), std::min(length, sizes_[i] - 1)));
    }
    return true;
  }

 private:
  std::unique_ptr<MdbTableDef, TableDefFree> table_;
  std::string name_;
  std::vector<TAccessColumn> columns_;
  std::vector<std::unique_ptr<char[]>> buffers_;
  std::vector<std::size_t> sizes_;
  std::vector<int> lengths_;
  std::vector<int> types_;
};

class InProcessMdbSource final : public TAccessTableSource {
 public:
  explicit InProcessMdbSource(HandlePtr mdb) : mdb_(std::move(mdb)) {}

  std::vector<std::string> UserTables() override {
    std::vector<std::string> names;
    for (MdbCatalogEntry* entry : Entries()) names.emplace_back(entry->object_name);
    return names;
  }

  std::unique_ptr<TAccessCursor> OpenTable(std::string_view name) override {
    for (MdbCatalogEntry* entry : Entries()) {
      if (EqualsIgnoringAsciiCase(entry->object_name, name)) {
        return std::make_unique<MdbCursor>(entry, entry->object_name);
      }
    }
    return nullptr;
  }

 private:
  std::vector<MdbCatalogEntry*> Entries() const {
    std::vector<MdbCatalogEntry*> out;
    for (guint i = 0; i < mdb_->num_catalog; ++i) {
      auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb_->catalog, i));
      if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry)) out.push_back(entry);
    }
    return out;
  }

  HandlePtr mdb_;
};

}  // namespace

std::optional<TAccessKind> AccessKindOfMdbType(int mdb_type) {
  switch (mdb_type) {
    case MDB_BOOL:
      return TAccessKind::kBoolean;
    case MDB_BYTE:
      return TAccessKind::kByte;
    case MDB_INT:
      return TAccessKind::kInteger;
    case MDB_LONGINT:
      return TAccessKind::kLongInteger;
    case MDB_MONEY:
      return TAccessKind::kCurrency;
    case MDB_FLOAT:
      return TAccessKind::kFloat;
    case MDB_DOUBLE:
      return TAccessKind::kDouble;
    case MDB_DATETIME:
      return TAccessKind::kDateTime;
    case MDB_BINARY:
      return TAccessKind::kBinary;
    case MDB_TEXT:
      return TAccessKind::kText;
    case MDB_OLE:
      return TAccessKind::kOle;
    case MDB_MEMO:
      return TAccessKind::kMemo;
    case MDB_REPID:
      return TAccessKind::kReplicationId;
    case MDB_NUMERIC:
      return TAccessKind::kNumeric;
    case MDB_COMPLEX:
      return TAccessKind::kComplex;
    default:
      return std::nullopt;
  }
}

std::string AccessValueText(TAccessKind kind, std::string_view bound) {
  switch (kind) {
    case TAccessKind::kBoolean: {
      const std::string_view t = Trim(bound);
      const bool set = t == "1" || t == "-1" || EqualsIgnoringAsciiCase(t, "true");
      return set ? "True" : "False";
    }
    case TAccessKind::kFloat:
      return PlainDecimal<float>(bound, false);
    case TAccessKind::kDouble:
      return PlainDecimal<double>(bound, false);
    case TAccessKind::kCurrency:
    case TAccessKind::kNumeric:
      return PlainDecimal<double>(bound, true);
    default:
      return std::string(bound);
  }
}

namespace {

// The file read here, in this process: libmdb's faults become ours.
std::unique_ptr<TAccessTableSource> OpenInProcess(const std::string& path) {
  // Read-only: no MDB_WRITABLE.
  HandlePtr mdb(mdb_open(path.c_str(), MDB_NOFLAGS));
  if (!mdb) throw TAccessOpenError("not a Jet database: " + path);
  UseOurCharsets(mdb.get());
  mdb_set_bind_size(mdb.get(), kMaxMemoBytes + 1);
  mdb_set_date_fmt(mdb.get(), "%Y-%m-%d %H:%M:%S");
  mdb_set_shortdate_fmt(mdb.get(), "%Y-%m-%d %H:%M:%S");
  mdb_set_boolean_fmt_numbers(mdb.get());
  if (!mdb_read_catalog(mdb.get(), MDB_TABLE)) throw TAccessOpenError("the catalog cannot be read: " + path);
  return std::make_unique<InProcessMdbSource>(std::move(mdb));
}

// '+' and what `work` wrote, or '!' and the message of what it threw.
template <typename Work>
std::string Reply(Work work) {
  std::string reply = "+";
  try {
    work(reply);
  } catch (const std::exception& e) {
    reply = '!' + std::string(e.what());
  }
  return reply;
}

}  // namespace

std::string MdbTablesReply(const std::string& path) {
  return Reply([&](std::string& reply) {
    std::unique_ptr<TAccessTableSource> source = OpenInProcess(path);
    const std::vector<std::string> names = source->UserTables();
    access_internal::PutCount(reply, names.size());
    for (const std::string& name : names) {
      std::unique_ptr<TAccessCursor> cursor = source->OpenTable(name);
      if (!cursor) throw TAccessOpenError("the table " + name + " cannot be read");
      access_internal::PutText(reply, name);
      access_internal::PutCount(reply, cursor->Columns().size());
      for (const TAccessColumn& c : cursor->Columns()) {
        access_internal::PutText(reply, c.Name);
        access_internal::PutCount(reply, static_cast<std::uint64_t>(c.Kind));
      }
    }
  });
}

std::string MdbRowsReply(const std::string& path, const std::string& table, std::size_t width) {
  return Reply([&](std::string& reply) {
    std::unique_ptr<TAccessTableSource> source = OpenInProcess(path);
    std::unique_ptr<TAccessCursor> cursor = source->OpenTable(table);
    if (!cursor || cursor->Columns().size() != width) {
      throw std::runtime_error("the table " + table + " cannot be read");
    }
    TAccessRow row;
    while (cursor->Next(row)) {
      reply += 'r';
      for (const TAccessValue& v : row) {
        if (v) {
          reply += 'v';
          access_internal::PutText(reply, *v);
        } else {
          reply += 'n';
        }
      }
    }
    reply += 'e';
  });
}

}  // namespace quillon
