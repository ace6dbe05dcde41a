// Whole-file reads, and whole-file writes that a reader never sees half done.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::platform {

// A file descriptor, closed when the object goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor; the result of close(), 0 when there was none.
  int reset();

 private:
  int fd_ = -1;
};

enum class FileRead { kOk, kMissing, kFailed };

// Opens the file (a link is followed) for reading when it is a regular file.
// Nothing here ever waits on the file: a FIFO, a device or a socket is
// refused (kFailed, "not a regular file"), as they would block the reader
// until someone else writes, or never end.
FileRead OpenRegularFile(const std::filesystem::path& file, UniqueFd& fd, std::string* error = nullptr);

// Reads the file as OpenRegularFile opens it and hands its bytes to `piece`
// in order, a buffer at a time, so that sums over large files need no
// copy of them. kFailed also when `piece` returns false (it stops there).
FileRead ReadFileInPieces(const std::filesystem::path& file, const std::function<bool(std::string_view)>& piece,
                          std::string* error = nullptr);

// Reads the whole file into `out`. kMissing when there is no such file;
// kFailed (with `error` saying why) when it exists but cannot be read (a
// folder, not a regular file, no permission, a read error).
FileRead ReadWholeFile(const std::filesystem::path& file, std::string& out, std::string* error = nullptr);

// The file's bytes; nullopt when it is missing or cannot be read.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& file);

// Creates or truncates the file and writes the bytes; false on any error,
// and for anything that is not a regular file (never waiting on a FIFO).
bool WriteFileBytes(const std::filesystem::path& file, std::string_view bytes);

// Writes `bytes` to a temporary file beside the file, flushes it to disk and
// renames it over the file, so that readers see the old or the new text and
// never a part of one. A link is followed: its target is replaced and the
// link stays.
//
// An existing file is replaced only when it may be written: a file that this
// user may not write, and one that nobody may write (no write permission bit
// at all, which even the superuser is held to, as Windows holds everyone to
// a read-only file), is refused with "read-only", as is anything that is not
// a regular file. The replacement keeps the file's permissions, owner and
// group; when this user cannot give them to a new file (a shared file of
// someone else's that the group may write), the file is rewritten in place
// instead, which keeps them at the price of the all-or-nothing guarantee.
// A new file gets 0666 less the umask, or `new_mode` when given (exactly,
// whatever the umask).
//
// Until its data is written the temporary file carries no more than the
// owner's part of the final mode, so that nobody else can open it before
// the final mode says they may; a private (0600) file is never open to
// anyone else, not even while it is written.
//
// The temporary file carries the writer's process id and is locked for as
// long as the writer runs; every write first removes the temporary files in
// the folder whose writers have ended without finishing (killed, crashed).
// False (with `error`) on failure, leaving the old file as it was and no
// temporary file behind.
//
// With `flush` false the data is not forced to disk before the rename: for
// a file that its reader takes at once and that is worth nothing after a
// crash (the rename still never shows a part of it while the system runs).
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string* error = nullptr,
                         int new_mode = -1, bool flush = true);

// Copies `source` to `file` with the same temporary-file rules as
// WriteFileAtomically, but streaming, for files of any size. The copy keeps
// the source's permission bits (a program stays executable), given as
// WriteFileAtomically gives a file's mode. `accept`, when
// given, judges the complete temporary copy before it replaces the file;
// when it says no, the file stays as it was. False (with `error`) on any
// failure, leaving no temporary file behind.
//
// With `flush` false the copy is not forced to disk before the rename: for
// many copies in a row whose caller calls FlushFileSystem once before it
// relies on them (the rename still never shows a part of the copy while
// the system runs).
bool CopyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& file,
                        std::string* error = nullptr,
                        const std::function<bool(const std::filesystem::path& copy)>& accept = {},
                        bool flush = true);

// Puts the regular file `source` in the place of `file` by renaming it,
// under CopyFileAtomically's rules for the target (a link is followed to the
// file it leads to; a read-only file or anything that is not a regular file
// is refused). The moved file keeps its bytes and its permission bits, less
// any set-id bit. It replaces the file whole in one step, without reading or
// writing a byte, as CopyFileAtomically with `flush` false does: the caller
// flushes (FlushFileSystem) before it relies on the move. For a file that
// the caller made and no longer needs under its old name. False (with
// `error`) with nothing changed, also when the two names lie on different
// file systems (only a copy can do it then).
bool MoveFileAtomically(const std::filesystem::path& source, const std::filesystem::path& file,
                        std::string* error = nullptr);

// Gives the regular file `file` the second name `link`, replacing whatever
// file stood at `link` (never a folder). A link at `file` is not followed:
// only a regular file itself gets a second name. Both names then lead to
// the same bytes, so this keeps the file as it is only while nobody writes
// into it, e.g. when every change replaces it by a rename. False (with
// `error`) when the file system cannot (another file system, one without
// hard links, not permitted), with nothing made.
bool HardLinkFile(const std::filesystem::path& file, const std::filesystem::path& link, std::string* error = nullptr);

// Forces everything written to the file system that holds `path` to disk;
// false when it could not.
bool FlushFileSystem(const std::filesystem::path& path);

// Removes a folder with everything in it. A link is removed as a link and
// never followed; read-only files and folders are removed too. False when
// `folder` is no folder (a link to one included) or was not removed.
bool DeleteFolderTree(const std::filesystem::path& folder);

// Removes the temporary files that WriteFileAtomically left in `folder` when
// their writers ended before finishing; the files of running writers stay.
// Returns how many were removed.
int RemoveAbandonedTemporaryFiles(const std::filesystem::path& folder);

}  // namespace quillon::platform
