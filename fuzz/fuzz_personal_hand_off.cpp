// The add-in's personalised hand-off as the personalised page reads it: the
// file's text (which any local program of the user can write) split into
// preview rows. Every row's number is a mobile number, every line counts
// once, and a row's text is what followed the separator.
#include "core/config/numbers.h"
#include "core/config/strings.h"
#include "fuzz_support.h"
#include "pages/sms_individuation_send_controller.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::SplitInput(fuzz::AsText(data, size), 2);
  TPerPreviewInput input;
  input.Mark = parts.size() > 1 ? std::string(parts[1]) : std::string();
  input.PageLength = 70;
  const std::string_view text = parts.empty() ? std::string_view() : parts[0];
  const THandOffPreview preview = BuildHandOffPreview(text, input);
  FUZZ_CHECK(preview.Bad >= 0 && preview.Bad <= preview.Lines);
  FUZZ_CHECK(static_cast<int>(preview.Rows.size()) == preview.Lines - preview.Bad);
  for (const TPerSendInfo& row : preview.Rows) {
    FUZZ_CHECK(IsMobileOfType(row.PhoneNum, kAnyOperator, input.Prefixes));
    FUZZ_CHECK(row.CustName.empty());
    FUZZ_CHECK(row.Pages >= 1);
    FUZZ_CHECK(text.find(std::string_view(row.Content).substr(0, row.Content.size() - PerSignature(input.Mark).size())) !=
               std::string_view::npos);
  }
  (void)HandOffCountText(preview);
  return 0;
}
