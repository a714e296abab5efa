/*
 * Opens the named shared library at most once, across all threads, and looks up functions only in
 * a library that opened.
 */
#include "formats/lazy_library.h"

#include <dlfcn.h>

namespace formats {

bool LazyLibrary::open() {
  // RTLD_NOW resolves every symbol at open, so missing dependencies fail here rather than at a
  // later call.
  std::call_once(once_, [this] { handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL); });
  return handle_ != nullptr;
}

void* LazyLibrary::symbol(const char* name) const {
  return handle_ == nullptr ? nullptr : dlsym(handle_, name);
}

}  // namespace formats
