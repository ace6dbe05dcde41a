/*
 * Holds a dlopen handle to the named library for the object's lifetime and closes it in the
 * destructor; handle_ stays null if nothing could be opened.
 */
#include "core/config/res_dll.h"

#include <dlfcn.h>
#include <unistd.h>

namespace quillon {

TResDLL::TResDLL(std::string file_name) : file_name_(std::move(file_name)) {
  // RTLD_NOLOAD first reuses a copy that is already loaded. A fresh load is tried only when the
  // name exists as a file.
  handle_ = ::dlopen(file_name_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!handle_ && ::access(file_name_.c_str(), F_OK) == 0) {
    handle_ = ::dlopen(file_name_.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
}

TResDLL::~TResDLL() {
  if (handle_) ::dlclose(handle_);
}

}  // namespace quillon
