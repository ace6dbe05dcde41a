// The number filter's conditions: building and checking them, then what
// they take out of a small list.
#include "pages/number_filter.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillon {
namespace {

using Field = TNumberFilterProblem::Field;

// Each case validates a copy of its form and then reads both patterns. The expected patterns
// therefore show what validation left behind: the raw text of a failing form, and "0" for an
// unticked whole-string condition.
TEST(NumberFilter, ValidationAndPatterns) {
  struct Case {
    const char* name;
    TNumberFilterForm form;
    std::optional<Field> field;  // none: accepted
    int index;
    std::string message;
    std::string include, exclude;  // the patterns after validation
  };
  // ByPosition keeps the form's default here. The dash patterns the position cases expect only
  // come out in position mode.
  auto position = [](bool inc, bool exc, std::array<std::string, 4> in, std::array<std::string, 4> ex) {
    TNumberFilterForm f;
    f.IncludeOn = inc;
    f.ExcludeOn = exc;
    f.IncludeDigits = in;
    f.ExcludeDigits = ex;
    return f;
  };
  auto whole = [](bool inc, bool exc, std::string in, std::string ex) {
    TNumberFilterForm f;
    f.ByPosition = false;
    f.IncludeOn = inc;
    f.ExcludeOn = exc;
    f.IncludeAll = in;
    f.ExcludeAll = ex;
    return f;
  };
  // In "an unticked condition is not checked", include holds "a" but is off, so it passes. Its
  // pattern is still "a---", because the "0" rewrite touches only the whole string. In "unticked
  // conditions give 0", "abc" and "" both become "0".
  const Case cases[] = {
      {"gaps become dashes", position(true, false, {"0", "", " ", "8"}, {"", "", "", ""}), {}, 0, "", "0--8", "----"},
      {"no digit at all", position(true, true, {"", "", "", ""}, {"", "", "", ""}), {}, 0, "", "----", "----"},
      {"a letter in an include digit", position(true, false, {"0", "a", "", ""}, {}), Field::kIncludeDigit, 1,
       "包含号码不合法!", "0a--", "----"},
      {"a letter in an exclude digit", position(false, true, {}, {"", "", "", "x"}), Field::kExcludeDigit, 3,
       "排除号码不合法!", "----", "---x"},
      {"an unticked condition is not checked", position(false, true, {"a", "", "", ""}, {"1", "", "", ""}), {}, 0,
       "", "a---", "1---"},
      {"include checked before exclude", position(true, true, {"a", "", "", ""}, {"b", "", "", ""}),
       Field::kIncludeDigit, 0, "包含号码不合法!", "a---", "b---"},
      {"whole strings trimmed", whole(true, true, " 123 ", "45"), {}, 0, "", "123", "45"},
      {"empty include string", whole(true, false, "  ", "0"), Field::kIncludeAll, 0, "请输入包含号码!", "", "0"},
      {"non-digit include string", whole(true, false, "12a", "0"), Field::kIncludeAll, 0, "包含号码不合法!", "12a",
       "0"},
      {"empty exclude string", whole(false, true, "0", ""), Field::kExcludeAll, 0, "请您输入排除号码!", "0", ""},
      {"non-digit exclude string", whole(false, true, "0", "1-2"), Field::kExcludeAll, 0, "排除号码不合法!", "0",
       "1-2"},
      {"unticked conditions give 0", whole(false, false, "abc", ""), {}, 0, "", "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TNumberFilterForm form = c.form;
    const auto problem = ValidateNumberFilter(form);
    // An ASSERT failure returns from the whole test body, so the cases after a mismatch here are
    // not run.
    ASSERT_EQ(problem.has_value(), c.field.has_value());
    if (problem) {
      EXPECT_EQ(problem->field, *c.field);
      EXPECT_EQ(problem->index, c.index);
      EXPECT_EQ(problem->message, c.message);
    }
    EXPECT_EQ(IncludePattern(form), c.include);
    EXPECT_EQ(ExcludePattern(form), c.exclude);
  }
}

// Each case runs the five numbers through NumberFilterRemoves after validating its form, and
// compares what is kept.
TEST(NumberFilter, WhatTheAcceptedConditionsRemove) {
  // Last four digits 0008, 1238, 0004, 5670; the fifth is not a number.
  const std::vector<std::string> numbers = {"13900000008", "13900001238", "13900000004", "13912345670", "1390000"};
  struct Case {
    const char* name;
    TNumberFilterForm form;
    std::vector<std::string> kept;
  };
  auto make = [](bool by_position, bool inc, bool exc) {
    TNumberFilterForm f;
    f.ByPosition = by_position;
    f.IncludeOn = inc;
    f.ExcludeOn = exc;
    return f;
  };
  // The digit arrays and kept lists are filled after the array is built; the assignments follow.
  Case cases[] = {
      {"nothing ticked keeps every valid number", make(true, false, false), {}},
      {"include 0--8", make(true, true, false), {"13900000008"}},
      {"include ----", make(true, true, false), {}},
      {"exclude 0--4", make(true, false, true), {}},
      {"include 123 anywhere, exclude 1238", make(false, true, true), {"13912345670"}},
  };
  // With nothing ticked, only the seven-digit "1390000" is removed, since it is not a valid
  // number.
  cases[0].kept = {"13900000008", "13900001238", "13900000004", "13912345670"};
  cases[1].form.IncludeDigits = {"0", "", "", "8"};
  cases[2].form.IncludeDigits = {"", "", "", ""};
  // Include "----" fixes no digit, so it keeps what the unticked case keeps.
  cases[2].kept = cases[0].kept;
  cases[3].form.ExcludeDigits = {"0", "", "", "4"};
  // Exclude 0--4 removes only 13900000004, whose last four digits are 0004.
  cases[3].kept = {"13900000008", "13900001238", "13912345670"};
  // In whole mode, include 123 keeps 13900001238 and 13912345670, and exclude 1238 then takes out
  // the first of them.
  cases[4].form.IncludeAll = "123";
  cases[4].form.ExcludeAll = "1238";
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Validation may rewrite the form, and the loop's reference keeps that rewrite for
    // NumberFilterRemoves.
    ASSERT_FALSE(ValidateNumberFilter(c.form));
    std::vector<std::string> kept;
    for (const auto& n : numbers)
      if (!NumberFilterRemoves(c.form, n)) kept.push_back(n);
    EXPECT_EQ(kept, c.kept);
  }
}

}  // namespace
}  // namespace quillon
