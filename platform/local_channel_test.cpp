// The local message channel: frames between two processes of one user,
// answers, refusals of other users, socket names; and the debug text that
// travels over it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/debug_msg.h"
#include "platform/local_channel.h"
#include "platform/temp_dir.h"
#include "scoped_env.h"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using testing::ScopedEnv;

std::string Binary() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s + std::string("\0\0\xff", 3);
}

// What the child sends, in order; the parent answers each with its index
// plus LParam, so the child knows that the right frame arrived whole.
std::vector<TChannelFrame> Frames() {
  return {
      {1424, 0, 1, ""},
      {74, 4951, -7, Binary()},
      {1324, -1, INT64_MAX, std::string(5u << 20, 'x') + "end"},
  };
}

int ExitCode(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(LocalChannel, FramesRoundTripWithAnotherProcessAndAreAnswered) {
  TempDir dir;
  const fs::path socket = ChannelSocketPathIn(dir.path(), "user@example.com");
  auto listener = TChannelListener::Listen(socket);
  ASSERT_TRUE(listener);
  struct stat st {};
  ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const auto frames = Frames();
  pid_t child = ::fork();
  if (child == 0) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
      auto answer = SendChannelMessage(socket, frames[i], 10s);
      if (!answer || *answer != static_cast<std::int32_t>(i + frames[i].LParam)) _exit(10 + static_cast<int>(i));
    }
    _exit(PostChannelMessage(socket, {16, 0, 1, {}}, 10s) ? 0 : 9);
  }
  for (std::size_t i = 0; i < frames.size(); ++i) {
    auto peer = listener->Accept(10s);
    ASSERT_TRUE(peer) << i;
    TChannelFrame got;
    ASSERT_TRUE(peer->Read(got, 10s)) << i;
    EXPECT_EQ(got, frames[i]) << i;
    EXPECT_TRUE(peer->Answer(static_cast<std::int32_t>(i + got.LParam)));
  }
  auto posted = listener->Accept(10s);
  ASSERT_TRUE(posted);
  TChannelFrame close;
  ASSERT_TRUE(posted->Read(close, 10s));
  EXPECT_EQ(close, (TChannelFrame{16, 0, 1, {}}));
  EXPECT_EQ(ExitCode(child), 0);
}

TEST(LocalChannel, DecodingWaitsForWholeFramesAndRefusesOversizedOnes) {
  const std::string two = EncodeChannelFrame({5, 6, 7, "abc"}) + EncodeChannelFrame({8, 0, 0, ""});
  struct Case {
    std::string bytes;
    FrameDecode want;
    std::size_t consumed;
  } cases[] = {
      {"", FrameDecode::kNeedMore, 0},
      {two.substr(0, kChannelFrameHeaderSize - 1), FrameDecode::kNeedMore, 0},
      {two.substr(0, kChannelFrameHeaderSize + 2), FrameDecode::kNeedMore, 0},
      {two, FrameDecode::kFrame, kChannelFrameHeaderSize + 3},
      // A header that announces 64 MiB + 1: refused before anything is read.
      {std::string(20, '\0') + std::string("\x01\x00\x00\x04", 4), FrameDecode::kBad, 0},
  };
  for (const Case& c : cases) {
    TChannelFrame frame;
    std::size_t consumed = 0;
    EXPECT_EQ(DecodeChannelFrame(c.bytes, frame, consumed), c.want) << c.bytes.size();
    EXPECT_EQ(consumed, c.consumed);
  }
  TChannelFrame frame;
  std::size_t consumed = 0;
  ASSERT_EQ(DecodeChannelFrame(std::string_view(two).substr(kChannelFrameHeaderSize + 3), frame, consumed),
            FrameDecode::kFrame);
  EXPECT_EQ(frame, (TChannelFrame{8, 0, 0, ""}));
}

TEST(LocalChannel, ALiveListenerKeepsItsNameAndAStaleSocketIsReplaced) {
  TempDir dir;
  const fs::path socket = ChannelSocketPathIn(dir.path(), "t");
  {
    auto first = TChannelListener::Listen(socket);
    ASSERT_TRUE(first);
    EXPECT_FALSE(TChannelListener::Listen(socket));
  }
  EXPECT_FALSE(fs::exists(socket));
  // A listener that died leaves its socket file behind.
  pid_t child = ::fork();
  if (child == 0) {
    auto l = TChannelListener::Listen(socket);
    std::_Exit(l ? 0 : 1);  // no destructor: the file stays
  }
  ASSERT_EQ(ExitCode(child), 0);
  ASSERT_TRUE(fs::exists(socket));
  EXPECT_FALSE(SendChannelMessage(socket, {1, 0, 0, {}}, 200ms));
  EXPECT_TRUE(TChannelListener::Listen(socket));
}

