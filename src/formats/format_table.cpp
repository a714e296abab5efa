#include "formats/format_table.h"

#include <webp/decode.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "formats/bmp_reader.h"
#include "formats/bmp_writer.h"
#include "formats/exif.h"
#include "formats/gif.h"
#include "formats/heif.h"
#include "formats/jpeg_writer.h"
#include "formats/jxl.h"
#include "formats/png.h"
#include "formats/tiff.h"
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

std::uint32_t little_endian(Bytes b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

std::uint32_t big_endian(Bytes b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

bool set_size(HeaderSize& size, std::uint64_t w, std::uint64_t h) {
  if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) return false;
  size.width = static_cast<std::int32_t>(w);
  size.height = static_cast<std::int32_t>(h);
  return true;
}

// The core header's size fields: 16 bits each in the oldest 12-byte header, 32 otherwise,
// with a height below zero for rows stored top first.
bool measure_bmp(Bytes file, HeaderSize& size) {
  if (file.size() < 26) return false;
  if (little_endian(file, 14, 4) == 12) {
    return set_size(size, little_endian(file, 18, 2), little_endian(file, 20, 2));
  }
  const auto height = static_cast<std::int32_t>(little_endian(file, 22, 4));
  const std::int64_t rows = height < 0 ? -std::int64_t{height} : height;
  return set_size(size, little_endian(file, 18, 4), static_cast<std::uint64_t>(rows));
}

// The segments up to the first frame header, passing fill bytes; an Exif block before it
// may say the picture is stored turned.
bool measure_jpeg(Bytes file, HeaderSize& size) {
  std::size_t at = 2;
  bool turns = false;
  while (at + 4 <= file.size()) {
    if (file[at] != 0xFF) return false;
    const std::uint8_t kind = file[at + 1];
    if (kind == 0xFF) {
      ++at;
      continue;
    }
    const std::size_t length = big_endian(file, at + 2, 2);
    if (length < 2 || at + 2 + length > file.size()) return false;
    const Bytes payload = file.subspan(at + 4, length - 2);
    if (kind == 0xE1) {
      const int o = exif_orientation(payload);
      if (o != 1) turns = o >= 5 && o <= 8;
    }
    const bool frame = kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC;
    if (frame) {
      if (payload.size() < 5) return false;
      size.turns = turns;
      return set_size(size, big_endian(payload, 3, 2), big_endian(payload, 1, 2));
    }
    at += 2 + length;
  }
  return false;
}

bool measure_png(Bytes file, HeaderSize& size) {
  if (file.size() < 24) return false;
  return set_size(size, big_endian(file, 16, 4), big_endian(file, 20, 4));
}

bool measure_gif(Bytes file, HeaderSize& size) {
  if (file.size() < 10) return false;
  return set_size(size, little_endian(file, 6, 2), little_endian(file, 8, 2));
}

bool measure_webp(Bytes file, HeaderSize& size) {
  int w = 0, h = 0;
  if (WebPGetInfo(file.data(), file.size(), &w, &h) == 0) return false;
  return set_size(size, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h));
}

// The brands of an ISO media file's leading 'ftyp' box, the main one and those it is
// compatible with: whether any of them is one of `brands`.
bool has_brand(Bytes head, std::initializer_list<std::string_view> brands) {
  if (head.size() < 16 || !starts_with(head, "ftyp", 4)) return false;
  const std::size_t box = std::min<std::size_t>(big_endian(head, 0, 4), head.size());
  for (std::size_t at = 8; at + 4 <= box; at += at == 8 ? 8 : 4) {  // past the minor version
    for (const std::string_view brand : brands) {
      if (starts_with(head, brand, at)) return true;
    }
  }
  return false;
}

bool is_avif(Bytes head) {
  return has_brand(head, {"avif", "avis"});
}

// HEIF files of any brand libheif reads, but those that say they hold AV1 pictures.
bool is_heic(Bytes head) {
  return !is_avif(head) &&
         has_brand(head, {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"});
}

// A bare codestream, or the container's signature box.
bool is_jxl(Bytes head) {
  return starts_with(head, "\xFF\x0A") ||
         starts_with(head, std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12));
}

// Classic TIFF and BigTIFF, in either byte order.
bool is_tiff(Bytes head) {
  return starts_with(head, std::string_view("II*\0", 4)) ||
         starts_with(head, std::string_view("MM\0*", 4)) ||
         starts_with(head, std::string_view("II+\0", 4)) ||
         starts_with(head, std::string_view("MM\0+", 4));
}

LoadResult read_jpeg(std::span<const std::uint8_t> file, img::ImageStore& store,
                     JpegDecoder& jpeg) {
  return jpeg.decode(file, store);
}

// The last column: a BMP's rows are copied, and the program's own JPEG decoder places 48 MP
// in about a tenth of a second on two cores (more than the background worker's one), so both
// load in place; the libraries' decoders take a tenth of a second at 1 to 4 MP.
constexpr Format kFormats[] = {
    {"BMP",
     [](Bytes head) { return starts_with(head, "BM"); },
     read_bmp,
     {".bmp", ""},
     measure_bmp,
     false,
     save_bmp,
     false},
    // Whatever follows the start-of-image marker is the decoder's to judge.
    {"JPEG",
     [](Bytes head) { return starts_with(head, "\xFF\xD8"); },
     read_jpeg,
     {".jpg", ".jpeg"},
     measure_jpeg,
     false,
     save_jpeg,
     false},
    {"PNG",
     [](Bytes head) { return starts_with(head, "\x89PNG\r\n\x1A\n"); },
     stateless<read_png>,
     {".png", ""},
     measure_png,
     true,
     save_png,
     false,
     4},
    {"GIF",
     [](Bytes head) { return starts_with(head, "GIF87a") || starts_with(head, "GIF89a"); },
     stateless<read_gif>,
     {".gif", ""},
     measure_gif,
     true,
     save_gif,
     true,
     4},
    {"WebP",
     [](Bytes head) { return starts_with(head, "RIFF") && starts_with(head, "WEBP", 8); },
     stateless<read_webp>,
     {".webp", ""},
     measure_webp,
     true,
     save_webp,
     false,
     4},
    // libheif decodes the whole picture before a row is placed: a file that fails leaves the
    // working image untouched, and a good one goes straight into it.
    {"HEIC",
     is_heic,
     stateless<read_heif>,
     {".heic", ".heif"},
     measure_heif,
     false,
     nullptr,
     false,
     1},
    {"AVIF", is_avif, stateless<read_heif>, {".avif", ""}, measure_heif, false, nullptr, false, 1},
    {"JPEG XL", is_jxl, stateless<read_jxl>, {".jxl", ""}, measure_jxl, true, nullptr, false, 2},
    {"TIFF",
     is_tiff,
     stateless<read_tiff>,
     {".tif", ".tiff"},
     measure_tiff,
     true,
     nullptr,
     false,
     4},
};

}  // namespace

std::string name_for_writing(std::string_view name) {
  const int index = format_index_by_ending(name);
  if (index >= 0 && kFormats[index].write != nullptr) return std::string(name);
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  const bool has_ending =
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1);
  return std::string(has_ending ? name.substr(0, dot) : name) + ".png";
}

bool measure_picture(std::span<const std::uint8_t> file, HeaderSize& size) {
  const Format* format = format_of(file);
  return format != nullptr && format->measure(file, size);
}

bool long_load(const Format& format, const HeaderSize& size) {
  return format.long_load_megapixels > 0 && std::int64_t{size.width} * size.height >=
                                                std::int64_t{format.long_load_megapixels} * 1000000;
}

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
