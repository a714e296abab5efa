// The segment readers of the marker loop: one per kind of segment, each reading its segment
// from the cursor into the tables or the file's state and returning why it refuses the file
// (LoadFault::kNone when it does not). The loop itself and the scans are the decoder's.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "formats/colour_profile.h"
#include "formats/jpeg/layout.h"
#include "formats/jpeg/progressive.h"
#include "formats/jpeg/tables.h"
#include "formats/load_fault.h"
#include "formats/load_result.h"
#include "image/image_store.h"

namespace formats::jpeg {

// Reads the segments byte by byte; a read past the end of the file marks the cursor bad.
class ByteCursor {
 public:
  explicit ByteCursor(std::span<const std::uint8_t> file, std::size_t pos)
      : file_(file), pos_(pos) {}
  std::uint8_t u8() {
    if (pos_ >= file_.size()) {
      ok_ = false;
      return 0;
    }
    return file_[pos_++];
  }
  std::uint16_t u16() {
    const std::uint16_t high = u8();
    return static_cast<std::uint16_t>((high << 8) | u8());
  }
  void skip(std::size_t n) {
    if (n > file_.size() - std::min(pos_, file_.size())) ok_ = false;
    pos_ = std::min(pos_ + n, file_.size());
  }
  bool ok() const { return ok_; }
  std::size_t pos() const { return pos_; }
  void seek(std::size_t pos) { pos_ = std::min(pos, file_.size()); }

 private:
  std::span<const std::uint8_t> file_;
  std::size_t pos_;
  bool ok_ = true;
};

enum class FrameKind : std::uint8_t { kNone, kBaseline, kSequential, kProgressive };

// What the segments of one file have said so far; the tables are the decoder's, kept from
// file to file.
struct FileState {
  explicit FileState(std::span<const std::uint8_t> bytes) : file(bytes), in(bytes, 2) {}

  // A size set by a frame header of this file stays inside the store when the load ends
  // early.
  void limit_size(img::ImageStore& store) const {
    if (size_replaced) {
      store.width = std::min(store.width, store.maxh);
      store.height = std::min(store.height, store.maxv);
    }
  }

  std::span<const std::uint8_t> file;
  ByteCursor in;
  std::uint16_t restart_interval = 0;  // every file starts without restart markers
  bool size_replaced = false;          // a frame header has set the picture size
  FrameKind frame = FrameKind::kNone;  // the last whole frame header
  bool scans_begun = false;            // coefficients stored by a scan of a scan-by-scan frame
  int orientation = 1;                 // from the first Exif block that has one
  std::span<const std::uint8_t> exif;  // the first Exif block
  ColourMarkers colours;               // what the JFIF and Adobe segments say
  // The parts of a colour profile, by their sequence number less one, and how many the
  // profile has (0 before the first part, -1 once the parts disagree).
  std::array<std::span<const std::uint8_t>, 255> profile_parts{};
  int profile_count = 0;
  // The profile's conversion of a CMYK or YCCK frame whose pixels keep their samples.
  std::shared_ptr<const ColourTransform> inks;
  // The profile's conversion of an RGB frame, made as its rows are placed.
  std::shared_ptr<const ColourTransform> placed_colours;
  bool scan_placed = false;             // a baseline frame's one scan has begun to place rows
  bool arithmetic = false;              // the frame's scans are arithmetic-coded
  ArithmeticConditioning conditioning;  // as the DAC segments set it
  // How the frame's MCUs are made, fixed at its first scan (when `laid_out`).
  McuLayout layout;
  bool laid_out = false;
  // Why the last frame header passed over is not decoded: a scan without a frame says so.
  LoadFault skipped_frame = LoadFault::kNone;
  // The picture is turned upright after the load (its Exif turn counts for the store).
  bool turns_upright = true;
  // A picture larger than the store is decoded at 1 / scale of its size (1, 2, 4 or 8).
  int scale = 1;
  // Even 1/8 of the picture is larger than the store: its MCU rows are placed at 1 / scale
  // into a band and averaged from there into the store, row by row.
  bool banded = false;
  // Set by the reader that ends the load without a fault.
  std::optional<LoadResult> result;
};

// The next marker; `kind` is its code. Bytes before its 0xFF (stray bytes, or a 0xFF 0x00
// pair) are passed over, and so are the 0xFF fill bytes before its code.
LoadFault read_marker(ByteCursor& in, std::uint8_t& kind);

LoadFault read_restart_interval(ByteCursor& in, std::uint16_t& interval);
LoadFault read_quantisation(ByteCursor& in, Tables& tables);
// `staging` holds the symbols of a table until it is accepted.
LoadFault read_huffman(ByteCursor& in, Tables& tables, std::span<std::uint8_t> staging);

// A baseline, extended sequential or progressive frame header, Huffman or arithmetic-coded:
// nothing changes unless the frame is whole and one the decoder handles (8-bit samples; one, three
// or four components, each named once; sampling the MCUs can hold). A baseline frame larger than
// the store is decoded as far as it fits; a larger frame of the other kinds ends the load with
// "size is too large".
LoadFault read_frame(FileState& f, std::uint8_t kind, Tables& tables, img::ImageStore& store);

// A start-of-scan header up to its entropy-coded data; its components are named by their
// identifiers (ScanHeader::index is left to the decoder, which knows the frame).
LoadFault read_scan_header(ByteCursor& in, ScanHeader& scan);

// A DAC segment: the conditioning of arithmetic coding tables.
LoadFault read_conditioning(FileState& f);

// An APP0 segment, JFIF's when it says so; an APP14 segment, Adobe's when it says so.
LoadFault read_application0(FileState& f);
LoadFault read_application14(FileState& f);

// An APP1 segment, which may hold the Exif block with the orientation tag.
LoadFault read_application1(FileState& f);
// An APP2 segment, which may hold a part of the colour profile.
LoadFault read_application2(FileState& f);
// The colour profile the parts make, in order: empty unless every part from the first to the
// last came once, all saying the same count, and the profile is of the frame's colours (grey
// for one component, RGB for three, CMYK for four).
std::vector<std::uint8_t> assembled_profile(const FileState& f, int components);

// Any other segment, passed over by its length.
LoadFault skip_segment(FileState& f, std::uint8_t kind);

}  // namespace formats::jpeg
