// The segment readers: tables, restart interval, frame and scan headers, Exif and the
// segments passed over. Each check of a segment has its own reason.
#include "formats/jpeg/markers.h"

#include <algorithm>
#include <array>

#include "formats/exif.h"
#include "formats/jpeg/marker_codes.h"
#include "formats/row_sink.h"

namespace formats::jpeg {

using platform::Status;

LoadFault read_marker(ByteCursor& in, std::uint8_t& kind) {
  for (;;) {
    std::uint8_t b = in.u8();
    while (in.ok() && b != marker::kPrefix) b = in.u8();
    while (in.ok() && b == marker::kPrefix) b = in.u8();
    if (!in.ok()) return LoadFault::kCutShort;
    if (b != 0x00) {
      kind = b;
      return LoadFault::kNone;
    }
  }
}

// The length field is not used.
LoadFault read_restart_interval(ByteCursor& in, std::uint16_t& interval) {
  in.u16();
  interval = in.u16();
  return in.ok() ? LoadFault::kNone : LoadFault::kCutShort;
}

// One byte whose low 4 bits name the table and whose high 4 bits say whether its 64 entries
// have one byte or two (any value but 0, as libjpeg reads it); another table follows while
// the segment's length has bytes left.
LoadFault read_quantisation(ByteCursor& in, Tables& tables) {
  int running = in.u16() - 2;
  for (;;) {
    const int b = in.u8();
    const int id = b & 15;
    if (id > 3) return LoadFault::kQuantisationTableId;
    const bool wide = (b >> 4) != 0;
    for (std::uint16_t& q : tables.quant[id]) q = wide ? in.u16() : in.u8();
    if (!in.ok()) return LoadFault::kCutShort;
    running -= wide ? 129 : 65;
    if (running <= 0) return LoadFault::kNone;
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

namespace {

// Why the decoder does not take a frame of these components, or kNone.
LoadFault components_fault(std::span<const Component> components) {
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (components[i].quant > 3) return LoadFault::kQuantisationTableId;
    for (std::size_t j = 0; j < i; ++j) {
      if (components[j].id == components[i].id) return LoadFault::kComponentRepeated;
    }
  }
  McuLayout layout;  // the sampling must make MCUs, whatever the colours
  return make_layout(components, ColourModel::kYCbCr, layout);
}

}  // namespace

namespace {

std::int32_t ceil_div(std::int32_t a, std::int32_t b) {
  return (a + b - 1) / b;
}

// How much the block transform reduces a picture the store (or its fit box) does not hold:
// into a fit box, the most that keeps it at least as large as the size it is to have there
// (an exact average follows the load); into the store, the least that makes it fit. 1 when
// no reduction does. When the store reduces a picture that even 1/8 of it leaves larger than
// the store, `banded`, and the reduction whose pixels are no more than a quarter of the
// stored ones across: the exact average that follows then sees cells small enough for its
// edges to fall close to theirs.
int choose_scale(const img::ImageStore& store, std::int32_t width, std::int32_t height, bool turns,
                 bool& banded) {
  banded = false;
  const StoredSize want = stored_size(store, width, height, turns);
  if (!want.reduced) return 1;
  const std::int32_t across = turns ? std::min(store.maxh, store.maxv) : store.maxh;
  const std::int32_t down = turns ? across : store.maxv;
  const auto fits = [&](int scale) {
    return ceil_div(width, scale) <= across && ceil_div(height, scale) <= down;
  };
  if (store.fit_width > 0) {
    for (const int scale : {8, 4, 2}) {
      if (ceil_div(width, scale) >= want.width && ceil_div(height, scale) >= want.height &&
          fits(scale)) {
        return scale;
      }
    }
  }
  for (const int scale : {1, 2, 4, 8}) {
    if (fits(scale)) return scale;
  }
  banded = want.fits;
  if (!banded) return 1;
  const double ratio =
      std::max(static_cast<double>(width) / want.width, static_cast<double>(height) / want.height);
  return ratio >= 32 ? 8 : (ratio >= 16 ? 4 : 2);
}

}  // namespace

LoadFault read_frame(FileState& f, std::uint8_t kind, Tables& tables, img::ImageStore& store) {
  if (f.scans_begun) return LoadFault::kSecondFrame;
  ByteCursor& in = f.in;
  in.u16();
  const int precision = in.u8();
  const std::uint16_t height = in.u16();
  const std::uint16_t width = in.u16();
  const int count = in.u8();
  if (!in.ok()) return LoadFault::kCutShort;
  if (precision != 8) return LoadFault::kPrecision;
  if (count != 1 && count != 3 && count != 4) return LoadFault::kComponentCount;
  std::array<Component, kMaxComponents> read{};
  for (int i = 0; i < count; ++i) {
    read[i] = tables.components[i];  // the scans' table selectors stay until a scan sets them
    read[i].id = in.u8();
    read[i].sampling = in.u8();
    read[i].quant = in.u8();
  }
  if (!in.ok()) return LoadFault::kCutShort;
  const std::span<const Component> components(read.data(), count);
  const LoadFault refused = components_fault(components);
  if (refused != LoadFault::kNone) return refused;
  if (width == 0 || height == 0) return LoadFault::kEmptyFrame;
  const bool turns = f.turns_upright && f.orientation >= 5;
  bool banded = false;
  int scale = choose_scale(store, width, height, turns, banded);
  if (banded) {
    // Every MCU takes at least two bits of each component's codes: a file with fewer bits
    // than that cannot hold the picture it claims, and is cut to the store as before rather
    // than decoded row by row through rows it does not have.
    int hmax = 1, vmax = 1;
    for (const Component& c : components) {
      hmax = std::max(hmax, c.sampling >> 4);
      vmax = std::max(vmax, c.sampling & 15);
    }
    const std::uint64_t mcus = static_cast<std::uint64_t>(ceil_div(width, 8 * hmax)) *
                               static_cast<std::uint64_t>(ceil_div(height, 8 * vmax));
    if (std::uint64_t{f.file.size()} * 8 < mcus * 2 * static_cast<std::uint64_t>(count)) {
      banded = false;
      scale = 1;
    }
  }
  // A scan-by-scan frame holds every coefficient until its last scan: one the store cannot
  // hold even at 1/8 would need them all in memory, and is refused like one not reduced.
  if (kind != marker::kBaselineFrame && (scale == 1 || banded) &&
      (width > store.maxh || height > store.maxv)) {
    // Refused before anything changes, but an earlier frame header may have set the size.
    f.limit_size(store);
    f.result = LoadResult{Status::kSizeTooLarge, false, f.size_replaced};
    return LoadFault::kNone;
  }
  tables.frame_width = width;
  tables.frame_height = height;
  tables.frame_components = static_cast<std::uint8_t>(count);
  std::copy(components.begin(), components.end(), tables.components.begin());
  f.scale = scale;
  f.banded = banded;
  store.width = ceil_div(width, scale);
  store.height = ceil_div(height, scale);
  if (banded) {  // the store holds the picture at its final size
    const StoredSize size = stored_size(store, width, height, turns);
    store.width = size.width;
    store.height = size.height;
  }
  f.size_replaced = true;
  f.arithmetic =
      kind == marker::kArithmeticSequentialFrame || kind == marker::kArithmeticProgressiveFrame;
  const bool progressive =
      kind == marker::kProgressiveFrame || kind == marker::kArithmeticProgressiveFrame;
  f.frame = kind == marker::kBaselineFrame ? FrameKind::kBaseline
            : progressive                  ? FrameKind::kProgressive
                                           : FrameKind::kSequential;
  return LoadFault::kNone;
}

// Each entry: the table's class (DC or AC) and number, then its conditioning: a DC table's
// bounds L (low 4 bits) and U (high 4 bits), L no more than U; an AC table's Kx, 1 to 63.
LoadFault read_conditioning(FileState& f) {
  ByteCursor& in = f.in;
  const int length = in.u16();
  if (!in.ok()) return LoadFault::kCutShort;
  for (int left = length - 2; left > 0; left -= 2) {
    const int table = in.u8();
    const int value = in.u8();
    if (!in.ok()) return LoadFault::kCutShort;
    const int id = table & 15;
    if (id > 3 || (table >> 4) > 1) return LoadFault::kConditioning;
    if ((table >> 4) == 0) {
      if ((value & 15) > (value >> 4)) return LoadFault::kConditioning;
      f.conditioning.dc_low[id] = static_cast<std::uint8_t>(value & 15);
      f.conditioning.dc_high[id] = static_cast<std::uint8_t>(value >> 4);
    } else {
      if (value < 1 || value > 63) return LoadFault::kConditioning;
      f.conditioning.ac_band[id] = static_cast<std::uint8_t>(value);
    }
  }
  return LoadFault::kNone;
}

// The length field is not used.
LoadFault read_scan_header(ByteCursor& in, ScanHeader& scan) {
  in.u16();
  scan.count = in.u8();
  if (!in.ok()) return LoadFault::kCutShort;
  if (scan.count < 1 || scan.count > kMaxComponents) return LoadFault::kScanComponentCount;
  for (int i = 0; i < scan.count; ++i) {
    scan.ids[i] = in.u8();
    scan.tables[i] = in.u8();
    if (!in.ok()) return LoadFault::kCutShort;
    if ((scan.tables[i] >> 4) > 3 || (scan.tables[i] & 15) > 3) return LoadFault::kHuffmanTableId;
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
    case 0xC3:  // lossless, Huffman or arithmetic-coded
    case 0xCB:
      return LoadFault::kLosslessFrame;
    case 0xC5:  // differential sequential, progressive and lossless, of either coding
    case 0xC6:
    case 0xC7:
    case 0xCD:
    case 0xCE:
    case 0xCF:
      return LoadFault::kHierarchicalFrame;
    default:
      return LoadFault::kNone;
  }
}

}  // namespace

LoadFault read_application0(FileState& f) {
  std::size_t body = 0;
  std::uint16_t length = 0;
  const LoadFault fault = pass_over(f.in, body, length);
  if (fault != LoadFault::kNone) return fault;
  // "JFIF" and a zero, then at least the version, units and densities.
  static constexpr std::uint8_t kJfif[] = {'J', 'F', 'I', 'F', 0};
  if (length - 2u >= 14 && std::equal(kJfif, kJfif + 5, f.file.data() + body)) {
    f.colours.jfif = true;
  }
  return LoadFault::kNone;
}

LoadFault read_application14(FileState& f) {
  std::size_t body = 0;
  std::uint16_t length = 0;
  const LoadFault fault = pass_over(f.in, body, length);
  if (fault != LoadFault::kNone) return fault;
  // "Adobe", the version, two flag words, then the transform flag.
  static constexpr std::uint8_t kAdobe[] = {'A', 'd', 'o', 'b', 'e'};
  if (length - 2u >= 12 && std::equal(kAdobe, kAdobe + 5, f.file.data() + body)) {
    f.colours.adobe_transform = f.file[body + 11];
  }
  return LoadFault::kNone;
}

LoadFault read_application1(FileState& f) {
  std::size_t body = 0;
  std::uint16_t length = 0;
  const LoadFault fault = pass_over(f.in, body, length);
  if (fault != LoadFault::kNone) return fault;
  const std::span<const std::uint8_t> payload = f.file.subspan(body, length - 2u);
  if (f.orientation == 1) f.orientation = exif_orientation(payload);
  if (f.exif.empty() && is_exif(payload)) f.exif = payload;
  return LoadFault::kNone;
}

// "ICC_PROFILE" and a zero, the part's sequence number (1 on), the count of parts, then the
// part's bytes. A part named twice, out of range or with another count leaves no profile.
LoadFault read_application2(FileState& f) {
  std::size_t body = 0;
  std::uint16_t length = 0;
  const LoadFault fault = pass_over(f.in, body, length);
  if (fault != LoadFault::kNone) return fault;
  static constexpr std::uint8_t kIcc[] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
  if (length - 2u < 14 || !std::equal(kIcc, kIcc + 12, f.file.data() + body) ||
      f.profile_count < 0) {
    return LoadFault::kNone;
  }
  const int sequence = f.file[body + 12];
  const int count = f.file[body + 13];
  const bool fits = sequence >= 1 && sequence <= count &&
                    (f.profile_count == 0 || f.profile_count == count) &&
                    f.profile_parts[sequence - 1].data() == nullptr;
  if (!fits) {
    f.profile_count = -1;
    return LoadFault::kNone;
  }
  f.profile_count = count;
  f.profile_parts[sequence - 1] = f.file.subspan(body + 14, length - 2u - 14);
  return LoadFault::kNone;
}

std::vector<std::uint8_t> assembled_profile(const FileState& f, int components) {
  std::vector<std::uint8_t> profile;
  for (int i = 0; i < f.profile_count; ++i) {
    if (f.profile_parts[i].data() == nullptr) return {};
  }
  for (int i = 0; i < f.profile_count; ++i) {
    profile.insert(profile.end(), f.profile_parts[i].begin(), f.profile_parts[i].end());
  }
  ProfilePixels pixels{};
  const ProfilePixels wanted = components == 1   ? ProfilePixels::kGrey
                               : components == 3 ? ProfilePixels::kRgb
                                                 : ProfilePixels::kCmyk;
  if (!profile_pixels(profile, pixels) || pixels != wanted) return {};
  return profile;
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
