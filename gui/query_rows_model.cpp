#include "gui/query_rows_model.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>

#include "core/config/strings.h"

namespace quillon {
namespace {

constexpr std::uint32_t kNullBit = 0x80000000u;
// The first chunk is small so that the first screen shows at once; later
// ones grow, up to what the window takes in well under a frame.
constexpr std::size_t kFirstChunk = 64;
constexpr std::size_t kLargestChunk = 4096;
// Chunks sent and not yet taken: the worker waits rather than flooding the
// window thread's queue, so that each chunk gets an event-loop turn of its
// own and paints and input come between them.
constexpr int kChunksInFlight = 2;

std::uint32_t EndAt(const char* row, int field) {
  std::uint32_t end;
  std::memcpy(&end, row + static_cast<std::size_t>(field) * sizeof end, sizeof end);
  return end;
}

// The blocks rows are written into. Memory fresh from the system costs a
// page fault for each page first written, which costs more than writing the
// rows themselves; so the blocks of dropped rows are kept here for the next
// load, up to a bound, rather than handed back. Shared by every model.
class BlockPool {
 public:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  static constexpr std::size_t kKeptBlocks = 64;

  // Never destroyed: a model's rows may outlive any static object.
  static BlockPool& Get() {
    static BlockPool* pool = new BlockPool;
    return *pool;
  }

  // A block of at least `bytes`, its size in `capacity`. A row longer than
  // a block gets a block of its own, freed rather than kept.
  std::shared_ptr<char> Take(std::size_t bytes, std::size_t& capacity) {
    if (bytes > kBlockBytes) {
      capacity = bytes;
      return std::shared_ptr<char>(new char[bytes], std::default_delete<char[]>());
    }
    capacity = kBlockBytes;
    char* block = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (!kept_.empty()) {
        block = kept_.back();
        kept_.pop_back();
      }
    }
    if (!block) block = new char[kBlockBytes];
    return std::shared_ptr<char>(block, [](char* dropped) { Get().Give(dropped); });
  }

 private:
  void Give(char* block) {
    {
      std::lock_guard lock(mutex_);
      if (kept_.size() < kKeptBlocks) {
        kept_.push_back(block);
        return;
      }
    }
    delete[] block;
  }

  std::mutex mutex_;
  std::vector<char*> kept_;
};

// Writes a load's rows one after another into blocks from the pool. The
// block being filled is shared: the chunk that began it carries it to the
// model, which reads the rows already sent while later rows are written
// behind them.
class RowWriter {
 public:
  explicit RowWriter(int fields) : fields_(fields), values_(static_cast<std::size_t>(fields)) {}

  void Append(const db::Statement& statement) {
    // NULL is asked first: once a value has been read as text its type no
    // longer says whether it was NULL.
    for (int i = 0; i < fields_; ++i) nulls_[i] = statement.IsNull(i);
    std::size_t bytes = 0;
    for (int i = 0; i < fields_; ++i) {
      values_[i] = nulls_[i] ? std::string_view() : statement.TextView(i);
      bytes += values_[i].size();
    }
    const std::size_t header = static_cast<std::size_t>(fields_) * sizeof(std::uint32_t);
    char* row = Room(header + bytes);
    std::uint32_t end = 0;
    for (int i = 0; i < fields_; ++i) {
      if (!values_[i].empty()) std::memcpy(row + header + end, values_[i].data(), values_[i].size());
      end += static_cast<std::uint32_t>(values_[i].size());
      const std::uint32_t mark = end | (nulls_[i] ? kNullBit : 0);
      std::memcpy(row + static_cast<std::size_t>(i) * sizeof mark, &mark, sizeof mark);
    }
    rows_.push_back(row);
    used_ += header + bytes;
  }

  std::size_t Rows() const { return rows_.size(); }

  // Moves the rows written since the last call, and the blocks begun for
  // them, into `rows` and `blocks`.
  void Finish(std::vector<const char*>& rows, std::vector<std::shared_ptr<char>>& blocks) {
    rows = std::move(rows_);
    blocks = std::move(begun_);
    rows_.clear();
    begun_.clear();
  }

 private:
  char* Room(std::size_t bytes) {
    if (!block_ || capacity_ - used_ < bytes) {
      block_ = BlockPool::Get().Take(bytes, capacity_);
      used_ = 0;
      begun_.push_back(block_);
    }
    return block_.get() + used_;
  }

