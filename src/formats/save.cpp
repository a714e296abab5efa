#include "formats/save.h"

#include <algorithm>

#include "formats/bmp_writer.h"
#include "formats/png.h"

namespace formats {

bool names_png(std::string_view path) {
  constexpr std::string_view kPng = ".png";
  if (path.size() < kPng.size()) return false;
  const std::string_view tail = path.substr(path.size() - kPng.size());
  return std::equal(tail.begin(), tail.end(), kPng.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

platform::Status save_picture(const std::string& path, int depth, img::ConstPicture picture,
                              const SaveExtras& extras,
                              const platform::BeforeReplace& before_replace) {
  if (names_png(path)) return save_png(path, depth, picture, extras, before_replace);
  return save_bmp(path, depth, picture, extras, before_replace);
}

}  // namespace formats
