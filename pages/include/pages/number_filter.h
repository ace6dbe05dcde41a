// The conditions of the number filter: which numbers of a generated list to
// keep, by the digits at fixed places of the last four digits or by a digit
// string anywhere in the number, each as an include and an exclude
// condition. Plain functions, so that the dialog and its callers share them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

struct TNumberFilterForm {
  bool ByPosition = true;
  bool IncludeOn = false;
  bool ExcludeOn = false;
  // Thousands, hundreds, tens and units digit; empty: any digit.
  std::array<std::string, 4> IncludeDigits{"0", "0", "8", "8"};
  std::array<std::string, 4> ExcludeDigits{"0", "0", "4", "4"};
  std::string IncludeAll = "0";
  std::string ExcludeAll = "0";
};

// The place a refused condition was entered in, for the dialog to focus.
struct TNumberFilterProblem {
  enum class Field { kIncludeDigit, kIncludeAll, kExcludeDigit, kExcludeAll };
  Field field;
  int index = 0;  // which of the four digits
  std::string message;
};

// The first refused condition, in the order the dialog checks them; none
// when the form is accepted, in which case a whole-string condition that
// is off becomes "0" (as the dialog then shows it).
std::optional<TNumberFilterProblem> ValidateNumberFilter(TNumberFilterForm& form);

// By position the four trimmed digits, "-" for each empty one ("0--8");
// otherwise the trimmed whole string.
std::string IncludePattern(const TNumberFilterForm& form);
std::string ExcludePattern(const TNumberFilterForm& form);

// True when the accepted conditions take the number out of the list (an
// invalid number always leaves).
bool NumberFilterRemoves(const TNumberFilterForm& form, std::string_view number);

}  // namespace quillon
