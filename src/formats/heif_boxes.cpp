#include "formats/heif_boxes.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "formats/coded_frame_size.h"

namespace formats {
namespace {

constexpr std::uint32_t fourcc(const char (&s)[5]) {
  return std::uint32_t{static_cast<std::uint8_t>(s[0])} << 24 |
         std::uint32_t{static_cast<std::uint8_t>(s[1])} << 16 |
         std::uint32_t{static_cast<std::uint8_t>(s[2])} << 8 | static_cast<std::uint8_t>(s[3]);
}

// Big-endian fields read in turn; reading past the end clears `ok` and gives zeros.
class Fields {
 public:
  explicit Fields(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t read(std::size_t n) {
    if (n > bytes_.size() - position_) {
      ok_ = false;
      position_ = bytes_.size();
      return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v << 8 | bytes_[position_++];
    return v;
  }
  std::uint32_t u8() { return static_cast<std::uint32_t>(read(1)); }
  std::uint32_t u16() { return static_cast<std::uint32_t>(read(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(read(4)); }
  std::span<const std::uint8_t> rest() const { return bytes_.subspan(position_); }
  bool ok() const { return ok_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  bool ok_ = true;
};

struct Box {
  std::uint32_t type = 0;
  std::span<const std::uint8_t> payload;
};

// The boxes one after another in `bytes`; false at the end or at a header that cannot be.
// A box larger than what holds it is cut short there, as libheif reads it.
bool next_box(std::span<const std::uint8_t>& bytes, Box& box) {
  Fields in(bytes);
  std::uint64_t size = in.u32();
  const std::uint32_t type = in.u32();
  std::size_t header = 8;
  if (size == 1) {
    size = in.read(8);
    header = 16;
  } else if (size == 0) {
    size = bytes.size();  // to the end of what holds it
  }
  if (!in.ok() || size < header) return false;
  size = std::min<std::uint64_t>(size, bytes.size());
  box.type = type;  // (a box that cannot be read leaves `box` as it was)
  box.payload = bytes.subspan(header, static_cast<std::size_t>(size) - header);
  bytes = bytes.subspan(static_cast<std::size_t>(size));
  return true;
}

struct Extent {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // 0: to the end of the source
};

struct Item {
  std::uint32_t type = 0;
  int method = -1;  // construction method; -1 until the item is located
  std::vector<Extent> extents;
  std::vector<std::uint32_t> properties;  // indices into Meta::properties, from 1
};

struct Reference {
  std::uint32_t type = 0;
  std::uint32_t from = 0;
  std::uint32_t to = 0;
};

struct Meta {
  bool picture = true;  // the handler, when the file names one, is 'pict'
  std::optional<std::uint32_t> primary;
  std::span<const std::uint8_t> idat;
  std::map<std::uint32_t, Item> items;
  std::vector<Box> properties;
  std::vector<Reference> references;
};

// Each of these readers keeps what it read before its box ran short, as the library does.
void read_iinf(Fields in, int version, Meta& meta) {
  const std::uint32_t count = version == 0 ? in.u16() : in.u32();
  std::span<const std::uint8_t> rest = in.rest();
  Box box;
  for (std::uint32_t i = 0; i < count && next_box(rest, box);) {
    if (box.type != fourcc("infe")) continue;
    ++i;
    Fields infe(box.payload);
    const std::uint32_t infe_version = infe.u8();
    infe.read(3);
    if (infe_version < 2) continue;  // no item type: nothing a decoder is handed
    const std::uint32_t id = infe_version == 2 ? infe.u16() : infe.u32();
    infe.u16();  // item_protection_index
    const std::uint32_t type = infe.u32();
    if (!infe.ok()) return;
    meta.items[id].type = type;
  }
}

void read_iloc(Fields in, int version, Meta& meta) {
  if (version > 2) return;
  const std::uint32_t sizes = in.u16();
  const std::size_t offset_size = sizes >> 12, length_size = (sizes >> 8) & 15,
                    base_size = (sizes >> 4) & 15, index_size = version > 0 ? sizes & 15 : 0;
  for (const std::size_t s : {offset_size, length_size, base_size, index_size}) {
    if (s != 0 && s != 4 && s != 8) return;
  }
  const std::uint32_t count = version < 2 ? in.u16() : in.u32();
  for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
    const std::uint32_t id = version < 2 ? in.u16() : in.u32();
    const int method = version > 0 ? static_cast<int>(in.u16() & 15) : 0;
    in.u16();  // data_reference_index: libheif reads every item from this file
    const std::uint64_t base = in.read(base_size);
    const std::uint32_t count_extents = in.u16();
    std::vector<Extent> extents;
    for (std::uint32_t e = 0; e < count_extents && in.ok(); ++e) {
      in.read(index_size);
      const std::uint64_t offset = in.read(offset_size);
      const std::uint64_t length = in.read(length_size);
      if (offset > UINT64_MAX - base) return;
      extents.push_back({base + offset, length});
    }
    if (!in.ok()) return;
    Item& item = meta.items[id];
    item.method = method;
    item.extents = std::move(extents);
  }
}

void read_iprp(std::span<const std::uint8_t> iprp, Meta& meta) {
  Box box;
  while (next_box(iprp, box)) {
    if (box.type == fourcc("ipco")) {
      std::span<const std::uint8_t> rest = box.payload;
      Box property;
      while (next_box(rest, property)) meta.properties.push_back(property);
    } else if (box.type == fourcc("ipma")) {
      Fields in(box.payload);
      const std::uint32_t version = in.u8();
      const bool wide = (in.read(3) & 1) != 0;
      const std::uint32_t count = in.u32();
      for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
        const std::uint32_t id = version < 1 ? in.u16() : in.u32();
        const std::uint32_t associations = in.u8();
        std::vector<std::uint32_t>& properties = meta.items[id].properties;
        for (std::uint32_t a = 0; a < associations && in.ok(); ++a) {
          properties.push_back(wide ? in.u16() & 0x7FFF : in.u8() & 0x7F);
        }
      }
    }
  }
}

// libheif reads the references one after another to the end of the box, whatever sizes
// their own headers give.
void read_iref(Fields in, int version, Meta& meta) {
  while (!in.rest().empty() && in.ok()) {
    if (in.u32() == 1) in.read(8);  // a reference box's size, passed over
    const std::uint32_t type = in.u32();
    const std::uint32_t from = version == 0 ? in.u16() : in.u32();
    const std::uint32_t count = in.u16();
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t to = version == 0 ? in.u16() : in.u32();
      if (!in.ok()) return;
      meta.references.push_back({type, from, to});
    }
  }
}

// The file's top-level 'meta' box and what it says of its items; false when its layout
// is not one read here.
bool read_meta(std::span<const std::uint8_t> file, Meta& meta) {
  Box box;
  while (next_box(file, box) && box.type != fourcc("meta")) {
  }
  if (box.type != fourcc("meta")) return false;
  Fields full(box.payload);
  if (full.u8() != 0) return false;  // version 0
  full.read(3);
  std::span<const std::uint8_t> children = full.rest();
  while (next_box(children, box)) {
    Fields in(box.payload);
    const int version = static_cast<int>(in.u8());
    in.read(3);  // flags
    if (box.type == fourcc("hdlr")) {
      in.u32();  // pre_defined
      meta.picture = in.u32() == fourcc("pict");
    } else if (box.type == fourcc("pitm")) {
      meta.primary = version == 0 ? in.u16() : in.u32();
    } else if (box.type == fourcc("idat")) {
      meta.idat = box.payload;
    } else if (box.type == fourcc("iinf")) {
      read_iinf(in, version, meta);
    } else if (box.type == fourcc("iloc")) {
      read_iloc(in, version, meta);
    } else if (box.type == fourcc("iprp")) {
      read_iprp(box.payload, meta);
    } else if (box.type == fourcc("iref")) {
      read_iref(in, version, meta);
    }
  }
  return meta.picture && meta.primary.has_value();
}

// An item's data, its extents joined, read a piece at a time.
class ItemData {
 public:
  ItemData(std::span<const std::uint8_t> file, const Meta& meta, const Item& item) {
    const std::span<const std::uint8_t> source = item.method == 0 ? file : meta.idat;
    ok_ = item.method == 0 || item.method == 1;
    for (const Extent& e : item.extents) {
      if (e.offset > source.size() || e.length > source.size() - e.offset) ok_ = false;
      if (!ok_) break;
      const std::size_t offset = static_cast<std::size_t>(e.offset);
      pieces_.push_back(source.subspan(
          offset, e.length == 0 ? source.size() - offset : static_cast<std::size_t>(e.length)));
      size_ += pieces_.back().size();
    }
  }
  explicit ItemData(std::span<const std::uint8_t> bytes) : pieces_{bytes}, size_(bytes.size()) {}
  bool ok() const { return ok_; }
  std::uint64_t size() const { return size_; }

  // Up to out.size() bytes from `position` on; how many there were. Reading on from the
  // piece the last read ended in, a walk through the data takes one pass over the pieces.
  std::size_t copy(std::uint64_t position, std::span<std::uint8_t> out) const {
    if (position < piece_start_) {
      piece_ = 0;
      piece_start_ = 0;
    }
    std::size_t copied = 0;
    position -= piece_start_;
    for (std::size_t i = piece_; i < pieces_.size() && copied < out.size(); ++i) {
      const std::span<const std::uint8_t> piece = pieces_[i];
      if (position >= piece.size()) {
        position -= piece.size();
        if (copied == 0) {
          piece_ = i + 1;
          piece_start_ += piece.size();
        }
        continue;
      }
      const std::size_t n = std::min(out.size() - copied, piece.size() - position);
      std::copy_n(piece.data() + position, n, out.data() + copied);
      copied += n;
      position = 0;
    }
    return copied;
  }

 private:
  std::vector<std::span<const std::uint8_t>> pieces_;
  std::uint64_t size_ = 0;
  bool ok_ = true;
  mutable std::size_t piece_ = 0;          // where the last read began
  mutable std::uint64_t piece_start_ = 0;  // that piece's position in the data
};

// The work a check may do: units of data passed over, and more for each header read. No real
// picture comes near it; a file made of millions of tiny units is refused rather than walked.
class Budget {
 public:
  bool spend(std::uint32_t units) {
    units_ = units_ > units ? units_ - units : 0;
    return units_ > 0;
  }
  bool spent() const { return units_ == 0; }

 private:
  std::uint32_t units_ = 1u << 24;
};

constexpr std::uint32_t kHeaderCost = 16;

// The largest frame announced so far (0 x 0 when none is).
void widen(CodedSize& largest, const CodedSize& size) {
  largest.width = std::max(largest.width, size.width);
  largest.height = std::max(largest.height, size.height);
}
void widen(CodedSize& largest, const std::optional<CodedSize>& size) {
  if (size) widen(largest, *size);
}

// The sequence headers among the OBUs of `data`.
void av1_frames(const ItemData& data, CodedSize& largest, Budget& budget) {
  std::uint64_t position = 0;
  while (position < data.size() && budget.spend(1)) {
    std::array<std::uint8_t, 10> head{};  // header, extension, obu_size (leb128, up to 8 bytes)
    const std::size_t got = data.copy(position, head);
    const int type = (head[0] >> 3) & 15;
    std::size_t at = (head[0] & 4) != 0 ? 2 : 1;
    std::uint64_t size = 0;
    if ((head[0] & 2) != 0) {
      for (int shift = 0;; shift += 7) {
        if (at >= got || shift > 56) return;
        size |= std::uint64_t{head[at] & 0x7Fu} << shift;
        if ((head[at++] & 0x80) == 0) break;
      }
    } else {
      if (at > data.size() - position) return;
      size = data.size() - position - at;  // the OBU runs to the end
    }
    if (at > got || size > data.size() - position - at) return;
    if (type == 1 && budget.spend(kHeaderCost)) {  // OBU_SEQUENCE_HEADER
      std::array<std::uint8_t, 512> payload{};
      const std::size_t n = data.copy(
          position + at, std::span(payload).first(std::min<std::size_t>(payload.size(), size)));
      widen(largest, av1_sequence_frame(std::span(payload).first(n)));
    }
    position += at + size;
  }
}

// The sequence parameter sets among the NAL units of `data`, each after a 4-byte length, as
// the library hands them to its decoder.
void hevc_frames(const ItemData& data, CodedSize& largest, Budget& budget) {
  std::uint64_t position = 0;
  while (data.size() - position >= 4 && budget.spend(1)) {
    std::array<std::uint8_t, 5> head{};  // the length and the NAL header's first byte
    data.copy(position, head);
    const std::uint64_t size = std::uint64_t{head[0]} << 24 | std::uint32_t{head[1]} << 16 |
                               std::uint32_t{head[2]} << 8 | head[3];
    position += 4;
    if (size > data.size() - position) return;
    if (((head[4] >> 1) & 0x3F) == 33 && budget.spend(kHeaderCost)) {
      std::array<std::uint8_t, 320> nal{};
      const std::size_t n =
          data.copy(position, std::span(nal).first(std::min<std::size_t>(nal.size(), size)));
      widen(largest, hevc_sps_frame(std::span(nal).first(n)));
    }
    position += size;
  }
}

// The parameter sets in an 'hvcC' box's arrays.
void hvcc_frames(std::span<const std::uint8_t> hvcc, CodedSize& largest, Budget& budget) {
  Fields in(hvcc);
  in.read(22);
  const std::uint32_t arrays = in.u8();
  for (std::uint32_t a = 0; a < arrays && in.ok(); ++a) {
    in.u8();  // completeness, NAL unit type
    const std::uint32_t count = in.u16();
    for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
      const std::uint32_t size = in.u16();
      const std::span<const std::uint8_t> rest = in.rest();
      if (size > rest.size() || !budget.spend(1)) return;
      if (size > 0 && ((rest[0] >> 1) & 0x3F) == 33 && budget.spend(kHeaderCost)) {
        widen(largest, hevc_sps_frame(rest.first(size)));
      }
      in.read(size);
    }
  }
}

constexpr std::uint64_t round_up(std::uint64_t v, std::uint64_t block) {
  return (v + block - 1) / block * block;
}

class FrameCheck {
 public:
  FrameCheck(std::span<const std::uint8_t> file, const Meta& meta, std::int64_t largest_frame)
      : file_(file), meta_(meta), largest_frame_(largest_frame) {
    for (const Reference& r : meta.references) {
      if (r.type == fourcc("dimg")) derived_from_[r.from].push_back(r.to);
    }
  }

