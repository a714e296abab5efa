#include "formats/exif.h"

#include <algorithm>
#include <cstring>

namespace formats {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kExifIfdTag = 0x8769;
constexpr std::uint16_t kGpsIfdTag = 0x8825;
constexpr std::uint16_t kInteropIfdTag = 0xA005;
constexpr std::uint16_t kPixelWidthTag = 0xA002;
constexpr std::uint16_t kPixelHeightTag = 0xA003;
constexpr std::uint16_t kThumbnailOffsetTag = 0x0201;
constexpr std::uint16_t kThumbnailLengthTag = 0x0202;
constexpr std::uint16_t kShortType = 3;
constexpr std::uint16_t kLongType = 4;
constexpr std::size_t kEntrySize = 12;
constexpr std::uint8_t kSignature[6] = {'E', 'x', 'i', 'f', 0, 0};

// Reads (and, over writable bytes, writes) the TIFF structure after "Exif\0\0" in either
// byte order; every read is checked.
template <typename Byte>
class TiffView {
 public:
  TiffView(std::span<Byte> tiff, bool big_endian) : tiff_(tiff), big_endian_(big_endian) {}

  bool u16(std::size_t at, std::uint16_t& out) const {
    if (!fits(at, 2)) return false;
    const Byte* p = tiff_.data() + at;
    out = big_endian_ ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
                      : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
    return true;
  }
  bool u32(std::size_t at, std::uint32_t& out) const {
    std::uint16_t a = 0, b = 0;
    if (!u16(at, a) || !u16(at + 2, b)) return false;
    out = big_endian_ ? (std::uint32_t{a} << 16 | b) : (std::uint32_t{b} << 16 | a);
    return true;
  }
  // Writes lie inside what a read has checked.
  void put16(std::size_t at, std::uint16_t v) {
    tiff_[at + (big_endian_ ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
    tiff_[at + (big_endian_ ? 1 : 0)] = static_cast<std::uint8_t>(v);
  }
  void put32(std::size_t at, std::uint32_t v) {
    put16(at + (big_endian_ ? 0 : 2), static_cast<std::uint16_t>(v >> 16));
    put16(at + (big_endian_ ? 2 : 0), static_cast<std::uint16_t>(v));
  }
  bool fits(std::size_t at, std::size_t bytes) const {
    return at <= tiff_.size() && tiff_.size() - at >= bytes;
  }
  std::size_t size() const { return tiff_.size(); }

 private:
  std::span<Byte> tiff_;
  bool big_endian_;
};

using Tiff = TiffView<std::uint8_t>;
using ConstTiff = TiffView<const std::uint8_t>;

// The TIFF header's byte order and first IFD; false when the payload is no Exif block.
bool open_tiff(std::span<const std::uint8_t> payload, bool& big_endian, std::uint32_t& first_ifd) {
  if (payload.size() < 6 + 8 || std::memcmp(payload.data(), kSignature, 6) != 0) return false;
  const std::span<const std::uint8_t> tiff = payload.subspan(6);
  if (tiff[0] == 'M' && tiff[1] == 'M') {
    big_endian = true;
  } else if (tiff[0] == 'I' && tiff[1] == 'I') {
    big_endian = false;
  } else {
    return false;
  }
  const ConstTiff r(tiff, big_endian);
  std::uint16_t magic = 0;
  return r.u16(2, magic) && magic == 42 && r.u32(4, first_ifd);
}

// Bytes per item of each TIFF field type (0 for types not known).
std::size_t type_size(std::uint16_t type) {
  static constexpr std::uint8_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < std::size(kSizes) ? kSizes[type] : 0;
}

struct Span {
  std::size_t begin = 0, end = 0;
};

// The walk of the IFDs that are kept (the first, Exif, GPS and interoperability IFDs): the
// byte ranges they and their values take, and where the tags to change are.
struct Walk {
  std::vector<Span> kept;
  std::size_t orientation = 0;         // the entry, 0 when absent
  std::size_t pixel_size[2] = {0, 0};  // the width and height entries
  std::size_t next_link = 0;           // the first IFD's link to the thumbnail's IFD
  bool sound = true;
};

// One IFD entry's fields (the entry lies within the block: its IFD was checked to fit).
struct Entry {
  std::uint16_t tag = 0, type = 0;
  std::uint32_t items = 0, value = 0;
};

Entry read_entry(const Tiff& t, std::size_t e) {
  Entry entry;
  t.u16(e, entry.tag);
  t.u16(e + 2, entry.type);
  t.u32(e + 4, entry.items);
  t.u32(e + 8, entry.value);
  return entry;
}

void walk_ifd(const Tiff& t, std::size_t at, int depth, Walk& w) {
  std::uint16_t count = 0;
  if (depth > 2 || !t.u16(at, count) || !t.fits(at, 2 + kEntrySize * count + 4)) {
    w.sound = false;
    return;
  }
  w.kept.push_back({at, at + 2 + kEntrySize * count + 4});
  if (depth == 0) w.next_link = at + 2 + kEntrySize * count;
  for (std::size_t i = 0; i < count && w.sound; ++i) {
    const std::size_t e = at + 2 + i * kEntrySize;
    const auto [tag, type, items, offset] = read_entry(t, e);
    const std::size_t size = type_size(type);
    // A type not known has a size not known: nothing that follows could be cut safely.
    if (size == 0 || items > t.size() / size) {
      w.sound = false;
      return;
    }
    if (size * items > 4) {
      if (!t.fits(offset, size * items)) {
        w.sound = false;
        return;
      }
      w.kept.push_back({offset, offset + size * items});
    }
    const bool pointer = (depth == 0 && (tag == kExifIfdTag || tag == kGpsIfdTag)) ||
                         (depth == 1 && tag == kInteropIfdTag);
    if (pointer && items == 1) walk_ifd(t, offset, depth + 1, w);
    if (depth == 0 && tag == kOrientationTag && w.orientation == 0) w.orientation = e;
    if (tag == kPixelWidthTag) w.pixel_size[0] = e;
    if (tag == kPixelHeightTag) w.pixel_size[1] = e;
  }
}

// The thumbnail's IFD and the data it points to; false when they leave the block.
bool thumbnail_ranges(const Tiff& t, std::uint32_t at, std::vector<Span>& out) {
  std::uint16_t count = 0;
  if (!t.u16(at, count) || !t.fits(at, 2 + kEntrySize * count + 4)) return false;
  out.push_back({at, at + 2 + kEntrySize * count + 4});
  std::uint32_t data = 0, length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto [tag, type, items, value] = read_entry(t, at + 2 + i * kEntrySize);
    const std::size_t size = type_size(type);
    if (size == 0 || items > t.size() / size) return false;
    if (size * items > 4) {
      if (!t.fits(value, size * items)) return false;
      out.push_back({value, value + size * items});
    }
    if (tag == kThumbnailOffsetTag) data = value;
    if (tag == kThumbnailLengthTag) length = value;
  }
  if (length > 0) {
    if (!t.fits(data, length)) return false;
    out.push_back({data, data + length});
  }
  return true;
}

bool overlaps(const Span& a, const Span& b) {
  return a.begin < b.end && b.begin < a.end;
}

// Sets a SHORT or LONG tag of one item, when the value fits its type.
void set_number(Tiff& t, std::size_t entry, std::uint32_t value) {
  std::uint16_t type = 0;
  std::uint32_t items = 0;
  t.u16(entry + 2, type);
  t.u32(entry + 4, items);
  if (items != 1) return;
  if (type == kShortType && value <= 0xFFFF) t.put16(entry + 8, static_cast<std::uint16_t>(value));
  if (type == kLongType) t.put32(entry + 8, value);
}

}  // namespace

bool is_exif(std::span<const std::uint8_t> payload) {
  bool big_endian = false;
  std::uint32_t first = 0;
  return open_tiff(payload, big_endian, first);
}

int exif_orientation(std::span<const std::uint8_t> payload) {
  bool big_endian = false;
  std::uint32_t ifd = 0;
  if (!open_tiff(payload, big_endian, ifd)) return 1;
  const ConstTiff r(payload.subspan(6), big_endian);
  std::uint16_t count = 0;
  if (!r.u16(ifd, count)) return 1;
  // Only the entries that lie wholly inside the segment are looked at, however many the
  // count claims.
  const std::size_t first = std::size_t{ifd} + 2;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = first + i * kEntrySize;
    if (!r.fits(at, kEntrySize)) break;
    std::uint16_t tag = 0, type = 0, value = 0;
    std::uint32_t items = 0;
    r.u16(at, tag);
    if (tag != kOrientationTag) continue;
    r.u16(at + 2, type);
    r.u32(at + 4, items);
    r.u16(at + 8, value);
    if (type != kShortType || items != 1 || value < 1 || value > 8) return 1;
    return value;
  }
  return 1;
}

