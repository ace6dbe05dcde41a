/*
 * Acquires a lock file named from the JID inside lock_dir, throwing when the JID is not a safe
 * path segment, and returns whatever FileLock::TryAcquire gives.
 */
#include "app/account_lock.h"

#include <stdexcept>
#include <string>

#include "core/config/paths.h"

namespace quillon {

std::optional<platform::FileLock> TryLockAccount(const std::filesystem::path& lock_dir, std::string_view jid) {
  if (!IsSafePathSegment(jid)) throw std::invalid_argument("the JID cannot name a lock file");
  return platform::FileLock::TryAcquire(lock_dir / ("account-" + std::string(jid) + ".lock"));
}

}  // namespace quillon
