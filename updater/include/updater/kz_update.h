// The update object of one run: the offered update, the lists of the file
// list, and the file operations that change an installation: compare,
// download and unpack, the spreadsheet-host check, apply with backups and
// rollback, and applying an update prepared by an earlier run. Everything
// here runs on the update worker; what the user sees goes through the
// run's UI interface, and every line through the log function.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/services/update_journal.h"
#include "updater/downloader.h"
#include "updater/file_list.h"
#include "updater/pub_var.h"
#include "updater/update_ui.h"

namespace quillon::updater {

inline constexpr const char* kUpdateNextTimeMarker = "CanUpdateNextTime.Sig";

// What the file operations need from outside the run.
struct TUpdateFileParts {
  std::function<void(const std::string&)> Log;
  // Hands the updater's own replacement to Tessel (a prepared update that
  // replaced the updater).
  std::function<void()> HandOff;
  // How long a program being replaced has after the close request.
  std::chrono::milliseconds CloseTimeout{std::chrono::seconds(20)};
  // Executable names of the spreadsheet hosts (UpdateExcelHosts).
  std::vector<std::string> ExcelHosts{"soffice.bin", "quillon-addin"};
};

// -1 when version `a` is older than `b`, 1 when newer, 0 when equal: four
// parts at "." (missing ones "0"), compared in turn. Within a part its
// leading digits decide first, as a number of any length, then the rest of
// the part byte by byte: installed "1.0.10" takes no offered "1.0.9a" or
// "1.0.9-hotfix", and "2.0.1b" is newer than "2.0.1". A part without
// leading digits (empty, a sign, a letter) compares byte by byte with the
// other part: "2.0.a" is newer than "2.0.1", "2..1" older than "2.0.1". The
// parts before it always decide first, so a letter never makes a version
// older than its numbers say, and the order holds over any set of versions
// (no three of them go round in a circle).
int CompareVersions(std::string_view a, std::string_view b);

// The names of a "," separated setting, blanks around each dropped.
std::vector<std::string> SplitNameList(std::string_view setting);

// What a run made that nothing after it reads, removed when it ends: the
// version file, the file list (unless a prepared update waits with it),
// the empty private temporary folder and the folders the downloads left
// empty in the update folder.
void RemoveRunLeftovers(const TUpdatePubVar& values);

class TKZUpdate {
 public:
  TKZUpdate(TUpdatePubVar& values, IUpdateUI& ui, TVexDownloader& downloader, TUpdateFileParts parts);

  // The offered update (its Ver is what the version tag records) and the
  // file list's two lists.
  TNewVerInfo NewVerInfo;
  TDownloadFileList DownloadFiles;
  TFileList FileList;
  // Set when the updater's own file must change (not in a self-update run).
  bool MustReplaceUpdater = false;
  // Set when this run closed the main program.
  bool MainProgramClosed = false;
  // Set when the user declined to close the main program: the run ends.
  bool CloseDeclined = false;

  // What the run found: the installed version, the offers for particular
  // versions, the download servers (each ending with "/") and the one
  // chosen, the version the file list must have, and the preparation's
  // error (empty when it succeeded).
  std::string InstalledVersion;
  TSpecialVerList SpecialList;
  std::vector<std::string> Servers;
  std::string ChosenServer;
  std::string ExpectedVersion;
  std::string ErrorText;

  // [VersionInfo] Version of the version tag file, else the version data
  // of the main program's file.
  std::string GetInstalledVersion() const;
  // The installed version, then the version file fetched and accepted by
  // the anchor rule (`keys`: UpdatePublicKeys) and read. On failure
  // ErrorText holds "Error Socket" when the download failed, else why.
  bool Prepare(const std::vector<std::string>& keys);
  // The offer for this installed version, the version comparison and the
  // Enable switch; true when an update is needed.
  bool CheckVersion();
  // Probes the servers from last to first (not the file list's own),
  // drops those without the file list, takes one by `choose` (an index
  // below its argument) and points the file list's address at it.
  bool ChooseServer(const std::function<std::size_t(std::size_t)>& choose,
                    std::chrono::milliseconds probe_timeout = std::chrono::seconds(10));
  // Deletes the local file list and fetches it anew; kept only when it has
  // the SHA-256 the version file names.
  bool FetchFileList();
  // Reads the local file list against the expected version.
  bool ReadFileListFile();

  // True when `target` is the updater's own file (its canonical path,
  // letter case counting).
  bool IsUpdaterFile(const std::string& target) const;

  // Sets NeedUpdate of every entry.
  void Compare();
  // Marks the downloads that a needed entry names; they form the queue.
  void MarkNeededDownloads();
  const std::vector<std::size_t>& DownloadQueue() const { return queue_; }
  // Fetches (or reuses, when it passes its checks) and unpacks every queued
  // download; true when none failed.
  bool DownloadUpdateFiles();
  // Compare, mark and download; writes the marker when UpdateNextTime is on
  // and every needed download is complete and checked.
  bool DownloadPhase();
  // True when the user cancelled while a spreadsheet host ran.
  bool CheckExcel();
  // Replaces the needed files with backups, each step in the journal
  // beside the update folder first; false on any failure (rolled back),
  // and while the updater's own replacement waits for Tessel (the journal
  // then stays for the start that follows it).
  bool Apply();
  // Undoes what this run wrote, as its journal says; true when every
  // backup came back.
  bool Rollback();
  // UpdateNextTime: the files an earlier run downloaded, checked again.
  bool ApplyPrepared();

  std::string MarkerPath() const { return values_.UpdateDir + kUpdateNextTimeMarker; }

 private:
  void Log(const std::string& line) const;
  bool CheckSources();
  bool CloseMainProgram();
  // The journal's plan: every needed entry in the order the copy loop
  // writes it.
  bool BeginJournal();
  bool BackUp();
  bool CopyLoop();
  bool ReplacedUpdaterMatches();
  // Puts the entry's source in place of `target`: moved when the integrity
  // check found it movable and it is still the file that was checked,
  // otherwise copied and checked.
  bool PutInPlace(std::size_t entry, const std::filesystem::path& target);
  // New files are put in place without a flush each; this puts them all on
  // disk.
  void FlushTargets();
  // What the update folder holds for the copy loop: the unpacked files it
  // did not move and, with `packages`, the downloads they came from.
  void RemoveDownloads(bool packages);

  TUpdatePubVar& values_;
  IUpdateUI& ui_;
  TVexDownloader& downloader_;
  TUpdateFileParts parts_;
  std::vector<std::size_t> queue_;
  bool downloads_checked_ = false;
  // The apply's journal, and per entry of FileList its target in it
  // (kNotPlanned: the entry writes nothing).
  std::optional<TUpdateJournal> journal_;
  static constexpr std::size_t kNotPlanned = static_cast<std::size_t>(-1);
  std::vector<std::size_t> planned_;
  // Per entry of FileList, what the integrity check saw of a source that the
  // copy loop may move into place: one that lies in the update folder and
  // that no later entry needs. Nothing for the others.
  struct TSourceStamp {
    std::uint64_t Dev = 0, Ino = 0, Size = 0;
    std::int64_t MtimeNs = 0, CtimeNs = 0;
    bool operator==(const TSourceStamp&) const = default;
  };
  std::vector<std::optional<TSourceStamp>> movable_;
  // A regular file as lstat sees it; a change of its bytes changes its
  // change time.
  static std::optional<TSourceStamp> StampOf(const std::string& path);
  // The updater's own file, canonical, and the path it was made of.
  mutable std::string updater_path_, updater_canonical_;
};

}  // namespace quillon::updater
