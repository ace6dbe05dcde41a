// The batched content and blacklist checks over a fake provider check that
// records every slice it is given.
#include "core/send/batched_checks.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>

#include "core/config/strings.h"

namespace quillon {
namespace {

// Texts are distinct (stem0, stem1, ...), so every line of a slice can be told apart.
std::vector<std::string> Texts(std::size_t n, const std::string& stem = "text") {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

// Eleven-digit numbers counting up from 13800000000, so index 9 is 13800000009 and their order
// within a slice is visible.
std::vector<std::string> Numbers(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(std::to_string(13800000000LL + static_cast<long long>(i)));
  return out;
}

// A provider check: what each slice is answered with (by slice index),
// clean otherwise; every slice it saw.
struct FakeCheck {
  // code and found are what the check reports for that slice index; throws makes it throw instead,
  // as a dropped connection would.
  struct Answer {
    int code = 0;
    std::string found;
    bool throws = false;
  };
  std::map<std::size_t, Answer> answers;
  std::vector<std::string> slices;

  // The slice index is the count of slices seen so far, so answers are keyed by call order. An
  // unanswered slice returns true with code 100. The lambda holds this, so the fake must outlive
  // the returned check.
  TSliceCheck Fn() {
    return [this](std::string_view slice, std::string& found, int& code) {
      const std::size_t index = slices.size();
      slices.emplace_back(slice);
      found.clear();
      code = 100;
      auto it = answers.find(index);
      if (it == answers.end()) return true;
      if (it->second.throws) throw std::runtime_error("connection reset");
      code = it->second.code;
      found = it->second.found;
      return false;
    };
  }
};

// Counts items as separators plus one, so "a,b,c" is 3 and an empty slice is 0.
std::size_t Items(const std::string& slice, char separator_first) {
  if (slice.empty()) return 0;
  std::size_t n = 1;
  for (char c : slice) n += c == separator_first;
  return n;
}

// Contact settings whose website and phone appear in the expected failure messages below.
TServerSettings Contact() {
  TServerSettings s;
  s.ServiceWebsite = "www.shop.example";
  s.ServicePhone = "010-12345678";
  return s;
}

// The expected failure text is the base text of batched_checks.cpp followed by the contact lines
// built from Contact().
const char kContentFailure[] =
    "短信内容检测异常,请您稍候重试！\r\n如果仍然检测失败，请与您的管理员联系或与我们联系:\r\n网址: "
    "www.shop.example\r\n电话: 010-12345678.";
const char kBlacklistFailure[] =
    "网络超时,黑名单检测失败,请您稍候重试！\r\n如果仍然检测失败，请与您的管理员联系或与我们联系:\r\n网址: "
    "www.shop.example\r\n电话: 010-12345678.";

TEST(ContentCheckBatched, SlicesFindingsAndFailures) {
  using Answer = FakeCheck::Answer;
  struct Case {
    const char* name;
    std::size_t texts;
    std::map<std::size_t, Answer> answers;
    bool ok;
    std::vector<std::size_t> slice_lines;
    std::string words;
    int state;  // 7: left as it was
    std::string message;
  };
  // With 150-line slices, 451 texts make 4 slices. A failed second slice stops the run after 2, so
  // slice_lines also shows where each run ended. The second answer's leading space is trimmed, and
  // the merged words come out in byte order.
  const Case cases[] = {
      {"empty list", 0, {}, false, {}, "", -1, "请确认您的发送列表！"},
      {"one text", 1, {}, true, {1}, "", 7, "内容检测未发现问题!"},
      {"exactly one slice", 150, {}, true, {150}, "", 7, "内容检测未发现问题!"},
      {"one over a slice", 151, {}, true, {150, 1}, "", 7, "内容检测未发现问题!"},
      {"two full slices", 300, {}, true, {150, 150}, "", 7, "内容检测未发现问题!"},
      {"a word in two slices is reported once, words sorted",
       451,
       {{0, {301, "赌博,发票"}}, {2, {301, "发票, 代开"}}},
       false,
       {150, 150, 150, 1},
       "代开,发票,赌博",
       0,
       "您发送的列表内容中含有非法词语\"代开,发票,赌博\"!"},
      {"another refusal in the second slice ends the run", 451, {{1, {201, ""}}}, false, {150, 150}, "", -1,
       kContentFailure},
      {"an exception in the second slice ends the run", 451, {{1, {0, "", true}}}, false, {150, 150}, "", -1,
       kContentFailure},
      {"words found before a failure are not reported", 451, {{0, {301, "赌博"}}, {1, {0, "", true}}}, false,
       {150, 150}, "", -1, kContentFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCheck fake;
    fake.answers = c.answers;
    // Stale starting values show that words is always reset and that a clean run leaves state at
    // 7.
    std::string words = "stale", message;
    int state = 7;
    EXPECT_EQ(CheckContentBatched(fake.Fn(), Contact(), Texts(c.texts), words, message, state), c.ok);
    std::vector<std::size_t> lines;
    // Lines are separated by an empty line: one CR LF CR LF per gap.
    for (const auto& s : fake.slices) {
      std::size_t gaps = 0;
      // Counts non-overlapping CR LF CR LF gaps; resuming the search at p + 4 keeps one gap from
      // being counted twice. Lines from Texts() hold no CR LF of their own, so gaps + 1 is the
      // slice's line count.
      for (std::size_t p = s.find("\r\n\r\n"); p != std::string::npos; p = s.find("\r\n\r\n", p + 4)) ++gaps;
      lines.push_back(s.empty() ? 0 : gaps + 1);
    }
    EXPECT_EQ(lines, c.slice_lines);
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(message, c.message);
  }
}

TEST(ContentCheckBatched, SliceTextSeparatesLinesByEmptyLinesAndIsTrimmed) {
  const std::vector<std::string> lines = {"  周末八折", "a\r\nb", "", "last  "};
  // The leading blanks of the first line and the trailing blanks of the last are trimmed, the
  // inner CR LF is kept, and the empty third line leaves two gaps back to back.
  EXPECT_EQ(ContentSliceText(lines, 0, 150), "周末八折\r\n\r\na\r\nb\r\n\r\n\r\n\r\nlast");
  EXPECT_EQ(ContentSliceText(lines, 1, 1), "a\r\nb");
  EXPECT_EQ(ContentSliceText(lines, 3, 150), "last");

  FakeCheck fake;
  std::string words, message;
  int state = 0;
  // Only the ends of the joined slice are trimmed, so " x" and "y " become x, one gap, y.
  EXPECT_TRUE(CheckContentBatched(fake.Fn(), Contact(), {" x", "y "}, words, message, state));
  EXPECT_EQ(fake.slices, std::vector<std::string>{"x\r\n\r\ny"});
}

TEST(BlacklistCheckBatched, SlicesFindingsAndFailures) {
  using Answer = FakeCheck::Answer;
  struct Case {
    const char* name;
    std::size_t numbers;
    std::map<std::size_t, Answer> answers;
    bool ok;
    std::vector<std::size_t> slice_sizes;
    std::string black;
    std::string message;
  };
  // 10001 numbers at 5000 per slice give 5000, 5000 and 1. Findings from slices 0 and 2 merge so
  // each number appears once, sorted. Code 301 is a finding only for content, so here it fails the
  // slice.
  const Case cases[] = {
      {"empty list", 0, {}, false, {}, "", "请确认您的发送列表！"},
      {"one number", 1, {}, true, {1}, "", "黑名单检查未发现问题！"},
      {"three slices", 10001, {}, true, {5000, 5000, 1}, "", "黑名单检查未发现问题！"},
      {"findings merged, sorted, each once",
       10001,
       {{0, {302, "13800000009,13800000002"}}, {2, {302, "13800000002"}}},
       false,
       {5000, 5000, 1},
       "13800000002,13800000009",
       "您的发送列表中有黑名单号码！"},
      {"another refusal in the second slice ends the run", 10001, {{1, {301, "x"}}}, false, {5000, 5000}, "",
       kBlacklistFailure},
      {"an exception in the second slice ends the run", 15000, {{0, {302, "13800000001"}}, {1, {0, "", true}}},
       false, {5000, 5000}, "", kBlacklistFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCheck fake;
    fake.answers = c.answers;
    // black starts stale to show it is cleared even on failure, including when slice 0 had already
    // found a number.
    std::string black = "stale", message;
    EXPECT_EQ(CheckBlacklistBatched(fake.Fn(), Contact(), Numbers(c.numbers), message, black), c.ok);
    std::vector<std::size_t> sizes;
    for (const auto& s : fake.slices) sizes.push_back(Items(s, ','));
    EXPECT_EQ(sizes, c.slice_sizes);
    EXPECT_EQ(black, c.black);
    EXPECT_EQ(message, c.message);
    // Each slice is the numbers in order, comma-joined, with no trailing comma.
    if (c.numbers > 1) {
      // An eleven-digit number plus a comma, taken twice, is 24 characters: the first two numbers,
      // in order.
      EXPECT_EQ(fake.slices[0].substr(0, 24), "13800000000,13800000001,");
      EXPECT_NE(fake.slices.back().back(), ',');
    }
  }
}

// Work that takes no stop token cannot be run at all: a provider call in it
// would hold the window's close for as long as the provider keeps its reply.
template <typename Work>
concept RunnableOffThread = requires(TOffThreadCheck& runner, Work work) {
  runner.Run<bool>(std::string(), work, std::function<void(bool)>());
};
// A work callable that takes a stop token satisfies Run's requirement; one that takes none does
// not.
static_assert(RunnableOffThread<bool (*)(std::stop_token)>);
static_assert(!RunnableOffThread<bool (*)()>);

TEST(OffThreadCheck, ShowsTheStatusRunsOffThreadAndAnswersOnTheWindowThread) {
  QueueDispatcher dispatcher;
  std::vector<std::string> statuses;
  std::optional<bool> answer;
  std::thread::id worked_on;
  {
    TOffThreadCheck runner(dispatcher, [&](const std::string& s) { statuses.push_back(s); });
    // Run returns true when it starts the work, and the status text is shown before the work runs.
    ASSERT_TRUE(runner.Run<bool>(
        "正在检测，请稍候...",
        [&](std::stop_token) {
          worked_on = std::this_thread::get_id();
          return false;
        },
        [&](bool ok) { answer = ok; }));
    EXPECT_TRUE(runner.Busy());
    // While a run is pending, Run refuses a second request and returns false.
    EXPECT_FALSE(runner.Run<bool>("again", [](std::stop_token) { return true; }, [](bool) {}));
    // The answer arrives only when the dispatcher runs queued callbacks on the test thread;
    // RunUntil reports whether it came.
    ASSERT_TRUE(dispatcher.RunUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(runner.Busy());
  }
  EXPECT_EQ(answer, false);
  EXPECT_NE(worked_on, std::this_thread::get_id());
  // The status is set when the work starts and cleared to an empty string once the answer is
  // handled.
  EXPECT_EQ(statuses, (std::vector<std::string>{"正在检测，请稍候...", ""}));
}

TEST(OffThreadCheck, AnAnswerAfterTheRunnerIsGoneIsDropped) {
  QueueDispatcher dispatcher;
  bool answered = false;
  {
    // A null status callback is accepted.
    TOffThreadCheck runner(dispatcher, nullptr);
    runner.Run<int>("", [](std::stop_token) { return 1; }, [&](int) { answered = true; });
  }
  // The runner is gone before the queue is run, so whatever the worker queued must find no runner
  // and deliver nothing.
  dispatcher.RunPending();
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace quillon