  // The item and every item it is derived from (a grid's tiles, ...); `whole` is the size box
  // of the picture the item is part of (a grid's, for its tiles), when it has one.
  void item(std::uint32_t id, int depth, std::optional<CodedSize> whole) {
    const auto found = meta_.items.find(id);
    if (depth > 8 || !seen_.insert(id).second) return;
    if (found == meta_.items.end()) {
      unread_ = true;
      return;
    }
    const Item& item = found->second;
    if (item.type == fourcc("hvc1") || item.type == fourcc("av01")) {
      coded(item, whole);
      return;
    }
    if (item.type != fourcc("grid") && item.type != fourcc("iden") && item.type != fourcc("iovl")) {
      unread_ = true;
      return;
    }
    const std::optional<CodedSize> own = size_box(item);
    canvas(item, own);
    const auto sources = derived_from_.find(id);
    if (sources == derived_from_.end()) {
      unread_ = true;  // its pictures were not found here
      return;
    }
    for (const std::uint32_t source : sources->second) {
      this->item(source, depth + 1, own ? own : whole);
    }
  }

  // The item's 'ispe' property.
  std::optional<CodedSize> size_box(const Item& item) const {
    for (const std::uint32_t p : item.properties) {
      if (p == 0 || p > meta_.properties.size()) continue;
      const Box& property = meta_.properties[p - 1];
      if (property.type == fourcc("ispe") && property.payload.size() >= 12) {
        Fields in(property.payload);
        in.u32();
        return CodedSize{in.u32(), in.u32()};
      }
    }
    return std::nullopt;
  }

