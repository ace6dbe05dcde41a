#include "addin/selection_reader.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/private_file.h"

namespace quillon::addin {
namespace {

// The sink gets the text in pieces of about this size: small enough to stay
// in the cache, large enough that a write per piece costs nothing.
constexpr std::size_t kPieceSize = std::size_t{1} << 16;

}  // namespace

THandOffReader::THandOffReader(std::string_view mode, Sink sink)
    : rows_(mode != kHandOffModeSend), sink_(std::move(sink)) {
  // No more up front: a larger block is one the allocator maps and unmaps
  // for every reader, also of a selection of one cell.
  out_.reserve(kPieceSize);
}

void THandOffReader::Text(std::string_view text) {
  out_ += text;
  given_ += text.size();
}

// A line break inside a cell would cut the line in two: one blank instead,
// CR LF included.
void THandOffReader::LineBreak(std::string_view) {
  out_ += ' ';
  ++given_;
}

bool THandOffReader::EndField() {
  if (rows_) {
    if (field_ == 0) out_ += kRowSeparator;
  } else if (given_ > 0) {
    out_ += "\r\n";
    given_ = 0;
  }
  ++field_;
  return rows_ ? ok_ : Flush(kPieceSize);
}

bool THandOffReader::EndRow(std::size_t) {
  if (rows_) {
    if (given_ == 0) {
      // Only the separator: a row without content.
      out_.resize(out_.size() - kRowSeparator.size());
    } else {
      out_ += "\r\n";
    }
    given_ = 0;
  }
  field_ = 0;
  return Flush(kPieceSize);
}

// Only whole rows ("ExcelPer") or cells ("ExcelSend") are handed on, so
// that an empty row can still be taken back.
bool THandOffReader::Flush(std::size_t at_least) {
  if (ok_ && out_.size() >= at_least && !out_.empty()) {
    ok_ = sink_(out_);
    out_.clear();
  }
  return ok_;
}

bool THandOffReader::Read(std::string_view csv) { return ok_ && tokenizer_.Read(csv, *this); }

bool THandOffReader::Finish() {
  if (ok_) tokenizer_.Finish(*this);
  return Flush(0);
}

std::string ReadSelection(std::string_view csv, std::string_view mode) {
  std::string text;
  THandOffReader reader(mode, [&](std::string_view lines) {
    text += lines;
    return true;
  });
  reader.Read(csv);
  reader.Finish();
  return text;
}

std::string ReadSelectedCells(std::string_view csv) { return ReadSelection(csv, kHandOffModeSend); }
std::string ReadSelectedRows(std::string_view csv) { return ReadSelection(csv, kHandOffModePersonal); }

THandOffText::THandOffText(THandOffText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

THandOffText& THandOffText::operator=(THandOffText&& other) noexcept {
  if (this != &other) {
    if (data_) ::munmap(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

THandOffText::~THandOffText() {
  if (data_) ::munmap(data_, capacity_);
}

// The text lives in a mapping of its own rather than in a string: it grows
// by remapping, which copies no byte, and in large pages where the system
// gives them, so that a text of many megabytes is not faulted in a page
// of 4 KB at a time.
bool THandOffText::Append(std::string_view bytes) {
  if (size_ + bytes.size() > capacity_) {
    constexpr std::size_t kLargePage = std::size_t{2} << 20;
    const std::size_t capacity = std::max(2 * capacity_, (size_ + bytes.size() + kLargePage - 1) / kLargePage * kLargePage);
    void* grown = data_ ? ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE)
                        : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown == MAP_FAILED) return false;
    ::madvise(grown, capacity, MADV_HUGEPAGE);  // a hint: without large pages the text still grows
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
  }
  std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
  return true;
}

std::optional<THandOffText> ReadSelectionFile(const std::filesystem::path& file, std::string_view mode,
                                              std::string* error) {
  THandOffText text;
  bool kept = true;
  THandOffReader reader(mode, [&](std::string_view lines) { return kept = text.Append(lines); });
  const bool read =
      platform::ReadPrivateFileInPieces(file, [&](std::string_view piece) { return reader.Read(piece); }, error) ==
      platform::PrivateRead::kOk;
  if (read && reader.Finish()) return text;
  if (!kept && error) *error = std::string("no memory for the hand-off text: ") + std::strerror(errno);
  return std::nullopt;
}

}  // namespace quillon::addin
