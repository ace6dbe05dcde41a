// The send-list files of personalised and birthday sends, with the journal
// that a send which died leaves beside one, read the way a resend and the
// record view read them. Round trip: entries written read back the same
// (contents with line breaks of every kind included), and the stored form
// of a text decodes back to it. What a journal says of each number (sent,
// not sent, uncertain) reads the same once it is moved into the file, and
// nothing is left to move; the record's counts are its numbers by state.
#include "core/db/user_files.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz::SplitInput(fuzz::AsText(data, size), 6);
  parts.resize(6);
  std::string_view file = parts[0], number = parts[1], name = parts[2], content = parts[3],
                   schedule = parts[4], journal = parts[5];

  std::string path = fuzz::WriteScratchFile("send.lst", file);
  fuzz::WriteScratchFile("send.lst.journal", journal);
  (void)ReadSendListEntry(path, number);
  (void)GetUnsentNumbers(path);
  const std::vector<std::string> sent = GetSentNumbers(path);
  const std::vector<std::string> uncertain = GetUncertainNumbers(path);
  (void)DescribeUnsentItems(path);
  (void)DescribeSentItems(path);
  (void)DecodeSendListText(file);
  const TFoldOutcome fold = FoldSentJournal(path).Outcome;
  if (fold != TFoldOutcome::kFailed && fold != TFoldOutcome::kBusy) {
    FUZZ_CHECK(GetSentNumbers(path) == sent);
    FUZZ_CHECK(GetUncertainNumbers(path) == uncertain);
    FUZZ_CHECK(FoldSentJournal(path).Outcome == TFoldOutcome::kNothing);
  }
  if (const std::optional<TSendListCounts> counts = CountSendList(path)) {
    FUZZ_CHECK(counts->Unsent == static_cast<long long>(GetUnsentNumbers(path).size()));
    FUZZ_CHECK(counts->Uncertain == static_cast<long long>(GetUncertainNumbers(path).size()));
  }

  FUZZ_CHECK(DecodeSendListText(EncodeSendListText(content)) == content);

  TSendListEntry entry{std::string(number), std::string(name), std::string(content), std::string(schedule)};
  std::string written = fuzz::ScratchDir() + "/written.lst";
  if (WriteSendListFile(written, {entry})) {
    TSendListEntry back = ReadSendListEntry(written, number);
    FUZZ_CHECK(back.Name == entry.Name && back.Content == entry.Content);
    FUZZ_CHECK(back.Schedule == entry.Schedule);
  }
  return 0;
}