  CodedFrames verdict() const {
    if (too_large_ || budget_.spent() || total_ > 2 * static_cast<std::uint64_t>(largest_frame_)) {
      return CodedFrames::kTooLarge;
    }
    return unread_ ? CodedFrames::kUnread : CodedFrames::kFit;
  }

 private:
  // The frame a codec configuration property announces, read once however many tiles share it.
  CodedSize configured(std::uint32_t index, bool av1) {
    const auto [known, added] = configured_.try_emplace(index);
    if (!added) return known->second;
    const Box& property = meta_.properties[index - 1];
    if (av1 && property.type == fourcc("av1C") && property.payload.size() >= 4) {
      av1_frames(ItemData(property.payload.subspan(4)), known->second, budget_);  // configOBUs
    } else if (!av1 && property.type == fourcc("hvcC")) {
      hvcc_frames(property.payload, known->second, budget_);
    }
    return known->second;
  }

  // A grid's or overlay's own data names the size of the picture libheif builds: no larger
  // than its size box (libheif compares the two only after it has built the picture).
  void canvas(const Item& item, const std::optional<CodedSize>& declared) {
    if (item.type == fourcc("iden")) return;
    const ItemData data(file_, meta_, item);
    std::array<std::uint8_t, 20> head{};
    if (!data.ok()) return;
    const bool grid = item.type == fourcc("grid");
    Fields in{std::span<const std::uint8_t>(head).first(data.copy(0, head))};
    in.u8();                               // version
    const bool wide = (in.u8() & 1) != 0;  // 32-bit sizes
    in.read(grid ? 2 : 8);                 // rows and columns, or the fill colour
    CodedSize size;
    size.width = static_cast<std::uint32_t>(in.read(wide ? 4 : 2));
    size.height = static_cast<std::uint32_t>(in.read(wide ? 4 : 2));
    if (!in.ok()) return;
    too_large_ =
        too_large_ ||
        std::uint64_t{size.width} * size.height > static_cast<std::uint64_t>(largest_frame_) ||
        (declared && beyond(size, *declared, 1));
  }

