// Scans into stored coefficients (T.81 Annex G.1.2 for the progressive ones: spectral
// selection, successive approximation, end-of-band runs), then the placement of the
// finished blocks.
#include "formats/jpeg/progressive.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "formats/jpeg/entropy.h"
#include "formats/jpeg/restarts.h"
#include "formats/jpeg/zigzag.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace formats::jpeg {
namespace {

// More scans than any encoder writes; with the rule that every coefficient is refined one
// bit at a time, it bounds the work a file can ask for.
constexpr int kMaxScans = 512;

// First DC scan: the predicted difference, scaled to the scan's bit position.
inline bool dc_first(BitReader& bits, const HuffmanTable& table, std::int16_t& predictor, int al,
                     std::int16_t& dc) {
  bits.refill();
  const int symbol = decode_symbol(bits, table);
  if (symbol < 0) return false;
  predictor = static_cast<std::int16_t>(predictor + receive_value(bits, symbol & 15));
  dc = static_cast<std::int16_t>(predictor * (1 << al));
  return true;
}

// DC refinement: one more bit of the value, uncoded.
inline void dc_refine(BitReader& bits, int al, std::int16_t& dc) {
  bits.refill();
  if (bits.peek(1) != 0) dc = static_cast<std::int16_t>(dc | (1 << al));
  bits.consume(1);
}

// First AC scan of positions ss..se: runs of zeros and values, or an end-of-band run that
// also covers the next `eobrun` blocks. A run beyond se is refused.
inline bool ac_first(BitReader& bits, const HuffmanTable& table, int ss, int se, int al,
                     int& eobrun, std::int16_t* block) {
  if (eobrun > 0) {
    --eobrun;
    return true;
  }
  for (int k = ss; k <= se; ++k) {
    bits.refill();
    std::int32_t value = 0;
    const int rs = decode_ac(bits, table, value);
    if (rs < 0) return false;
    const int run = rs >> 4;
    if ((rs & 15) == 0 && run != 15) {  // end of band, here and in the next blocks
      eobrun = (1 << run) - 1;
      if (run > 0) {
        eobrun += static_cast<int>(bits.peek(run));
        bits.consume(run);
      }
      return true;
    }
    k += run;
    if (k > se) return false;
    block[k] = static_cast<std::int16_t>(value * (1 << al));
  }
  return true;
}

// Bit k set when zigzag coefficient k of the block is nonzero.
inline std::uint64_t nonzero_mask(const std::int16_t* block) {
  std::uint64_t mask = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 4; ++i) {
    const auto* p = reinterpret_cast<const __m128i*>(block + 16 * i);
    const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_loadu_si128(p), zero),
                                          _mm_cmpeq_epi16(_mm_loadu_si128(p + 1), zero));
    const auto bits = static_cast<std::uint32_t>(~_mm_movemask_epi8(zeros) & 0xFFFF);
    mask |= static_cast<std::uint64_t>(bits) << (16 * i);
  }
#else
  for (int k = 0; k < 64; ++k) mask |= static_cast<std::uint64_t>(block[k] != 0) << k;
#endif
  return mask;
}

// Zigzag positions from..to as bits; none when from > to.
inline std::uint64_t positions(int from, int to) {
  if (from > to) return 0;
  return (~std::uint64_t{0} >> (63 - to)) & (~std::uint64_t{0} << from);
}

// Correction bits for the coefficients in `mask`, lowest position first, each bit moving a
// coefficient that lacks the step 2^al one step away from zero; the bits read up to 32 at a
// time.
inline void refine_all(BitReader& bits, std::int16_t* block, std::uint64_t mask, int p1) {
  while (mask != 0) {
    bits.refill();
    const std::uint32_t word = bits.peek(32);
    int used = 0;
    for (; mask != 0 && used < 32; mask &= mask - 1, ++used) {
      std::int16_t& c = block[__builtin_ctzll(mask)];
      const int value = c;
      const bool moves = ((word << used) >> 31) != 0 && (value & p1) == 0;
      c = static_cast<std::int16_t>(value + (moves ? (value < 0 ? -p1 : p1) : 0));
    }
    bits.consume(used);
  }
}

