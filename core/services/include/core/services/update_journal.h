// The journal of an update's apply: a small file beside the update folder
// that says which installed files the apply backs up, under which name,
// and which it is about to replace. It is on disk before each replacement,
// so that an apply that dies part-way (killed, crashed, the power gone)
// never leaves the program folder half old and half new: the next start of
// the updater or of the main program finds the journal and puts the old
// files back, or, when every new file is verified in place, finishes the
// update. Only one program works on a journal at a time (a lock on the
// file); a journal that another program holds is left to it.
//
// The file, "UpdateJournal.txt" in the program folder, holds one record a
// line, fields separated by a tab ("\t", "\n" and "\\" escaped as such):
//   QuillonUpdateJournal 1
//   version <the version the apply installs>
//   folder <a folder the apply creates>          (parents first)
//   target <0|1 existed> <SHA-256> <path> <where it is verified>
//   plan                                         (the plan is complete)
//   backup <target number> linked|copied <backup path>
//   replace <target number>                      (it may be replaced from here on)
//   commit                                       (every file is new: only forward)
// A line without its line end was cut short by the end of its writer and
// counts as not written.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"

namespace quillon {

inline constexpr const char* kUpdateJournalName = "UpdateJournal.txt";
// The update folder in the program folder; renewed (emptied) when an
// update is done.
inline constexpr const char* kUpdateDirName = "UpdateDir";
// A backup is its target's path with this appended.
inline constexpr const char* kBackupSuffix = ".kzBak";

using TJournalLog = std::function<void(const std::string& line)>;

// One file an apply writes.
struct TJournalTarget {
  std::string Path;  // absolute
  // Where the new bytes are checked once the update is done: Path, except
  // for the updater's own file, which the apply writes beside itself and
  // Tessel puts in place later.
  std::string Verify;
  std::string Sha256;    // of the new bytes, 64 hex digits
  bool Existed = false;  // a file stood at Path: it is backed up first
  bool operator==(const TJournalTarget&) const = default;
};

enum class TBackupKind : unsigned char { kNone, kLinked, kCopied };

// What a journal file holds, as far as it was written.
struct TJournalState {
  std::string Version;
  std::vector<std::string> Folders;
  std::vector<TJournalTarget> Targets;
  bool Planned = false;
  std::vector<TBackupKind> Backups;  // per target
  std::vector<bool> Replaced;        // per target
  bool Committed = false;
};

// The records of a journal file's text; nullopt for text this system never
// writes (another first line, a record out of order, a path that is not
// absolute, a backup under another name than its target's).
std::optional<TJournalState> ParseJournal(std::string_view text);

// Writes [VersionInfo] Version (trimmed) into the version tag file.
bool WriteVersionTag(const std::string& tag_file, std::string_view version);

// Puts a backup that is a second name of the old file back in its target's
// place in one rename. While the target is still that file (it was never
// replaced), only the second name goes.
bool RestoreLinkedBackup(const std::string& backup, const std::string& target);

// The journal of one apply, held (and locked) from Begin until it is
// finished or rolled back, or until the object goes: an apply that ends
// unfinished (the updater's own file waits for Tessel) leaves its journal
// to the next start.
class TUpdateJournal {
 public:
  // `program_dir` ends with "/"; the journal, the version tag and the
  // update folder lie there.
  explicit TUpdateJournal(std::string program_dir, TJournalLog log = {});
  ~TUpdateJournal();
  TUpdateJournal(const TUpdateJournal&) = delete;
  TUpdateJournal& operator=(const TUpdateJournal&) = delete;

  // Takes the journal's lock, waiting up to `wait` for a program that
  // recovers an interrupted apply, and writes the plan: the version, the
  // targets in the order they are written, and the folders missing above
  // them. False (logged) when it cannot, and when an interrupted apply had
  // to be finished or rolled back first: the installation the caller
  // compared is then no longer there.
  bool Begin(const std::string& version, std::vector<TJournalTarget> targets,
             std::chrono::milliseconds wait = std::chrono::seconds(30));
  // After target `i`'s backup exists. Written and put on disk with the
  // next Sync; false when it cannot be recorded (the target must then not
  // be replaced).
  bool BackedUp(std::size_t i, TBackupKind kind);
  // Puts every record written so far on disk, with the backups they name.
  bool Sync();
  // Before target `i` is written. Records it, with every target that
  // follows it, in one flush, so that a long list costs one flush rather
  // than one per file.
  bool WillReplace(std::size_t i);
  // Every target holds its new bytes: from here on only forward.
  bool Commit();
  // Removes the backups, records the version, renews the update folder and
  // removes the journal. False (logged) when the version could not be
  // recorded: the journal stays, and the next start tries again.
  bool Complete();
  // Puts back every target the journal says was replaced, removes what the
  // apply made (backups, new files and folders, its temporary files) and
  // removes the journal; false (logged) when a target could not be put
  // back, in which case the journal stays for the next start.
  bool RollBack();

  const TJournalState& State() const { return state_; }
  bool Active() const { return fd_.get() >= 0; }

 private:
  bool Append(const std::string& records, bool sync);
  void Release();

  std::string program_dir_;
  TJournalLog log_;
  platform::UniqueFd fd_;
  TJournalState state_;
  std::string pending_;  // backup records not yet written
};

// Tessel's program file: the updater writes it out beside itself, with a
// parameter file "<updater>_<32 hex digits>.Par", to have its own file
// replaced (Tessel deletes the parameter file once it has read it).
inline constexpr const char* kTesselFileName = "KZ_Tessel";

// What a hand-over to Tessel leaves in `program_dir`: Tessel's program file
// and the updater's parameter files, of a Tessel that ended or was ended
// before it finished. Removed unless a Tessel or another updater runs from
// that folder (which may still need them).
void RemoveSelfUpdateLeftovers(const std::string& program_dir);

enum class TRecovery { kNothing, kBusy, kRolledBack, kCompleted, kFailed };

// What every start does first: finds the journal an apply left in
// `program_dir` unfinished and finishes it when its plan was committed or
// every target holds its new bytes, or else rolls it back. kBusy when a
// running program holds the journal (an apply under way). Unless busy, it
// then removes what a hand-over to Tessel left (RemoveSelfUpdateLeftovers).
// Logs what it did through `log` (empty: to Error.Log).
TRecovery RecoverInterruptedUpdate(const std::string& program_dir, const TJournalLog& log = {});

// Moves `from` to `to`, merging into folders that are already there and
// replacing files. False with `error` at the first entry that cannot move.
bool MoveInto(const std::string& from, const std::string& to, std::string& error);

}  // namespace quillon