  static bool beyond(const CodedSize& frame, const CodedSize& box, std::uint64_t block) {
    return frame.width > round_up(box.width, block) || frame.height > round_up(box.height, block);
  }

  // A coded item's frame against its own size box, rounded up to the codec's largest block,
  // and against the picture it is part of: a grid's tiles are no larger than the grid but for
  // its last row and column, cut off (rounded up to 1024: a one-tile grid's tile may be a
  // fixed size larger than the picture).
  void coded(const Item& item, const std::optional<CodedSize>& whole) {
    const bool av1 = item.type == fourcc("av01");
    CodedSize largest;
    for (const std::uint32_t p : item.properties) {
      if (p > 0 && p <= meta_.properties.size()) widen(largest, configured(p, av1));
    }
    const ItemData data(file_, meta_, item);
    if (data.ok() && av1) av1_frames(data, largest, budget_);
    if (data.ok() && !av1) hevc_frames(data, largest, budget_);
    if (largest.width == 0) {
      unread_ = true;  // no header announces the frame: the decoder will not find one either
      return;
    }
    const std::uint64_t pixels = std::uint64_t{largest.width} * largest.height;
    total_ += pixels;
    const std::optional<CodedSize> declared = size_box(item);
    too_large_ = too_large_ || pixels > static_cast<std::uint64_t>(largest_frame_) ||
                 (declared && beyond(largest, *declared, av1 ? 128 : 64)) ||
                 (whole && beyond(largest, *whole, 1024));
  }

  std::span<const std::uint8_t> file_;
  const Meta& meta_;
  std::int64_t largest_frame_;
  std::map<std::uint32_t, std::vector<std::uint32_t>> derived_from_;  // 'dimg' references
  std::map<std::uint32_t, CodedSize> configured_;                     // by property index
  std::set<std::uint32_t> seen_;
  Budget budget_;
  std::uint64_t total_ = 0;
  bool too_large_ = false;
  bool unread_ = false;
};

}  // namespace

CodedFrames check_coded_frames(std::span<const std::uint8_t> file, std::int64_t largest_frame) {
  Meta meta;
  if (!read_meta(file, meta)) return CodedFrames::kUnread;
  FrameCheck check(file, meta, largest_frame);
  check.item(*meta.primary, 0, std::nullopt);
  const auto primary = meta.items.find(*meta.primary);
  const std::optional<CodedSize> whole =
      primary == meta.items.end() ? std::nullopt : check.size_box(primary->second);
  for (const Reference& r : meta.references) {  // the primary picture's alpha, of its size
    if (r.type == fourcc("auxl") && r.to == *meta.primary) check.item(r.from, 0, whole);
  }
  return check.verdict();
}

}  // namespace formats