// AC refinement of positions ss..se: new coefficients of +-2^al placed after runs of
// zero-history coefficients, and a correction bit for every nonzero one passed on the way.
inline bool ac_refine(BitReader& bits, const HuffmanTable& table, int ss, int se, int al,
                      int& eobrun, std::int16_t* block) {
  const int p1 = 1 << al;
  // New coefficients go behind the position reached, so this stays true ahead of it.
  // (The blocks ahead are asked for early: a refinement scan is slowed by the memory.)
  __builtin_prefetch(block + 64 * 16);
  __builtin_prefetch(block + 64 * 16 + 32);
  const std::uint64_t nonzero = nonzero_mask(block);
  int k = ss;
  if (eobrun == 0) {
    for (; k <= se; ++k) {
      bits.refill();
      const int rs = decode_symbol(bits, table);
      if (rs < 0) return false;
      int run = rs >> 4;
      int value = 0;
      if ((rs & 15) != 0) {
        if ((rs & 15) != 1) return false;  // a new coefficient is always +-1 step
        value = bits.peek(1) != 0 ? p1 : -p1;
        bits.consume(1);
      } else if (run != 15) {  // end of band: this block's rest is refined below
        eobrun = 1 << run;
        if (run > 0) {
          eobrun += static_cast<int>(bits.peek(run));
          bits.consume(run);
        }
        break;
      }
      // Pass `run` zero coefficients and stop on the next zero, where the new coefficient
      // goes; the nonzero ones passed on the way take a correction bit each.
      std::uint64_t zeros = ~nonzero & positions(k, se);
      for (; run > 0 && zeros != 0; --run) zeros &= zeros - 1;
      const int target = zeros != 0 ? __builtin_ctzll(zeros) : se + 1;
      refine_all(bits, block, nonzero & positions(k, target - 1), p1);
      k = target;
      if (value != 0) {
        if (k > se) return false;
        block[k] = static_cast<std::int16_t>(value);
      }
    }
  }
  if (eobrun > 0) {  // the rest of the band: only the nonzero coefficients take a bit
    refine_all(bits, block, nonzero & positions(k, se), p1);
    --eobrun;
  }
  return true;
}

// Dequantises a stored block and its DC coefficient into a block of listed coefficients (its
// nonzero ones), which the transform sums to the same samples as the single-scan decoder's
// list.
inline void load_block(const std::int16_t* block, std::int16_t dc, const std::uint16_t* quant,
                       BlockCoefs& out) {
  const auto first = static_cast<std::int16_t>(quant[0] * dc);
  out.value[0] = first;
  out.pos[0] = 0;
  int count = first != 0;
  for (std::uint64_t mask = nonzero_mask(block) & ~std::uint64_t{1}; mask != 0; mask &= mask - 1) {
    const int i = __builtin_ctzll(mask);
    const auto f = static_cast<std::int16_t>(quant[i] * block[i]);
    out.value[count] = f;
    out.pos[count] = kZigzag[i];
    count += f != 0;
  }
  out.count = count;
}

std::int32_t ceil_div(std::int32_t a, std::int32_t b) {
  return (a + b - 1) / b;
}

}  // namespace

std::size_t entropy_data_end(std::span<const std::uint8_t> file, std::size_t begin) {
  std::size_t at = std::min(begin, file.size());
  for (;;) {
    const void* found = std::memchr(file.data() + at, 0xFF, file.size() - at);
    if (found == nullptr) return file.size();
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - file.data());
    if (at + 1 >= file.size()) return at;
    const std::uint8_t next = file[at + 1];
    if (next == 0xFF) {  // a fill byte
      ++at;
      continue;
    }
    if (next != 0x00 && (next < 0xD0 || next > 0xD7)) return at;
    at += 2;  // a stuffed byte or a restart marker
  }
}

