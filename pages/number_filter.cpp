/*
 * Checks a TNumberFilterForm and turns it into the pattern strings that IsNumberFilteredOut takes.
 * ValidateNumberFilter checks include before exclude, and each only when it is ticked. It returns
 * the first problem with the field and digit index to point at, and on success it sets an unticked
 * condition's whole string to "0". The pattern functions build a four-character position pattern
 * or the trimmed whole string, and NumberFilterRemoves passes both patterns on.
 */
#include "pages/number_filter.h"

#include "core/config/numbers.h"
#include "core/config/strings.h"

namespace quillon {
namespace {

using Field = TNumberFilterProblem::Field;

// Each digit text is trimmed, and an empty one becomes "-". For example {"0", "", " ", "8"} gives
// "0--8", and four empty texts give "----".
std::string PositionPattern(const std::array<std::string, 4>& digits) {
  std::string pattern;
  for (const std::string& d : digits) {
    const std::string_view t = Trim(d);
    pattern += t.empty() ? std::string("-") : std::string(t);
  }
  return pattern;
}

struct ConditionTexts {
  const char* invalid;
  const char* missing;
  Field digit_field, all_field;
};

// In position mode only non-empty digits are checked, so four blank digits pass. In whole mode an
// empty string is reported as missing before a non-digit one is reported as invalid; both use
// index 0.
std::optional<TNumberFilterProblem> CheckCondition(bool by_position, const std::array<std::string, 4>& digits,
                                                   const std::string& all, const ConditionTexts& texts) {
  if (by_position) {
    for (int i = 0; i < 4; ++i) {
      const std::string_view t = Trim(digits[static_cast<size_t>(i)]);
      if (!t.empty() && !IsAllDigits(t)) return TNumberFilterProblem{texts.digit_field, i, texts.invalid};
    }
    return std::nullopt;
  }
  const std::string_view t = Trim(all);
  if (t.empty()) return TNumberFilterProblem{texts.all_field, 0, texts.missing};
  if (!IsAllDigits(t)) return TNumberFilterProblem{texts.all_field, 0, texts.invalid};
  return std::nullopt;
}

}  // namespace

std::optional<TNumberFilterProblem> ValidateNumberFilter(TNumberFilterForm& form) {
  if (form.IncludeOn) {
    if (auto p = CheckCondition(form.ByPosition, form.IncludeDigits, form.IncludeAll,
                                {"包含号码不合法!", "请输入包含号码!", Field::kIncludeDigit, Field::kIncludeAll}))
      return p;
  }
  if (form.ExcludeOn) {
    if (auto p = CheckCondition(form.ByPosition, form.ExcludeDigits, form.ExcludeAll,
                                {"排除号码不合法!", "请您输入排除号码!", Field::kExcludeDigit, Field::kExcludeAll}))
      return p;
  }
  // These run only when both ticked conditions passed. In position mode they leave the patterns
  // alone, because only the whole strings change.
  if (!form.IncludeOn) form.IncludeAll = "0";
  if (!form.ExcludeOn) form.ExcludeAll = "0";
  return std::nullopt;
}

std::string IncludePattern(const TNumberFilterForm& form) {
  return form.ByPosition ? PositionPattern(form.IncludeDigits) : std::string(Trim(form.IncludeAll));
}

std::string ExcludePattern(const TNumberFilterForm& form) {
  return form.ByPosition ? PositionPattern(form.ExcludeDigits) : std::string(Trim(form.ExcludeAll));
}

// IsNumberFilteredOut takes the exclude pattern before the include pattern.
bool NumberFilterRemoves(const TNumberFilterForm& form, std::string_view number) {
  return IsNumberFilteredOut(form.ByPosition, form.IncludeOn, form.ExcludeOn, number, ExcludePattern(form),
                             IncludePattern(form));
}

}  // namespace quillon
