// The segment readers: tables, restart interval, frame and scan headers, Exif and the
// segments passed over. Each check of a segment has its own reason.
#include "formats/jpeg/markers.h"

#include <algorithm>
#include <array>

#include "formats/exif.h"
#include "formats/jpeg/marker_codes.h"

namespace formats::jpeg {

using platform::Status;

LoadFault read_marker(ByteCursor& in, std::uint8_t& kind) {
  const std::uint8_t first = in.u8();
  kind = in.u8();
  if (!in.ok()) return LoadFault::kCutShort;
  if (first != marker::kPrefix) return LoadFault::kMarkerExpected;
  return LoadFault::kNone;
}

// The length field is not used.
LoadFault read_restart_interval(ByteCursor& in, std::uint16_t& interval) {
  in.u16();
  interval = in.u16();
  return in.ok() ? LoadFault::kNone : LoadFault::kCutShort;
}

// One byte whose low 4 bits name the table (the precision bits are ignored), then 64
// entries; the running length says whether another table follows.
LoadFault read_quantisation(ByteCursor& in, Tables& tables) {
  int running = in.u16();
  for (;;) {
    const int id = in.u8() & 15;
    if (id > 3) return LoadFault::kQuantisationTableId;
    for (std::uint8_t& q : tables.quant[id]) q = in.u8();
    if (!in.ok()) return LoadFault::kCutShort;
    if (running <= 67) return LoadFault::kNone;
    running -= 65;
  }
}

// Each table is checked before it replaces the stored one, whose lookup structures the next
// scan builds.
LoadFault read_huffman(ByteCursor& in, Tables& tables, std::span<std::uint8_t> staging) {
  int running = in.u16();
  for (;;) {
    const int b = in.u8();
    const int id = b & 15;
    if (id > 3) return LoadFault::kHuffmanTableId;
    const int number = id + ((b & 0x10) ? 4 : 0);
    std::array<std::uint8_t, 16> counts;
    int n = 0;
    for (std::uint8_t& c : counts) {
      c = in.u8();
      n += c;
    }
    if (n > kMaxSymbols) return LoadFault::kHuffmanTooManySymbols;
    for (int i = 0; i < n; ++i) staging[i] = in.u8();
    if (!in.ok()) return LoadFault::kCutShort;
    if (!huffman_counts_accepted(counts)) return LoadFault::kHuffmanOverSubscribed;
    HuffmanTable& table = tables.huffman[number];
    table.counts = counts;
    std::copy_n(staging.begin(), n, table.symbols.begin());
    table.symbol_count = n;
    table.built = false;
    if (running <= n + 19) return LoadFault::kNone;
    running -= n + 17;
  }
}

LoadFault read_baseline_frame(FileState& f, Tables& tables, img::ImageStore& store) {
  if (f.scans_begun) return LoadFault::kSecondFrame;
  ByteCursor& in = f.in;
  in.u16();
  in.u8();  // sample precision: always 8 bits here
  const std::uint16_t height = in.u16();
  const std::uint16_t width = in.u16();
  if (!in.ok()) return LoadFault::kCutShort;
  tables.frame_width = width;
  tables.frame_height = height;
  store.width = width;
  store.height = height;
  f.size_replaced = true;
  tables.frame_components = in.u8();
  for (int i = 0; i < tables.frame_components; ++i) {
    const int id = in.u8();
    const std::uint8_t sampling = in.u8();
    const std::uint8_t quant = in.u8();
    if (!in.ok()) return LoadFault::kCutShort;
    if (id < 1 || id > 4) return LoadFault::kComponentId;
    if (quant > 3) return LoadFault::kQuantisationTableId;
    tables.components[id].sampling = sampling;
    tables.components[id].quant = quant;
  }
  if (!in.ok()) return LoadFault::kCutShort;
  f.frame = FrameKind::kBaseline;
  return LoadFault::kNone;
}

LoadFault read_coefficient_frame(FileState& f, std::uint8_t kind, Tables& tables,
                                 img::ImageStore& store) {
  if (f.scans_begun) return LoadFault::kSecondFrame;
  ByteCursor& in = f.in;
  in.u16();
  const int precision = in.u8();
  const std::uint16_t height = in.u16();
  const std::uint16_t width = in.u16();
  const int count = in.u8();
  if (count != 1 && count != 3) return in.ok() ? LoadFault::kComponentCount : LoadFault::kCutShort;
  std::array<FrameComponent, 3> components{};
  for (int i = 0; i < count; ++i) components[i] = {in.u8(), in.u8(), in.u8()};
  const std::span<const FrameComponent> read(components.data(), count);
  if (!in.ok()) return LoadFault::kCutShort;
  const LoadFault refused = coefficient_frame_fault(precision, read);
  if (refused != LoadFault::kNone) return refused;
  if (width > store.maxh || height > store.maxv) {  // refused before anything changes,
    f.limit_size(store);  // but an earlier frame header may have set the size
    f.result = LoadResult{Status::kSizeTooLarge, false, f.size_replaced};
    return LoadFault::kNone;
  }
  tables.frame_width = width;
  tables.frame_height = height;
  tables.frame_components = static_cast<std::uint8_t>(count);
  for (const FrameComponent& c : read) {
    tables.components[c.id].sampling = c.sampling;
    tables.components[c.id].quant = c.quant;
  }
  store.width = width;
  store.height = height;
  f.size_replaced = true;
  f.frame = kind == marker::kExtendedFrame ? FrameKind::kSequential : FrameKind::kProgressive;
  return LoadFault::kNone;
}

// The length field is not used.
LoadFault read_scan_header(ByteCursor& in, Tables& tables, ScanHeader& scan) {
  in.u16();
  scan.count = in.u8();
  for (int i = 0; i < scan.count; ++i) {
    const int id = in.u8();
    const int selectors = in.u8();
    if (!in.ok()) return LoadFault::kCutShort;
    if (id < 1 || id > 4) return LoadFault::kComponentId;
    if ((selectors >> 4) > 3 || (selectors & 15) > 3) return LoadFault::kHuffmanTableId;
    tables.components[id].dc_table = static_cast<std::uint8_t>(selectors >> 4);
    tables.components[id].ac_table = static_cast<std::uint8_t>((selectors & 15) + 4);
    if (i < 4) scan.ids[i] = static_cast<std::uint8_t>(id);
  }
  scan.ss = in.u8();
  scan.se = in.u8();
  const int approximation = in.u8();
  scan.ah = approximation >> 4;
  scan.al = approximation & 15;
  return in.ok() ? LoadFault::kNone : LoadFault::kCutShort;
}

namespace {

// Passes over a segment by its length; `body` is where its contents begin.
LoadFault pass_over(ByteCursor& in, std::size_t& body, std::uint16_t& length) {
  length = in.u16();
  if (!in.ok()) return LoadFault::kCutShort;
  if (length < 2) return LoadFault::kSegmentLength;
  body = in.pos();
  in.skip(length - 2u);
  return in.ok() ? LoadFault::kNone : LoadFault::kCutShort;
}

// Why a frame header of this kind, which the decoder passes over, is not decoded: kNone for
// a marker that is no frame header.
LoadFault frame_not_decoded(std::uint8_t kind) {
  switch (kind) {
    case 0xC3:  // lossless
      return LoadFault::kLosslessFrame;
    case 0xC5:  // differential sequential, progressive and lossless
    case 0xC6:
    case 0xC7:
      return LoadFault::kHierarchicalFrame;
    case 0xC9:  // arithmetic-coded, then its differential kinds
    case 0xCA:
    case 0xCB:
    case 0xCD:
    case 0xCE:
    case 0xCF:
      return LoadFault::kArithmeticCoding;
    default:
      return LoadFault::kNone;
  }
}

}  // namespace

LoadFault read_application1(FileState& f) {
  std::size_t body = 0;
  std::uint16_t length = 0;
  const LoadFault fault = pass_over(f.in, body, length);
  if (fault != LoadFault::kNone) return fault;
  if (f.orientation == 1) f.orientation = exif_orientation(f.file.subspan(body, length - 2u));
  return LoadFault::kNone;
}

LoadFault skip_segment(FileState& f, std::uint8_t kind) {
  std::size_t body = 0;
  std::uint16_t length = 0;
  const LoadFault fault = pass_over(f.in, body, length);
  if (fault != LoadFault::kNone) return fault;
  const LoadFault not_decoded = frame_not_decoded(kind);
  if (not_decoded != LoadFault::kNone) f.skipped_frame = not_decoded;
  return LoadFault::kNone;
}

}  // namespace formats::jpeg