std::size_t CoefficientDecoder::blocks_for(std::int32_t width, std::int32_t height) {
  // Each component has at most one block per 8 x 8 pixels, and its grid of whole MCUs adds
  // at most three columns and three rows of blocks.
  const std::size_t cols = static_cast<std::size_t>(ceil_div(width, 8)) + 3;
  const std::size_t rows = static_cast<std::size_t>(ceil_div(height, 8)) + 3;
  return kMaxComponents * cols * rows;
}

bool CoefficientDecoder::start(const Tables& tables, const McuLayout& layout, std::int32_t maxh,
                               std::int32_t maxv, bool progressive, bool deferred) {
  const std::int32_t width = tables.frame_width;
  const std::int32_t height = tables.frame_height;
  layout_ = layout;
  mcu_cols_ = ceil_div(width, 8 * layout.hmax);
  mcu_rows_ = ceil_div(height, 8 * layout.vmax);
  // The buffer holds any frame the store takes; a frame reduced while it is decoded may need
  // more, its own size.
  std::size_t needed = 0;
  for (int c = 0; c < layout.components; ++c) {
    needed += static_cast<std::size_t>(mcu_cols_) * layout.h[c] *
              static_cast<std::size_t>(mcu_rows_) * layout.v[c];
  }
  const std::size_t wanted = std::max(blocks_for(maxh, maxv), needed);
  if (wanted > capacity_) {
    capacity_ = 0;
    if (!buffer_.allocate(wanted * 64 * sizeof(std::int16_t)) ||
        !dc_buffer_.allocate(wanted * sizeof(std::int16_t))) {
      return false;
    }
    capacity_ = wanted;
  }
  base_ = static_cast<std::int16_t*>(buffer_.data());
  dc_ = static_cast<std::int16_t*>(dc_buffer_.data());

  auto* next = static_cast<std::int16_t*>(buffer_.data());
  for (int c = 0; c < layout.components; ++c) {
    Plane& p = planes_[c];
    p.h = layout.h[c];
    p.v = layout.v[c];
    p.cols = mcu_cols_ * p.h;
    p.rows = mcu_rows_ * p.v;
    // A component's own size is the frame's scaled by its share of the largest factors.
    p.used_cols = ceil_div(ceil_div(width * p.h, layout.hmax), 8);
    p.used_rows = ceil_div(ceil_div(height * p.v, layout.vmax), 8);
    p.blocks = next;
    p.quant_taken = false;
    p.done.fill(-1);
    next += static_cast<std::size_t>(p.cols) * static_cast<std::size_t>(p.rows) * 64;
  }
  if (!deferred) {
    std::memset(buffer_.data(), 0, needed * 64 * sizeof(std::int16_t));
    std::memset(dc_buffer_.data(), 0, needed * sizeof(std::int16_t));
  }
  progressive_ = progressive;
  damaged_ = false;
  scans_ = 0;
  deferred_ = deferred;
  pending_.clear();
  huffman_.clear();
  last_.fill(0);
  return true;
}

// Checks the scan against the frame and the coefficients' history, and records it.
LoadFault CoefficientDecoder::accept(const ScanHeader& scan, const Tables& tables) {
  if (++scans_ > kMaxScans) return LoadFault::kTooManyScans;
  if (scan.count < 1 || scan.count > layout_.components) return LoadFault::kScanComponentCount;
  if (progressive_) {
    const bool dc = scan.ss == 0;
    if (dc ? scan.se != 0 : (scan.se < scan.ss || scan.se > 63)) {
      return LoadFault::kSpectralSelection;
    }
    if (!dc && scan.count != 1) return LoadFault::kScanComponentCount;  // AC: one at a time
    if (scan.al > 13 || (scan.ah != 0 && scan.al != scan.ah - 1)) {
      return LoadFault::kApproximation;
    }
  }
  for (int i = 0; i < scan.count; ++i) {
    Plane& p = planes_[scan.index[i]];
    const int ss = progressive_ ? scan.ss : 0;
    const int se = progressive_ ? scan.se : 63;
    // AC coefficients come after the first DC scan; each coefficient's first scan comes
    // once, and every later one refines the bit below the previous scan's.
    if (ss > 0 && p.done[0] < 0) return LoadFault::kOutOfTurn;
    for (int k = ss; k <= se; ++k) {
      const bool in_turn = progressive_ && scan.ah != 0 ? p.done[k] == scan.ah : p.done[k] < 0;
      if (!in_turn) return LoadFault::kOutOfTurn;
      p.done[k] = static_cast<std::int8_t>(progressive_ ? scan.al : 0);
    }
    if (!p.quant_taken) {
      p.quant = tables.quant[tables.components[scan.index[i]].quant];
      p.quant_taken = true;
    }
  }
  return LoadFault::kNone;
}

