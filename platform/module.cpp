/*
 * Loads shared libraries with dlopen and owns each handle in a move-only TModule, which closes it
 * on destruction and looks up entry points by name, throwing TModuleError when loading or lookup
 * fails. ProgramModule opens a library from the executable's folder once per file name and keeps
 * it open until the process ends.
 */
#include "platform/module.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

namespace quillon::platform {

TModule::TModule(const std::string& path) : path_(path) {
  // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at the
  // first call.
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = ::dlerror();
    throw TModuleError("无法加载 " + path + ": " + (why ? why : "未知错误"));
  }
}

TModule::~TModule() {
  if (handle_) ::dlclose(handle_);
}

TModule::TModule(TModule&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, nullptr)) {}

TModule& TModule::operator=(TModule&& other) noexcept {
  if (this != &other) {
    // Closes the handle it held first; the moved-from object is left with none, so its destructor
    // does nothing.
    if (handle_) ::dlclose(handle_);
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void* TModule::Symbol(const char* name) const {
  ::dlerror();
  void* address = handle_ ? ::dlsym(handle_, name) : nullptr;
  // A null address counts as missing, so even a symbol whose value is null throws.
  if (!address) throw TModuleError(path_ + " 中没有入口 " + name);
  return address;
}

std::string ExecutableFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "./";
  return exe.parent_path().string() + "/";
}

const TModule& ProgramModule(const std::string& file_name) {
  static std::mutex mutex;
  // Never freed: code of a module may run until the process ends (objects
  // it made, handlers it installed), so no module is closed at exit.
  static auto& opened = *new std::map<std::string, std::unique_ptr<TModule>>;
  std::lock_guard lock(mutex);
  // operator[] inserts an empty pointer for a new name; if loading throws, that entry stays empty
  // and the next call retries.
  auto& module = opened[file_name];
  if (!module) module = std::make_unique<TModule>(ExecutableFolder() + file_name);
  // The reference stays valid because entries are never erased and map nodes do not move.
  return *module;
}

}  // namespace quillon::platform
