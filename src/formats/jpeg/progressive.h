// Frames decoded scan by scan (progressive, and extended sequential with any number of
// scans): every block's quantised coefficients are kept until the last scan, then placed
// through the same dequantisation, transform and colour conversion as a single-scan file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/jpeg/arithmetic.h"
#include "formats/jpeg/layout.h"
#include "formats/jpeg/place.h"
#include "formats/jpeg/tables.h"
#include "formats/load_fault.h"
#include "image/image_store.h"

namespace formats::jpeg {

// What a start-of-scan header says.
struct ScanHeader {
  int count = 0;                         // components in the scan, 1..4
  std::array<std::uint8_t, 4> ids{};     // their identifiers, in scan order
  std::array<std::uint8_t, 4> index{};   // their places in the frame
  std::array<std::uint8_t, 4> tables{};  // DC table identifier << 4 | AC table identifier
  int ss = 0;                            // spectral selection: zigzag positions ss..se
  int se = 63;
  int ah = 0;  // successive approximation: bit position of the previous scan (0: first)
  int al = 0;  // and of this one
};

// Where the entropy-coded data that starts at `begin` ends: the first marker other than a
// restart marker (at its last 0xFF, after any fill bytes), or the end of the file.
std::size_t entropy_data_end(std::span<const std::uint8_t> file, std::size_t begin);

// Why a scan stopped before its last block, given where its entropy-coded data ends: the file
// is cut short when it ends inside that data (no marker follows it), otherwise the data is
// damaged.
inline LoadFault scan_fault(std::span<const std::uint8_t> file, std::size_t data_end) {
  return data_end + 2 > file.size() ? LoadFault::kCutShort : LoadFault::kScanDamaged;
}

class CoefficientDecoder {
 public:
  // Lays out the frame in `tables` as `layout` says and clears its coefficients. The buffer
  // holds the largest frame a maxh x maxv store takes, or the frame when it is larger (one
  // reduced while it is decoded), and is allocated only when more is needed than it holds.
  // False when that memory cannot be had.
  bool start(const Tables& tables, const McuLayout& layout, std::int32_t maxh, std::int32_t maxv,
             bool progressive);

  // Decodes one scan whose entropy-coded data is file[begin, end), its components given by
  // their places in the frame (ScanHeader::index), Huffman-coded or, with `arithmetic`,
  // arithmetic-coded. Returns kNone, or why it stopped: a header the frame cannot take (a
  // coefficient scanned out of turn among them), or data that no code matches or that runs
  // out with no restart marker to go on at (see scan_fault); the blocks decoded before the
  // fault keep what they received.
  LoadFault decode_scan(std::span<const std::uint8_t> file, std::size_t begin, std::size_t end,
                        const ScanHeader& scan, Tables& tables, std::uint16_t restart_interval,
                        const ArithmeticConditioning* arithmetic);

  // Places every MCU through `writer`, whose layout is the one given to start(). Returns true
  // when the placement stopped at maxv.
  bool place(const McuWriter& writer, McuPlacer placer, ScanScratch& scratch) const;

  // Whether a scan went on after damaged data, leaving MCUs out (see Restarts).
  bool damaged() const { return damaged_; }

  // Blocks enough for any frame of a width x height store.
  static std::size_t blocks_for(std::int32_t width, std::int32_t height);

 private:
  struct Plane {
    std::int16_t* blocks = nullptr;  // rows x cols blocks of 64 coefficients, zigzag order
    std::int32_t cols = 0;           // the grid, in whole MCUs
    std::int32_t rows = 0;
    std::int32_t used_cols = 0;  // the blocks a scan of this component alone covers
    std::int32_t used_rows = 0;
    int h = 1;  // blocks per MCU across and down in an interleaved scan
    int v = 1;
    std::array<std::uint16_t, 64> quant{};  // taken from the tables at the first scan
    bool quant_taken = false;
    // Per coefficient: -1 before its first scan, else the bit position of its last scan.
    std::array<std::int8_t, 64> done{};
    std::int16_t* block(std::int32_t bx, std::int32_t by) const {
      return blocks + (static_cast<std::size_t>(by) * cols + bx) * 64;
    }
  };

  LoadFault accept(const ScanHeader& scan, const Tables& tables);
  // The blocks of a scan that accept() took; false at data that no code matches or that runs
  // out, with no restart marker to go on at.
  bool decode_blocks(std::span<const std::uint8_t> file, std::size_t begin, const ScanHeader& scan,
                     Tables& tables, std::uint16_t restart_interval);
  bool decode_arithmetic_blocks(std::span<const std::uint8_t> file, std::size_t begin,
                                const ScanHeader& scan, Tables& tables,
                                std::uint16_t restart_interval,
                                const ArithmeticConditioning& conditioning);
  // Its MCUs in order, read by a Reader (BitReader or ArithmeticReader): `decode_block(bits,
  // eobrun, i, block)` for each block of the i-th scan component.
  template <bool kOneComponent, class Reader, class DecodeBlock>
  bool walk(std::span<const std::uint8_t> file, std::size_t begin, const ScanHeader& scan,
            std::uint16_t restart_interval, std::int16_t* const* predictors,
            DecodeBlock decode_block);

  img::BigBuffer buffer_;
  std::size_t capacity_ = 0;  // blocks
  std::array<Plane, kMaxComponents> planes_{};
  McuLayout layout_;
  std::int32_t mcu_cols_ = 0;
  std::int32_t mcu_rows_ = 0;
  bool progressive_ = false;
  bool damaged_ = false;
  int scans_ = 0;
};

}  // namespace formats::jpeg
