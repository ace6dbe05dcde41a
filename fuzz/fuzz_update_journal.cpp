// The journal an apply leaves beside the update folder, read as the next
// start reads it: whatever the file holds, a journal is either refused or
// one this system could have written, so that the start never acts on a
// path it did not plan (every path absolute, every backup its target's
// name, a file that stood there replaced only once it has a backup).
#include "core/services/update_journal.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<TJournalState> state = ParseJournal(fuzz::AsText(data, size));
  if (!state) return 0;
  const std::size_t n = state->Targets.size();
  for (const std::string& folder : state->Folders) FUZZ_CHECK(!folder.empty() && folder.front() == '/');
  for (const TJournalTarget& t : state->Targets) {
    FUZZ_CHECK(!t.Path.empty() && t.Path.front() == '/' && !t.Verify.empty() && t.Verify.front() == '/');
    FUZZ_CHECK(t.Sha256.size() == 64);
  }
  if (!state->Planned) {
    FUZZ_CHECK(state->Backups.empty() && state->Replaced.empty() && !state->Committed);
    return 0;
  }
  FUZZ_CHECK(state->Backups.size() == n && state->Replaced.size() == n);
  for (std::size_t i = 0; i < n; ++i) {
    if (state->Backups[i] != TBackupKind::kNone) FUZZ_CHECK(state->Targets[i].Existed);
    if (state->Replaced[i] && state->Targets[i].Existed) FUZZ_CHECK(state->Backups[i] != TBackupKind::kNone);
  }
  return 0;
}