LoadFault CoefficientDecoder::decode_scan(std::span<const std::uint8_t> file, std::size_t begin,
                                          std::size_t end, const ScanHeader& scan, Tables& tables,
                                          std::uint16_t restart_interval,
                                          const ArithmeticConditioning* arithmetic) {
  const LoadFault refused = accept(scan, tables);
  if (refused != LoadFault::kNone) return refused;
  if (deferred_ && arithmetic == nullptr) {
    defer(file, begin, scan, tables, restart_interval);
    return LoadFault::kNone;
  }
  bool going_on = false;
  if (arithmetic != nullptr) {
    going_on = decode_arithmetic_blocks(file, begin, scan, tables, restart_interval, *arithmetic);
  } else {
    const HuffmanTable* dc[4];
    const HuffmanTable* ac[4];
    for (int i = 0; i < scan.count; ++i) {
      const Component& c = tables.components[scan.index[i]];
      prepare_huffman_table(tables, c.dc_table);
      prepare_huffman_table(tables, c.ac_table);
      dc[i] = &tables.huffman[c.dc_table];
      ac[i] = &tables.huffman[c.ac_table];
    }
    WalkState<BitReader> state(file, begin, restart_interval);
    going_on = decode_blocks(scan, dc, ac, state, scan_rows(scan));
    damaged_ = damaged_ || state.restarts.damaged();
  }
  return going_on ? LoadFault::kNone : scan_fault(file, end);
}

// The tables a scan reads are copied, as later segments may replace them before it runs.
void CoefficientDecoder::defer(std::span<const std::uint8_t> file, std::size_t begin,
                               const ScanHeader& scan, Tables& tables,
                               std::uint16_t restart_interval) {
  file_ = file;
  Pending job;
  job.scan = scan;
  job.begin = begin;
  job.restart_interval = restart_interval;
  job.dc.fill(-1);
  job.ac.fill(-1);
  const bool dc = !progressive_ || (scan.ss == 0 && scan.ah == 0);
  const bool ac = !progressive_ || scan.ss > 0;
  const int slot = static_cast<int>(pending_.size()) + 1;
  for (int i = 0; i < scan.count; ++i) {
    const Component& c = tables.components[scan.index[i]];
    prepare_huffman_table(tables, c.dc_table);
    prepare_huffman_table(tables, c.ac_table);
    if (dc) {
      job.dc[i] = static_cast<int>(huffman_.size());
      huffman_.push_back(tables.huffman[c.dc_table]);
    }
    if (ac) {
      job.ac[i] = static_cast<int>(huffman_.size());
      huffman_.push_back(tables.huffman[c.ac_table]);
    }
    job.after[i] = last_[scan.index[i]];
    last_[scan.index[i]] = slot;
  }
  pending_.push_back(job);
}

std::int32_t CoefficientDecoder::scan_rows(const ScanHeader& scan) const {
  return scan.count == 1 ? planes_[scan.index[0]].used_rows : mcu_rows_;
}

