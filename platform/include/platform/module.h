// Libraries of our own that the programs open when a feature is first used
// rather than at their start: what such a library pulls in (a browser
// engine, a synthesiser, picture codecs) then costs nothing to a run that
// never uses the feature.
#pragma once

#include <stdexcept>
#include <string>

namespace quillon::platform {

// Why a module or one of its entries could not be had; the text names the
// file and the loader's reason.
class TModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An opened shared library (dlopen), closed when the object goes.
class TModule {
 public:
  // Opens `path` with every symbol bound now and nothing made global, so
  // that a damaged module fails here and not at a later call. Throws
  // TModuleError.
  explicit TModule(const std::string& path);
  ~TModule();
  TModule(TModule&& other) noexcept;
  TModule& operator=(TModule&& other) noexcept;
  TModule(const TModule&) = delete;
  TModule& operator=(const TModule&) = delete;

  const std::string& Path() const { return path_; }
  // The address of `name`; throws TModuleError when the module lacks it.
  void* Symbol(const char* name) const;
  template <class Function>
  Function* Entry(const char* name) const {
    return reinterpret_cast<Function*>(Symbol(name));
  }

 private:
  std::string path_;
  void* handle_ = nullptr;
};

// The folder of the running executable (with a trailing "/"): where every
// program and library of ours is installed side by side.
std::string ExecutableFolder();

// The module `file_name` beside the running executable, opened at the first
// call and kept open for the rest of the process: objects it made may live
// until the very end. Thread-safe. A module that failed to open is tried
// again at the next call; each failure throws TModuleError.
const TModule& ProgramModule(const std::string& file_name);

}  // namespace quillon::platform
