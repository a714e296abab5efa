#include "formats/format_table.h"

#include <algorithm>

#include "formats/bmp_reader.h"
#include "formats/bmp_writer.h"
#include "formats/gif.h"
#include "formats/png.h"
#include "formats/webp.h"

namespace formats {
namespace {

using Bytes = std::span<const std::uint8_t>;

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view text, std::size_t at = 0) {
  if (bytes.size() < at + text.size()) return false;
  return std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

bool ends_with_any_case(std::string_view name, std::string_view ending) {
  if (ending.empty() || name.size() < ending.size()) return false;
  const std::string_view tail = name.substr(name.size() - ending.size());
  return std::equal(tail.begin(), tail.end(), ending.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

// The readers that keep no state between files, in the table's one reader shape.
template <LoadResult (*Read)(std::span<const std::uint8_t>, img::ImageStore&)>
LoadResult stateless(std::span<const std::uint8_t> file, img::ImageStore& store, JpegDecoder&) {
  return Read(file, store);
}

LoadResult read_jpeg(std::span<const std::uint8_t> file, img::ImageStore& store,
                     JpegDecoder& jpeg) {
  return jpeg.decode(file, store);
}

constexpr Format kFormats[] = {
    {"BMP",
     [](Bytes head) { return starts_with(head, "BM"); },
     read_bmp,
     {".bmp", ""},
     true,
     save_bmp},
    // Whatever follows the start-of-image marker is the decoder's to judge.
    {"JPEG",
     [](Bytes head) { return starts_with(head, "\xFF\xD8"); },
     read_jpeg,
     {".jpg", ".jpeg"},
     true,
     nullptr},
    {"PNG",
     [](Bytes head) { return starts_with(head, "\x89PNG\r\n\x1A\n"); },
     stateless<read_png>,
     {".png", ""},
     false,
     save_png},
    {"GIF",
     [](Bytes head) { return starts_with(head, "GIF87a") || starts_with(head, "GIF89a"); },
     stateless<read_gif>,
     {".gif", ""},
     false,
     nullptr},
    {"WebP",
     [](Bytes head) { return starts_with(head, "RIFF") && starts_with(head, "WEBP", 8); },
     stateless<read_webp>,
     {".webp", ""},
     false,
     nullptr},
};

}  // namespace

std::span<const Format> format_table() {
  return kFormats;
}

const Format* format_of(std::span<const std::uint8_t> head) {
  for (const Format& f : kFormats) {
    if (f.sniff(head)) return &f;
  }
  return nullptr;
}

int format_index_by_ending(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kFormats); ++i) {
    for (const std::string_view ending : kFormats[i].endings) {
      if (ends_with_any_case(name, ending)) return static_cast<int>(i);
    }
  }
  return -1;
}

const Format& writer_for(std::string_view name) {
  const int row = format_index_by_ending(name);
  if (row >= 0 && kFormats[row].write != nullptr) return kFormats[row];
  return kFormats[0];
}

std::string format_names() {
  std::string names;
  for (std::size_t i = 0; i < std::size(kFormats); ++i) {
    if (i > 0) names += i + 1 == std::size(kFormats) ? " or " : ", ";
    names += kFormats[i].name;
  }
  return names;
}

}  // namespace formats
