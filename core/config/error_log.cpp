#include "core/config/error_log.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "core/config/paths.h"

namespace quillon {
namespace {

std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}

std::string NowText() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms));
  return buf;
}

}  // namespace

void WriteErrorLog(std::string_view text, bool with_time) {
  std::string line;
  if (with_time) line = "[" + NowText() + "] - ";
  line.append(text);
  line += "\r\n";
  std::lock_guard guard(LogLock());
  if (FILE* f = std::fopen((ProgramDir() + "Error.Log").c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

bool TraceEnabled() {
  struct stat st;
  return ::stat((ProgramDir() + "yb.db").c_str(), &st) == 0;
}

void WriteTrace(std::string_view heading, std::string_view text) {
  std::string entry = "【";
  entry.append(heading);
  entry += "】\r\n";
  entry.append(text);
  WriteErrorLog(entry);
}

}  // namespace quillon
