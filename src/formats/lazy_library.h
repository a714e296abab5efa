// Libraries opened the first time a picture needs them rather than when the program starts:
// linked in, each would cost every launch milliseconds of relocations and initialisers for a
// format it may never be shown.
//
// A reader lists the functions it calls, then makes a table of them and same-named forwarders
// in its own unnamed namespace, so its calls read as the library's own:
//
//   #define FUNCTIONS(X) X(lib_open) X(lib_close)
//   VELDRAN_LAZY_API(LibApi, lib_api, "libfoo.so.1", FUNCTIONS)
//   #define FORWARD(f) VELDRAN_LAZY_FORWARD(lib_api, f)
//   FUNCTIONS(FORWARD)
//
// `lib_api()` is then the table, or nullptr when the library cannot be had; the reader's
// entries check it before anything calls a forwarder.
#pragma once

#include <mutex>
#include <utility>

namespace formats {

class LazyLibrary {
 public:
  // Never closed: a library's own threads and exit handlers may outlive its last picture.
  explicit LazyLibrary(const char* soname) : soname_(soname) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // Opens the library, once for all threads; false when it cannot be had.
  bool open();
  // Points `f` at the named function of the opened library; false when it has none.
  template <typename F>
  bool bind(const char* name, F*& f) const {
    f = reinterpret_cast<F*>(symbol(name));
    return f != nullptr;
  }

 private:
  void* symbol(const char* name) const;
  const char* soname_;
  std::once_flag once_;
  void* handle_ = nullptr;
};

}  // namespace formats

// NOLINTNEXTLINE(bugprone-macro-parentheses): `f` is the name being declared
#define VELDRAN_LAZY_POINTER(f) decltype(&::f) f = nullptr;
#define VELDRAN_LAZY_BIND(f) ok = library.bind(#f, table.f) && ok;
// An object rather than a function, so that a call finds it and never the library's own
// function through the arguments' types.
// NOLINTBEGIN(bugprone-macro-parentheses): `f` is the name being declared
#define VELDRAN_LAZY_FORWARD(getter, f)                  \
  constexpr auto f = [](auto&&... a) -> decltype(auto) { \
    return getter()->f(std::forward<decltype(a)>(a)...); \
  };
// NOLINTEND(bugprone-macro-parentheses)

#define VELDRAN_LAZY_API(Table, getter, soname, FUNCTIONS)    \
  struct Table {                                              \
    FUNCTIONS(VELDRAN_LAZY_POINTER)                           \
  };                                                          \
  const Table* getter() {                                     \
    static const Table* const loaded = []() -> const Table* { \
      static formats::LazyLibrary library(soname);            \
      static Table table;                                     \
      if (!library.open()) return nullptr;                    \
      bool ok = true;                                         \
      FUNCTIONS(VELDRAN_LAZY_BIND)                            \
      return ok ? &table : nullptr;                           \
    }();                                                      \
    return loaded;                                            \
  }