// One walk over a scan's MCUs for each kind of scan, so that each is compiled as a function
// of its own, its reader in registers.
template <bool kOneComponent, class Reader, class DecodeBlock>
bool CoefficientDecoder::walk(WalkState<Reader>& state, const ScanHeader& scan, std::int32_t stop,
                              std::int16_t* const* predictors, DecodeBlock decode_block) {
  Reader bits = state.bits;
  Restarts restarts = state.restarts;
  int eobrun = state.eobrun;
  std::int32_t x = state.x, y = state.y;
  std::int64_t left = state.left;
  // The blocks of the next MCU: of one component, its own blocks, one per MCU; of several,
  // their blocks of each MCU in turn.
  const Plane& only = planes_[scan.index[0]];
  const std::int32_t cols = kOneComponent ? only.used_cols : mcu_cols_;
  const std::int32_t rows = kOneComponent ? only.used_rows : mcu_rows_;
  const auto decode_mcu = [&] {
    if constexpr (kOneComponent) {
      return decode_block(bits, eobrun, 0, only.block(x, y));
    } else {
      for (int i = 0; i < scan.count; ++i) {
        const Plane& p = planes_[scan.index[i]];
        for (int v = 0; v < p.v; ++v) {
          for (int h = 0; h < p.h; ++h) {
            if (!decode_block(bits, eobrun, i, p.block(x * p.h + h, y * p.v + v))) return false;
          }
        }
      }
      return true;
    }
  };
  const auto next = [&] {
    if (++x != cols) return;
    x = 0;
    ++y;
  };
  // The restart markers are looked at between runs of MCUs only.
  bool going_on = true;
  while (y < stop) {
    if (left == 0) {
      bool restarted = false;
      const int run = restarts.next_run(bits, restarted);
      if (run < 0) {
        going_on = false;
        break;
      }
      if (run == 0) {  // left out: the blocks keep what they hold
        next();
        continue;
      }
      if (restarted) {
        eobrun = 0;
        for (int i = 0; i < scan.count; ++i) *predictors[i] = 0;
      }
      const std::int64_t total = static_cast<std::int64_t>(rows - y) * cols - x;
      left = std::min<std::int64_t>(run, total);
    }
    // An MCU that needed bits beyond its data is damaged, as is one no code matches.
    const bool decoded = decode_mcu() && !bits.overran();
    next();
    --left;
    if (!decoded) [[unlikely]] {
      going_on = restarts.damaged_run(bits, static_cast<int>(left));
      left = 0;
      if (!going_on) break;
    }
  }
  state.bits = bits;
  state.restarts = restarts;
  state.eobrun = eobrun;
  state.x = x;
  state.y = y;
  state.left = left;
  return going_on;
}

bool CoefficientDecoder::decode_blocks(const ScanHeader& scan, const HuffmanTable* const* dc,
                                       const HuffmanTable* const* ac, WalkState<BitReader>& state,
                                       std::int32_t stop) {
  std::int16_t* predictors[4] = {&state.predictor[0], &state.predictor[1], &state.predictor[2],
                                 &state.predictor[3]};
  const auto walk_scan = [&](auto decode_block) {
    return scan.count == 1 ? walk<true>(state, scan, stop, predictors, decode_block)
                           : walk<false>(state, scan, stop, predictors, decode_block);
  };
  const int ss = scan.ss, se = scan.se, al = scan.al;
  if (!progressive_) {
    return walk_scan([&](BitReader& bits, int& eobrun, int i, std::int16_t* block) {
      return dc_first(bits, *dc[i], *predictors[i], 0, dc_of(block)) &&
             ac_first(bits, *ac[i], 1, 63, 0, eobrun, block) && eobrun == 0;
    });
  }
  if (ss == 0 && scan.ah == 0) {
    return walk_scan([&](BitReader& bits, int&, int i, std::int16_t* block) {
      return dc_first(bits, *dc[i], *predictors[i], al, dc_of(block));
    });
  }
  if (ss == 0) {
    return walk_scan([&](BitReader& bits, int&, int, std::int16_t* block) {
      dc_refine(bits, al, dc_of(block));
      return true;
    });
  }
  // AC scans have one component.
  const HuffmanTable& table = *ac[0];
  if (scan.ah == 0) {
    return walk<true>(state, scan, stop, predictors,
                      [&](BitReader& bits, int& eobrun, int, std::int16_t* block) {
                        return ac_first(bits, table, ss, se, al, eobrun, block);
                      });
  }
  return walk<true>(state, scan, stop, predictors,
                    [&](BitReader& bits, int& eobrun, int, std::int16_t* block) {
                      return ac_refine(bits, table, ss, se, al, eobrun, block);
                    });
}

