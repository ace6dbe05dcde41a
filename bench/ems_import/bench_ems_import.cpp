// What an ".ems" file within the 64 MB file bound costs to import, as the
// compose page imports it (10 frames, 300 characters a text): hostile files
// made here (markup and attributes the parse would hold, GBK that grows as
// it is read, huge parts), each imported in a process of its own whose
// peak memory is its figure. Goal: each is imported or refused at no more
// than 300 MB.
//
//   bench_ems_import      (exit status 1 when a goal is missed)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "core/mms/frame_list.h"
#include "core/services/base64.h"
#include "platform/temp_dir.h"
#include "support/bench_support.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon;

constexpr double kMaxPeakMB = 300;
constexpr const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ems version=\"1.0\"><subject>s</subject>";

// The most memory this process has held since it started, in MB. Not
// getrusage: a child started by vfork and exec counts the memory its
// parent held at the start as its own.
double PeakSinceStartMB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 1e9;
}

// The child's side: imports `file` with a program folder of `program`, and
// writes to `out` its peak memory, its seconds and the outcome.
int Child(const std::string& file, const std::string& program, const std::string& out) {
  const auto start = std::chrono::steady_clock::now();
  TFrameNames names;
  TFrameFactory factory(names);
  TFrameList list(factory, program);
  std::string subject;
  const TMMSResult result = list.ImportEmsXML(file, subject, {.Frames = 10, .TextCharacters = 300});
  const double seconds = bench::SecondsSince(start);
  std::ofstream(out) << PeakSinceStartMB() << " " << seconds << " "
                     << (result.Ok ? "imported, " + std::to_string(list.Count()) + " frames" : "refused: " + result.Error);
  return 0;
}

// A file of `head`, then `unit` (if any) until the file is about `size`
// bytes, then `tail`.
void WriteFile(const fs::path& path, std::string_view head, std::string_view unit, std::size_t size,
               std::string_view tail) {
  std::ofstream out(path, std::ios::binary);
  out << head;
  if (!unit.empty()) {
    std::string block;
    while (block.size() < (1u << 20)) block += unit;
    std::size_t written = head.size() + tail.size();
    for (; written + block.size() <= size; written += block.size()) out << block;
    for (; written + unit.size() <= size; written += unit.size()) out << unit;
  }
  out << tail;
}

std::string Frame(const std::string& element, const std::string& name, std::string_view bytes) {
  return "<frame><" + element + " name=\"" + name + "\">" + Base64Encode(bytes, 76) + "</" + element + "></frame>";
}

std::string Picture(int width, int height, TGraphicClass cls) {
  TGraphic g;
  g.Class = TGraphicClass::Bitmap;
  g.Width = width;
  g.Height = height;
  g.Pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFF336699u);
  return SaveGraphic(g, cls);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--import") return Child(argv[2], argv[3], argv[4]);
  const platform::TempDir dir("bench_ems_import");
  const std::string program = (dir / "program").string() + "/";
  fs::create_directories(program);
  constexpr std::size_t kMB = 1u << 20;
  const std::string gif_frame = Frame("img", "1.gif", Picture(24, 24, TGraphicClass::Gif));

  struct Shape {
    const char* name;
    std::function<void(const fs::path&)> write;
  };
  const Shape shapes[] = {
      {"one frame, then 63 MB of <b/>a",
       [&](const fs::path& p) { WriteFile(p, kHead + gif_frame, "<b/>a", 63 * kMB, "</ems>"); }},
      {"13 000 000 empty attributes",
       [&](const fs::path& p) { WriteFile(p, "<ems", " a=\"\"", 13'000'000 * 5, "><frame/></ems>"); }},
      {"63 MB of GBK euro signs in the subject (three bytes each in UTF-8)",
       [&](const fs::path& p) { WriteFile(p, "<ems><subject>", "\x80", 63 * kMB, "</subject><frame/></ems>"); }},
      {"a GBK subject of 63 MB of Chinese characters",
       [&](const fs::path& p) { WriteFile(p, "<ems><subject>", "\xB4\xBA", 63 * kMB, "</subject><frame/></ems>"); }},
      {"a 46 MB JPEG picture (its data after the end marker)",
       [&](const fs::path& p) {
         std::string jpeg = Picture(64, 48, TGraphicClass::Jpeg);
         jpeg.resize(46 * kMB, 'x');
         WriteFile(p, kHead + Frame("img", "1.jpg", jpeg), "", 0, "</ems>");
       }},
      {"a 33 MB ring tone and a 12 MB text",
       [&](const fs::path& p) {
         const std::string text = Frame("text", "1.txt", std::string(12 * kMB, 'a'));
         WriteFile(p, kHead + Frame("audio", "1.mid", std::string(33 * kMB, 'm')) + text, "", 0, "</ems>");
       }},
      {"ten frames of 1600 x 1200 GIF pictures",
       [&](const fs::path& p) {
         const std::string frame = Frame("img", "1.gif", Picture(1600, 1200, TGraphicClass::Gif));
         std::string text = kHead;
         for (int i = 0; i < 10; ++i) text += frame;
         WriteFile(p, text, "", 0, "</ems>");
       }},
  };

  bench::Verdicts verdicts;
  int n = 0;
  for (const Shape& shape : shapes) {
    const fs::path file = dir / ("shape" + std::to_string(++n) + ".ems");
    const fs::path out = dir / "out.txt";
    shape.write(file);
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    const bool ran = bench::RunSelf({"--import", file.string(), program, out.string()});
    double peak = 1e9, seconds = 0;
    std::string outcome;
    if (std::ifstream in(out); ran && in >> peak >> seconds) std::getline(in >> std::ws, outcome);
    fs::remove(file, ec);
    verdicts.AtMost(std::string(shape.name) + " (" + std::to_string(size / kMB) + " MB, " +
                        std::to_string(seconds).substr(0, 4) + " s, " + (ran ? outcome : "the child failed") +
                        "), peak memory",
                    peak, kMaxPeakMB, "MB");
  }
  return verdicts.ExitStatus();
}
