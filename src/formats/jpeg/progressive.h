// Frames decoded scan by scan (progressive, and extended sequential with any number of
// scans): every block's quantised coefficients are kept until the last scan, then placed
// through the same dequantisation, transform and colour conversion as a single-scan file.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "formats/jpeg/arithmetic.h"
#include "formats/jpeg/layout.h"
#include "formats/jpeg/place.h"
#include "formats/jpeg/tables.h"
#include "formats/load_fault.h"
#include "image/image_store.h"
#include "image/part_runner.h"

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
  // False when that memory cannot be had. With `deferred` (Huffman-coded scans only), the
  // clearing and every scan wait for decode_and_place.
  bool start(const Tables& tables, const McuLayout& layout, std::int32_t maxh, std::int32_t maxv,
             bool progressive, bool deferred = false);

  // Decodes one scan whose entropy-coded data is file[begin, end), its components given by
  // their places in the frame (ScanHeader::index), Huffman-coded or, with `arithmetic`,
  // arithmetic-coded. Returns kNone, or why it stopped: a header the frame cannot take (a
  // coefficient scanned out of turn among them), or data that no code matches or that runs
  // out with no restart marker to go on at (see scan_fault); the blocks decoded before the
  // fault keep what they received. A deferred scan is only checked and recorded with copies
  // of its tables, and gives kNone.
  LoadFault decode_scan(std::span<const std::uint8_t> file, std::size_t begin, std::size_t end,
                        const ScanHeader& scan, Tables& tables, std::uint16_t restart_interval,
                        const ArithmeticConditioning* arithmetic);

  // Places every MCU through `writer`, whose layout is the one given to start(). Returns true
  // when the placement stopped at maxv.
  bool place(const McuWriter& writer, McuPlacer placer, ScanScratch& scratch) const;

  // Whether scans wait for decode_and_place.
  bool deferred() const { return deferred_; }

  // Decodes the deferred scans on the runner's two threads, each scan a row behind the scan
  // before it that shares a component, then places every MCU row once the last scans have
  // passed it, each thread with its own writer and scratch (the reduced placement's band is
  // the writer's). False when a scan stopped short: the coefficients and the rows placed are
  // then not what one thread gives, and the file is to be decoded again scan by scan.
  // `stopped`: the placement stopped at maxv.
  bool decode_and_place(img::PartRunner& runner, const std::array<McuWriter, 2>& writers,
                        McuPlacer placer, const std::array<ScanScratch*, 2>& scratch,
                        bool& stopped);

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

  // A scan put off until decode_and_place: its tables (indices into huffman_, -1 for none),
  // and for each of its components the slot of the scan before it that has the component.
  struct Pending {
    ScanHeader scan;
    std::size_t begin = 0;
    std::uint16_t restart_interval = 0;
    std::array<int, 4> dc{};
    std::array<int, 4> ac{};
    std::array<int, 4> after{};
    bool damaged = false;
  };
  // Scans in progress_ are numbered by slot: 0 is the clearing of the coefficients, scan i of
  // pending_ is slot i + 1. A slot's progress is the rows of its own walk that are final
  // (block rows of a scan of one component, else MCU rows), kDone or kFailed.
  static constexpr int kDone = 0x7FFFFFFF;
  static constexpr int kFailed = -0x7FFFFFFF - 1;

  LoadFault accept(const ScanHeader& scan, const Tables& tables);
  void defer(std::span<const std::uint8_t> file, std::size_t begin, const ScanHeader& scan,
             Tables& tables, std::uint16_t restart_interval);
  // The blocks of a scan that accept() took; false at data that no code matches or that runs
  // out, with no restart marker to go on at, or (for a slot other than 0) when a scan it
  // waits for has stopped short. A damaged restart interval sets `damaged`.
  bool decode_blocks(std::span<const std::uint8_t> file, std::size_t begin, const ScanHeader& scan,
                     const HuffmanTable* const* dc, const HuffmanTable* const* ac,
                     std::uint16_t restart_interval, int slot, bool& damaged);
  bool decode_arithmetic_blocks(std::span<const std::uint8_t> file, std::size_t begin,
                                const ScanHeader& scan, Tables& tables,
                                std::uint16_t restart_interval,
                                const ArithmeticConditioning& conditioning);
  // Its MCUs in order, read by a Reader (BitReader or ArithmeticReader): `decode_block(bits,
  // eobrun, i, block)` for each block of the i-th scan component.
  // With a slot other than 0, each row waits for the scans before it (row_ready) and is
  // announced once done (row_done).
  template <bool kOneComponent, class Reader, class DecodeBlock>
  bool walk(std::span<const std::uint8_t> file, std::size_t begin, const ScanHeader& scan,
            std::uint16_t restart_interval, std::int16_t* const* predictors, int slot,
            bool& damaged, DecodeBlock decode_block);

  // One thread's share of decode_and_place: scans as they come, then MCU rows.
  void share(const McuWriter& writer, McuPlacer placer, ScanScratch& scratch);
  void clear_rows();
  void run_pending(int index);
  // Waits until `rows` block rows of component c are final in the scan at `slot`; false when
  // that scan stopped short.
  bool wait_rows(int slot, int c, std::int32_t rows);
  bool row_ready(int slot, std::int32_t row);
  void row_done(int slot, std::int32_t rows);
  // MCU row `my`; false when it stopped at maxv.
  bool place_row(std::int32_t my, const McuWriter& writer, McuPlacer placer,
                 ScanScratch& scratch) const;

  img::BigBuffer buffer_;
  std::size_t capacity_ = 0;  // blocks
  std::array<Plane, kMaxComponents> planes_{};
  McuLayout layout_;
  std::int32_t mcu_cols_ = 0;
  std::int32_t mcu_rows_ = 0;
  bool progressive_ = false;
  bool damaged_ = false;
  int scans_ = 0;

  bool deferred_ = false;
  std::span<const std::uint8_t> file_;
  std::vector<Pending> pending_;
  std::vector<HuffmanTable> huffman_;
  std::array<int, kMaxComponents> last_{};  // the slot of each component's latest scan
  std::unique_ptr<std::atomic<int>[]> progress_;
  std::atomic<int> next_slot_{0};
  std::atomic<std::int32_t> next_row_{0};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> failed_{false};
};

}  // namespace formats::jpeg