bool CoefficientDecoder::decode_arithmetic_blocks(std::span<const std::uint8_t> file,
                                                  std::size_t begin, const ScanHeader& scan,
                                                  Tables& tables, std::uint16_t restart_interval,
                                                  const ArithmeticConditioning& conditioning) {
  int dc[4];
  int ac[4];
  std::int16_t* predictors[4];
  for (int i = 0; i < scan.count; ++i) {
    Component& c = tables.components[scan.index[i]];
    dc[i] = c.dc_table;
    ac[i] = c.ac_table - 4;
    c.predictor = 0;
    predictors[i] = &c.predictor;
  }
  WalkState<ArithmeticReader> state(file, begin, restart_interval);
  const std::int32_t stop = scan_rows(scan);
  struct Damage {  // however the walk ends
    bool& damaged;
    const Restarts& restarts;
    ~Damage() { damaged = damaged || restarts.damaged(); }
  } damage{damaged_, state.restarts};
  const auto walk_scan = [&](auto decode_block) {
    return scan.count == 1 ? walk<true>(state, scan, stop, predictors, decode_block)
                           : walk<false>(state, scan, stop, predictors, decode_block);
  };
  const int ss = scan.ss, se = scan.se, al = progressive_ ? scan.al : 0;
  // The first scan of a DC coefficient: its difference to the predictor.
  const auto dc_first = [&](ArithmeticReader& r, int i, std::int16_t* block) {
    const int t = dc[i];
    int difference = 0;
    if (!arithmetic_dc_difference(r, r.dc_bins[t], r.dc_context[i], conditioning.dc_low[t],
                                  conditioning.dc_high[t], difference)) {
      return false;
    }
    *predictors[i] = static_cast<std::int16_t>(*predictors[i] + difference);
    dc_of(block) = static_cast<std::int16_t>(*predictors[i] * (1 << al));
    return true;
  };
  if (!progressive_) {
    return walk_scan([&](ArithmeticReader& r, int&, int i, std::int16_t* block) {
      return dc_first(r, i, block) &&
             arithmetic_ac_first(r, r.ac_bins[ac[i]], conditioning.ac_band[ac[i]], 1, 63, 0, block);
    });
  }
  if (ss == 0 && scan.ah == 0) {
    return walk_scan([&](ArithmeticReader& r, int&, int i, std::int16_t* block) {
      return dc_first(r, i, block);
    });
  }
  if (ss == 0) {
    return walk_scan([&](ArithmeticReader& r, int&, int, std::int16_t* block) {
      std::int16_t& d = dc_of(block);
      if (r.decode_even() != 0) d = static_cast<std::int16_t>(d | (1 << al));
      return true;
    });
  }
  const int t = ac[0];  // AC scans have one component
  if (scan.ah == 0) {
    return walk<true>(
        state, scan, stop, predictors, [&](ArithmeticReader& r, int&, int, std::int16_t* block) {
          return arithmetic_ac_first(r, r.ac_bins[t], conditioning.ac_band[t], ss, se, al, block);
        });
  }
  return walk<true>(state, scan, stop, predictors,
                    [&](ArithmeticReader& r, int&, int, std::int16_t* block) {
                      return arithmetic_ac_refine(r, r.ac_bins[t], ss, se, al, block);
                    });
}