  const int fields_;
  std::vector<std::string_view> values_;
  std::unique_ptr<bool[]> nulls_ = std::make_unique<bool[]>(static_cast<std::size_t>(fields_ > 0 ? fields_ : 1));
  std::shared_ptr<char> block_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  std::vector<const char*> rows_;
  std::vector<std::shared_ptr<char>> begun_;
};

}  // namespace

// What a worker and the window thread share about one load's chunks in
// flight. Held by both, so that either may go first.
struct Flow {
  std::mutex mutex;
  std::condition_variable_any taken;
  int in_flight = 0;

  void Took() {
    {
      std::lock_guard lock(mutex);
      --in_flight;
    }
    taken.notify_one();
  }
};

struct TQueryRowsModel::Chunk {
  std::vector<std::string> Fields;  // the first chunk of a load only
  std::vector<const char*> Rows;    // each row's start inside a block
  std::vector<Block> Blocks;        // the blocks begun for these rows
  bool Last = false;
  std::optional<std::string> Error;
};

TQueryRowsModel::TQueryRowsModel(Opener opener, Dispatcher& dispatcher, QObject* parent)
    : QAbstractTableModel(parent), opener_(std::move(opener)), dispatcher_(dispatcher) {}

TQueryRowsModel::~TQueryRowsModel() { Retire(); }

void TQueryRowsModel::SetColumns(std::vector<Column> columns) {
  beginResetModel();
  columns_ = std::move(columns);
  MapColumns();
  endResetModel();
}

void TQueryRowsModel::SetRoleHook(RoleHook hook) { role_hook_ = std::move(hook); }

void TQueryRowsModel::Retire() {
  if (!worker_.joinable()) return;
  // The worker's query is interrupted and its wait for the window ends on
  // the stop, so this join is short.
  worker_.request_stop();
  worker_.join();
}

void TQueryRowsModel::Load(std::string sql, db::Values values) {
  Retire();
  ++generation_;
  beginResetModel();
  // Freeing a long list row by row would hold the window: the new load's
  // worker frees the old rows instead.
  Store old;
  std::swap(old, store_);
  fields_.clear();
  MapColumns();
  endResetModel();
  loading_ = true;
  emit loading();
  worker_ = std::jthread(&TQueryRowsModel::Run, opener_, std::move(sql), std::move(values), generation_,
                         std::ref(dispatcher_), QPointer<TQueryRowsModel>(this), std::move(old));
}

void TQueryRowsModel::Stop() {
  Retire();
  if (loading_) {
    loading_ = false;
    ++generation_;  // what the stopped worker sent is dropped
  }
}

void TQueryRowsModel::Clear() {
  Stop();
  beginResetModel();
  store_ = Store();
  endResetModel();
}

void TQueryRowsModel::RemoveRow(int row) {
  if (row < 0 || row >= RowCount()) return;
  beginRemoveRows(QModelIndex(), row, row);
  store_.Rows.erase(store_.Rows.begin() + row);
  endRemoveRows();
}

void TQueryRowsModel::Run(std::stop_token stop, Opener opener, std::string sql, db::Values values,
                          std::uint64_t generation, Dispatcher& dispatcher, QPointer<TQueryRowsModel> model,
                          Store discard) {
  discard = {};
  auto flow = std::make_shared<Flow>();
  // Hands a chunk to the window thread; false when the load was stopped
  // while it waited for room.
  const auto send = [&](Chunk chunk) {
    {
      std::unique_lock lock(flow->mutex);
      if (!flow->taken.wait(lock, stop, [&] { return flow->in_flight < kChunksInFlight; })) return false;
      ++flow->in_flight;
    }
    auto shared = std::make_shared<Chunk>(std::move(chunk));
    dispatcher.Post([flow, shared, generation, model] {
      flow->Took();
      if (model) model->Take(generation, std::move(*shared));
    });
    return true;
  };

  Chunk chunk;
  try {
    db::Connection db = opener();
    db.InterruptOn(stop);
    db::Statement statement = db.Prepare(sql);
    statement.BindAll(values);
    const int fields = statement.ColumnCount();
    for (int i = 0; i < fields; ++i) chunk.Fields.push_back(statement.ColumnName(i));
    RowWriter writer(fields);
    std::size_t limit = kFirstChunk;
    while (statement.Step()) {
      writer.Append(statement);
      if (writer.Rows() >= limit) {
        writer.Finish(chunk.Rows, chunk.Blocks);
        if (!send(std::move(chunk))) return;
        chunk = Chunk();
        limit = std::min(limit * 4, kLargestChunk);
      }
    }
    writer.Finish(chunk.Rows, chunk.Blocks);
  } catch (const std::bad_alloc&) {
    chunk.Rows.clear();
    chunk.Blocks.clear();
    chunk.Error = "内存不足";
  } catch (const std::exception& e) {
    if (stop.stop_requested()) return;  // the interrupt of a stop, not a failure
    chunk.Rows.clear();
    chunk.Blocks.clear();
    chunk.Error = e.what();
  }
  if (stop.stop_requested()) return;
  chunk.Last = true;
  send(std::move(chunk));
}

