// Frames decoded scan by scan (progressive, and extended sequential with any number of
// scans): every block's quantised coefficients are kept until the last scan, then placed
// through the same dequantisation, transform and colour conversion as a single-scan file.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "formats/jpeg/arithmetic.h"
#include "formats/jpeg/bit_reader.h"
#include "formats/jpeg/layout.h"
#include "formats/jpeg/place.h"
#include "formats/jpeg/restarts.h"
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

  // Decodes the deferred scans on the runner's two threads a row at a time, each row once the
  // scans before it that share a component have passed it, either thread going on with a
  // scan where the other left it, and places every MCU row once the last scans have passed
  // it, each thread with its own writer and scratch (the reduced placement's band is the
  // writer's). False when a scan stopped short: the coefficients and the rows placed are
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
    std::int16_t* blocks =
        nullptr;            // rows x cols blocks of 64 coefficients, zigzag order (DC apart)
    std::int32_t cols = 0;  // the grid, in whole MCUs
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

  // Where a walk over a scan's MCUs stands: its reader, restart markers, end-of-band run,
  // the next MCU, the MCUs of the current run between markers still to decode, and the DC
  // predictors. Kept between calls, so that a scan can go on later, on either thread.
  template <class Reader>
  struct WalkState {
    WalkState(std::span<const std::uint8_t> file, std::size_t begin, std::uint16_t interval)
        : bits(file.data(), file.size(), begin), restarts(interval) {}
    Reader bits;
    Restarts restarts;
    int eobrun = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int64_t left = 0;
    std::array<std::int16_t, 4> predictor{};
  };

  // A scan put off until decode_and_place: its tables (indices into huffman_, -1 for none),
  // for each of its components the slot of the scan before it that has the component, and
  // its walk once begun.
  struct Pending {
    ScanHeader scan;
    std::size_t begin = 0;
    std::uint16_t restart_interval = 0;
    std::array<int, 4> dc{};
    std::array<int, 4> ac{};
    std::array<int, 4> after{};
    bool damaged = false;
    bool clears = false;  // the first scan of its component's AC coefficients
    std::optional<WalkState<BitReader>> walk;
  };
  // Scans in progress_ are numbered by slot: 0 is the clearing of the coefficients, scan i of
  // pending_ is slot i + 1. A slot's progress is the rows of its own walk that are final
  // (block rows of a scan of one component, else MCU rows), kDone or kFailed.
  static constexpr int kDone = 0x7FFFFFFF;
  static constexpr int kFailed = -0x7FFFFFFF - 1;

  LoadFault accept(const ScanHeader& scan, const Tables& tables);
  void defer(std::span<const std::uint8_t> file, std::size_t begin, const ScanHeader& scan,
             Tables& tables, std::uint16_t restart_interval);
  // The rows of its walk (see scan_rows) below `stop` of a scan that accept() took; false at
  // data that no code matches or that runs out, with no restart marker to go on at. A damaged
  // restart interval shows in the walk's restarts.
  bool decode_blocks(const ScanHeader& scan, const HuffmanTable* const* dc,
                     const HuffmanTable* const* ac, WalkState<BitReader>& state, std::int32_t stop);
  bool decode_arithmetic_blocks(std::span<const std::uint8_t> file, std::size_t begin,
                                const ScanHeader& scan, Tables& tables,
                                std::uint16_t restart_interval,
                                const ArithmeticConditioning& conditioning);
  // The rows of a scan's walk: block rows of its component for a scan of one, else MCU rows.
  std::int32_t scan_rows(const ScanHeader& scan) const;
  // Its MCUs in order from where `state` stands until row `stop`, read by a Reader (BitReader
  // or ArithmeticReader): `decode_block(bits, eobrun, i, block)` for each block of the i-th
  // scan component.
  template <bool kOneComponent, class Reader, class DecodeBlock>
  bool walk(WalkState<Reader>& state, const ScanHeader& scan, std::int32_t stop,
            std::int16_t* const* predictors, DecodeBlock decode_block);

  // One thread's share of decode_and_place: the next row of the earliest scan that may take
  // it and that the other thread is not walking, else the next MCU row to place once the
  // last scans have passed it, else a wait until either thread has done something.
  void share(const McuWriter& writer, McuPlacer placer, ScanScratch& scratch);
  // The next row of a slot, walked by the thread that claimed it.
  void next_rows(int slot, std::int32_t row);
  // Whether `rows` block rows of component c are final in the scan at `slot`.
  bool passed(int slot, int c, std::int32_t rows) const;
  // Whether row `row` of the slot's walk may be taken: the scans before it have passed it.
  bool may_take(int slot, std::int32_t row) const;
  // MCU row `my`; false when it stopped at maxv.
  bool place_row(std::int32_t my, const McuWriter& writer, McuPlacer placer,
                 ScanScratch& scratch) const;

  // The DC coefficient of a block, kept apart from its AC coefficients (whose place it
  // leaves zero), so that the DC scans walk a small plane.
  std::int16_t& dc_of(const std::int16_t* block) const { return dc_[(block - base_) / 64]; }

  img::BigBuffer buffer_;
  img::BigBuffer dc_buffer_;
  std::int16_t* base_ = nullptr;
  std::int16_t* dc_ = nullptr;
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
  std::array<bool, kMaxComponents> cleared_by_scan_{};
  std::unique_ptr<std::atomic<int>[]> progress_;
  std::unique_ptr<std::atomic<bool>[]> claimed_;  // a thread walks the slot
  std::atomic<unsigned> epoch_{0};                // counts what the threads have done
  std::atomic<std::int32_t> next_row_{0};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> failed_{false};
};

}  // namespace formats::jpeg