bool CoefficientDecoder::place_row(std::int32_t my, const McuWriter& writer, McuPlacer placer,
                                   ScanScratch& scratch) const {
  // Each block of an MCU: where it is in the row's first MCU, how far the next MCU's is, and
  // its quantisation table.
  const int blocks = layout_.blocks;
  std::array<const std::int16_t*, kMaxMcuBlocks> at{};
  std::array<std::size_t, kMaxMcuBlocks> step{};
  std::array<const std::uint16_t*, kMaxMcuBlocks> quant{};
  int k = 0;
  for (int c = 0; c < layout_.components; ++c) {
    const Plane& p = planes_[c];
    for (int v = 0; v < p.v; ++v) {
      for (int h = 0; h < p.h; ++h, ++k) {
        at[k] = p.block(h, my * p.v + v);
        step[k] = static_cast<std::size_t>(p.h) * 64;
        quant[k] = p.quant.data();
      }
    }
  }
  for (std::int32_t mx = 0; mx < mcu_cols_; ++mx) {
    for (int b = 0; b < blocks; ++b) {
      __builtin_prefetch(at[b] + 8 * step[b]);  // (as in the refinement scans)
      __builtin_prefetch(at[b] + 8 * step[b] + 32);
      load_block(at[b], dc_of(at[b]), quant[b], scratch.blocks[b]);
      at[b] += step[b];
    }
    if (!placer(writer, scratch.blocks, blocks, mx, 1, my * 8 * layout_.vmax, scratch)) {
      return false;
    }
  }
  return true;
}

bool CoefficientDecoder::place(const McuWriter& writer, McuPlacer placer,
                               ScanScratch& scratch) const {
  for (std::int32_t my = 0; my < mcu_rows_; ++my) {
    if (!place_row(my, writer, placer, scratch)) return true;
  }
  return false;
}

bool CoefficientDecoder::decode_and_place(img::PartRunner& runner,
                                          const std::array<McuWriter, 2>& writers, McuPlacer placer,
                                          const std::array<ScanScratch*, 2>& scratch,
                                          bool& stopped) {
  deferred_ = false;
  if (!progress_) progress_.reset(new (std::nothrow) std::atomic<int>[kMaxScans + 1]);
  if (!claimed_) claimed_.reset(new (std::nothrow) std::atomic<bool>[kMaxScans + 1]);
  if (!progress_ || !claimed_) return false;
  for (std::size_t slot = 0; slot <= pending_.size(); ++slot) {
    progress_[slot].store(0);
    claimed_[slot].store(false);
  }
  // The first AC scan of a component clears its blocks a row at a time just before it
  // walks them (the DC scans no longer touch them); the clearing slot does the rest.
  cleared_by_scan_.fill(false);
  for (Pending& p : pending_) {
    p.walk.emplace(file_, p.begin, p.restart_interval);
    const int c = p.scan.index[0];
    p.clears = progressive_ && p.scan.ss > 0 && !cleared_by_scan_[c];
    cleared_by_scan_[c] = cleared_by_scan_[c] || p.clears;
  }
  next_row_.store(0);
  stopped_.store(false);
  failed_.store(false);
  auto job = [&](int part) { share(writers[part], placer, *scratch[part]); };
  runner.run(job);
  for (Pending& p : pending_) {
    damaged_ = damaged_ || p.damaged;
    p.walk.reset();
  }
  stopped = stopped_.load();
  return !failed_.load();
}

void CoefficientDecoder::share(const McuWriter& writer, McuPlacer placer, ScanScratch& scratch) {
  const int slots = static_cast<int>(pending_.size()) + 1;
  const auto done = [&](int slot, int at) {
    return at == kDone || at == kFailed || (slot == 0 && at >= mcu_rows_);
  };
  int lowest = 0;  // every slot below it is done (a file may have hundreds of scans)
  while (!failed_.load(std::memory_order_acquire)) {
    const unsigned epoch = epoch_.load(std::memory_order_acquire);
    // The earliest scans first: the later ones and the placement wait for them.
    bool walked = false;
    bool missed = false;  // a row walked by the other thread while this one claimed its scan
    for (int slot = lowest; slot < slots && !walked && !missed; ++slot) {
      const int at = progress_[slot].load(std::memory_order_acquire);
      if (done(slot, at)) {
        if (slot == lowest) ++lowest;
        continue;
      }
      if (claimed_[slot].load(std::memory_order_relaxed) || !may_take(slot, at) ||
          claimed_[slot].exchange(true, std::memory_order_acquire)) {
        continue;
      }
      // (The other thread may have walked the row between the look and the claim.)
      const int now = progress_[slot].load(std::memory_order_acquire);
      if (!done(slot, now) && (now == at || may_take(slot, now))) {
        next_rows(slot, now);
        walked = true;
      } else {
        missed = true;
      }
      claimed_[slot].store(false, std::memory_order_release);
    }
    if (missed) continue;
    if (!walked) {
      // A row is final once each component's latest scan has passed it (and so every scan
      // before that one). Rows below a stop at maxv place nothing.
      std::int32_t my = next_row_.load(std::memory_order_acquire);
      if (my >= mcu_rows_) return;
      bool final_row = true;
      for (int c = 0; c < layout_.components && final_row; ++c) {
        final_row = passed(last_[c], c, (my + 1) * planes_[c].v);
      }
      if (!final_row) {
        epoch_.wait(epoch, std::memory_order_acquire);
        continue;
      }
      if (!next_row_.compare_exchange_strong(my, my + 1)) continue;
      if (!place_row(my, writer, placer, scratch)) stopped_.store(true);
      continue;
    }
    epoch_.fetch_add(1, std::memory_order_release);
    epoch_.notify_all();
  }
}