void TQueryRowsModel::Take(std::uint64_t generation, Chunk chunk) {
  if (generation != generation_) return;  // a load that was replaced or stopped
  if (fields_.empty() && !chunk.Fields.empty()) {
    if (columns_.empty()) {
      // The columns come from the result: the view learns them now, while
      // there are no rows yet.
      beginResetModel();
      fields_ = std::move(chunk.Fields);
      MapColumns();
      endResetModel();
    } else {
      fields_ = std::move(chunk.Fields);
      MapColumns();
    }
  }
  if (!chunk.Rows.empty()) {
    const int first = RowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(chunk.Rows.size()) - 1);
    store_.Rows.insert(store_.Rows.end(), chunk.Rows.begin(), chunk.Rows.end());
    std::move(chunk.Blocks.begin(), chunk.Blocks.end(), std::back_inserter(store_.Blocks));
    endInsertRows();
  }
  if (!chunk.Last) return;
  loading_ = false;
  if (chunk.Error) {
    emit failed(QString::fromStdString(*chunk.Error));
  } else {
    emit loaded(RowCount());
  }
}

void TQueryRowsModel::MapColumns() {
  shown_.clear();
  if (columns_.empty()) {
    for (std::size_t i = 0; i < fields_.size(); ++i) shown_.push_back(static_cast<int>(i));
    return;
  }
  for (const Column& column : columns_) shown_.push_back(FieldIndex(column.Name));
}

int TQueryRowsModel::FieldIndex(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (EqualsIgnoringAsciiCase(fields_[i], name)) return static_cast<int>(i);
  }
  return -1;
}

std::optional<std::string_view> TQueryRowsModel::Field(int row, int field) const {
  if (row < 0 || row >= RowCount() || field < 0 || field >= static_cast<int>(fields_.size())) return std::nullopt;
  const char* bytes = store_.Rows[static_cast<std::size_t>(row)];
  const std::uint32_t end = EndAt(bytes, field);
  if (end & kNullBit) return std::nullopt;
  const std::uint32_t start = field == 0 ? 0 : EndAt(bytes, field - 1) & ~kNullBit;
  const std::size_t header = fields_.size() * sizeof(std::uint32_t);
  return std::string_view(bytes + header + start, end - start);
}

std::optional<std::string_view> TQueryRowsModel::Field(int row, std::string_view name) const {
  return Field(row, FieldIndex(name));
}

std::string TQueryRowsModel::Text(int row, std::string_view name) const {
  return std::string(Field(row, name).value_or(std::string_view()));
}

int TQueryRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : RowCount(); }

int TQueryRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant TQueryRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= RowCount() || index.column() >= columnCount()) return {};
  if (role == Qt::DisplayRole) {
    const auto value = Field(index.row(), shown_[static_cast<std::size_t>(index.column())]);
    if (!value) return {};
    return QString::fromUtf8(value->data(), static_cast<qsizetype>(value->size()));
  }
  if (role_hook_) return role_hook_(*this, index.row(), index.column(), role);
  return {};
}

QVariant TQueryRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  if (section < 0 || section >= columnCount()) return {};
  if (!columns_.empty()) return columns_[static_cast<std::size_t>(section)].Caption;
  return QString::fromStdString(fields_[static_cast<std::size_t>(shown_[static_cast<std::size_t>(section)])]);
}

}  // namespace quillon
