// Holds the resource library beside the program loaded for the program's
// lifetime. Nothing reads from it; it is loaded when present and released
// at the end.
#pragma once

#include <string>

namespace quillon {

class TResDLL {
 public:
  // Takes the handle of an already loaded library of that name, else loads
  // the file when it exists; a failure leaves no handle.
  explicit TResDLL(std::string file_name);
  ~TResDLL();
  TResDLL(const TResDLL&) = delete;
  TResDLL& operator=(const TResDLL&) = delete;

  const std::string& FileName() const { return file_name_; }
  bool Loaded() const { return handle_ != nullptr; }

 private:
  std::string file_name_;
  void* handle_ = nullptr;
};

inline constexpr const char* kResDllFileName = "libRESDLL.so";

}  // namespace quillon