// The clearing of the coefficients goes an MCU row at a time, as does a scan of several
// components; a scan of one goes a block row of its component at a time.
void CoefficientDecoder::next_rows(int slot, std::int32_t row) {
  const auto clear = [](const Plane& p, std::int32_t from, std::int32_t rows) {
    std::memset(p.block(0, from), 0,
                static_cast<std::size_t>(p.cols) * static_cast<std::size_t>(rows) * 64 *
                    sizeof(std::int16_t));
  };
  if (slot == 0) {
    for (int c = 0; c < layout_.components; ++c) {
      const Plane& p = planes_[c];
      if (!cleared_by_scan_[c]) clear(p, row * p.v, p.v);
      std::memset(&dc_of(p.block(0, row * p.v)), 0,
                  static_cast<std::size_t>(p.cols) * p.v * sizeof(std::int16_t));
    }
    progress_[0].store(row + 1, std::memory_order_release);
    return;
  }
  Pending& job = pending_[slot - 1];
  if (job.clears) {  // the row while it is about to be walked, and the padding after the last
    const Plane& p = planes_[job.scan.index[0]];
    clear(p, row, row + 1 == p.used_rows ? p.rows - row : 1);
  }
  const HuffmanTable* dc[4] = {};
  const HuffmanTable* ac[4] = {};
  for (int i = 0; i < job.scan.count; ++i) {
    if (job.dc[i] >= 0) dc[i] = &huffman_[job.dc[i]];
    if (job.ac[i] >= 0) ac[i] = &huffman_[job.ac[i]];
  }
  const bool ok = decode_blocks(job.scan, dc, ac, *job.walk, row + 1);
  job.damaged = job.walk->restarts.damaged();
  if (!ok) failed_.store(true, std::memory_order_release);
  const std::int32_t y = job.walk->y;
  progress_[slot].store(!ok                        ? kFailed
                        : y >= scan_rows(job.scan) ? kDone
                                                   : y,
                        std::memory_order_release);
}

bool CoefficientDecoder::passed(int slot, int c, std::int32_t rows) const {
  // The clearing and scans of several components count MCU rows.
  const bool own_rows = slot > 0 && pending_[slot - 1].scan.count == 1;
  const std::int32_t wanted = own_rows ? rows : ceil_div(rows, planes_[c].v);
  return progress_[slot].load(std::memory_order_acquire) >= wanted;
}

bool CoefficientDecoder::may_take(int slot, std::int32_t row) const {
  if (slot == 0) return true;
  const ScanHeader& scan = pending_[slot - 1].scan;
  for (int i = 0; i < scan.count; ++i) {
    const int c = scan.index[i];
    const std::int32_t rows = scan.count == 1 ? row + 1 : (row + 1) * planes_[c].v;
    if (!passed(pending_[slot - 1].after[i], c, rows)) return false;
  }
  return true;
}

}  // namespace formats::jpeg
