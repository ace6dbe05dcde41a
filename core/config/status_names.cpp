/*
 * Keeps a list of states behind a mutex-guarded shared pointer: Replace swaps in a new immutable
 * list, and readers take a snapshot so a lookup by ID runs without holding the lock.
 */
#include "core/config/status_names.h"

namespace quillon {

void TStatusNameList::Replace(List states) {
  auto fresh = std::make_shared<const List>(std::move(states));
  std::lock_guard lock(mutex_);
  list_ = std::move(fresh);
}

std::shared_ptr<const TStatusNameList::List> TStatusNameList::Snapshot() const {
  std::lock_guard lock(mutex_);
  return list_;
}

std::string TStatusNameList::NameOf(const std::string& id) const {
  for (const auto& s : *Snapshot()) {
    if (s.ID == id) return s.StateName;
  }
  return {};
}

}  // namespace quillon