TEST(LocalChannel, LongNamesStillGiveDistinctUsableSockets) {
  TempDir dir;
  const std::string a = std::string(300, 'j') + "@a.example";
  const std::string b = std::string(300, 'j') + "@b.example";
  const fs::path pa = ChannelSocketPathIn(dir.path(), a);
  const fs::path pb = ChannelSocketPathIn(dir.path(), b);
  EXPECT_NE(pa, pb);
  EXPECT_LT(pa.native().size(), sizeof(sockaddr_un{}.sun_path));
  auto la = TChannelListener::Listen(pa);
  auto lb = TChannelListener::Listen(pb);
  EXPECT_TRUE(la && lb);
  // Bytes outside the plain set are escaped, never cut in half.
  EXPECT_EQ(ChannelSocketPathIn(dir.path(), "a/../b c").filename(), "win-a%2F..%2Fb%20c.sock");
  const fs::path wide = ChannelSocketPathIn(dir.path(), std::string(100, 'x') + std::string(60, '/'));
  const std::string name = wide.filename().string();
  const auto pct = name.rfind('%');
  EXPECT_TRUE(pct == std::string::npos || (name[pct + 1] == '2' && name[pct + 2] == 'F')) << name;
}

TEST(LocalChannel, APeerOfAnotherUserIsRefusedUnheard) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a sender as another user";
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  TempDir dir;
  // A folder and socket that the other user may reach, so that only the
  // peer check stands in its way.
  ::chmod(dir.path().c_str(), 0755);
  const fs::path socket = ChannelSocketPathIn(dir.path(), "victim");
  auto listener = TChannelListener::Listen(socket);
  ASSERT_TRUE(listener);
  ::chmod(socket.c_str(), 0666);
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) _exit(2);
    // Reaching the socket and writing the frame must work: only the peer
    // check may stop it.
    _exit(PostChannelMessage(socket, {1424, 0, 1, "x"}, 3s) ? 0 : 3);
  }
  // The frame waits in the socket's queue until the listener looks.
  ASSERT_EQ(ExitCode(child), 0) << "the other user could not even write to the socket";
  EXPECT_FALSE(listener->Accept(500ms)) << "another user's frame was accepted";
}

// --- Debug text ---

class DebugText : public ::testing::Test {
 protected:
  TempDir runtime_;
  ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
};

// The raw bytes one sender wrote, answered with `answer`.
std::string ReceiveRaw(TChannelListener& listener, std::int32_t answer) {
  auto peer = listener.Accept(5s);
  if (!peer) return "(no sender)";
  TChannelFrame frame;
  if (!peer->Read(frame, 5s)) return "(no frame)";
  peer->Answer(answer);
  return EncodeChannelFrame(frame);
}

TEST_F(DebugText, TheFrameCarriesTheTextWithItsNulToTheNamedViewer) {
  struct Case {
    std::string title;
    std::string listen_as;
    std::string text;
    std::string bytes;
  } cases[] = {
      {"corvel_update_test", "corvel_update_test", "Hi",
       std::string("\x4a\0\0\0"
                   "\x57\x13\0\0\0\0\0\0"
                   "\x03\0\0\0\0\0\0\0"
                   "\x03\0\0\0"
                   "Hi\0",
                   27)},
      {"", "R接收窗口", "",
       std::string("\x4a\0\0\0"
                   "\x57\x13\0\0\0\0\0\0"
                   "\x01\0\0\0\0\0\0\0"
                   "\x01\0\0\0"
                   "\0",
                   25)},
  };
  for (const Case& c : cases) {
    auto listener = TChannelListener::Listen(ChannelSocketPath(c.listen_as));
    ASSERT_TRUE(listener);
    std::string got;
    std::thread viewer([&] { got = ReceiveRaw(*listener, 5); });
    EXPECT_EQ(SendDebugMsg(c.text, c.title, 5s), 5) << c.listen_as;
    viewer.join();
    EXPECT_EQ(got, c.bytes) << c.listen_as;
  }
}

TEST_F(DebugText, NoViewerOrASilentOneCostsAtMostTheWait) {
  auto start = Clock::now();
  EXPECT_EQ(SendDebugMsg("nobody listens", kUpdateDebugViewer), -1);
  EXPECT_LT(Clock::now() - start, 100ms);

  // A viewer that takes the frame and never answers.
  auto listener = TChannelListener::Listen(ChannelSocketPath(kUpdateDebugViewer));
  ASSERT_TRUE(listener);
  start = Clock::now();
  EXPECT_EQ(SendDebugMsg("hung", kUpdateDebugViewer), -1);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, kDebugTextWait - std::chrono::milliseconds(20));  // the wait counts from before the connect
  EXPECT_LT(took, kDebugTextWait + 500ms);
}

}  // namespace
}  // namespace quillon::platform
