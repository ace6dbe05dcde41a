// One program per account: the program that logs in to an account holds
// that account's lock until it ends, and a second program for the same
// account finds it taken.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/file_lock.h"

namespace quillon {

// What the user is told when the account's program runs already.
inline constexpr const char* kAccountAlreadyOpen = "对不起,同一账户的程序只能打开一个!";
// ... and when the lock cannot be used at all (the runtime folder is broken).
inline constexpr const char* kAccountLockFailed = "无法检查此账户的程序是否已经打开";

// "account-" + JID + ".lock" in `lock_dir` (the runtime folder). The JID
// must be one safe path segment. nullopt when another program holds it;
// throws std::system_error when the lock file cannot be used.
std::optional<platform::FileLock> TryLockAccount(const std::filesystem::path& lock_dir, std::string_view jid);

}  // namespace quillon