std::vector<std::uint8_t> exif_for_saving(std::span<const std::uint8_t> payload, std::int32_t width,
                                          std::int32_t height, bool upright) {
  bool big_endian = false;
  std::uint32_t first = 0;
  if (!open_tiff(payload, big_endian, first)) return {};
  std::vector<std::uint8_t> out(payload.begin(), payload.end());
  Tiff t(std::span<std::uint8_t>(out).subspan(6), big_endian);
  Walk w;
  w.kept.push_back({0, 8});  // the TIFF header
  walk_ifd(t, first, 0, w);
  if (!w.sound) return {};
  std::sort(w.kept.begin(), w.kept.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::size_t kept_end = 0;
  for (std::size_t i = 0; i < w.kept.size(); ++i) {
    if (i > 0 && w.kept[i].begin < w.kept[i - 1].end) return {};  // two things in one place
    kept_end = std::max(kept_end, w.kept[i].end);
  }

  if (upright && w.orientation != 0) set_number(t, w.orientation, 1);
  if (w.pixel_size[0] != 0) set_number(t, w.pixel_size[0], static_cast<std::uint32_t>(width));
  if (w.pixel_size[1] != 0) set_number(t, w.pixel_size[1], static_cast<std::uint32_t>(height));

  std::uint32_t thumbnail = 0;
  t.u32(w.next_link, thumbnail);
  if (thumbnail != 0) {
    std::vector<Span> dropped;
    if (!thumbnail_ranges(t, thumbnail, dropped)) return {};
    for (const Span& d : dropped) {
      for (const Span& k : w.kept) {
        if (overlaps(d, k)) return {};
      }
    }
    t.put32(w.next_link, 0);
    for (const Span& d : dropped) {
      std::fill(out.begin() + 6 + static_cast<std::ptrdiff_t>(d.begin),
                out.begin() + 6 + static_cast<std::ptrdiff_t>(d.end), std::uint8_t{0});
    }
    // Whatever lies past the last kept byte belongs to nothing kept: cut it off.
    out.resize(6 + kept_end);
  }
  return out;
}

}  // namespace formats
