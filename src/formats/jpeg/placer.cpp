/*
 * Turns decoded coefficient blocks into pixels in the writer's plane, one MCU at a time, in three
 * ways: a fixed layout of `h1` x `v1` luminance blocks followed by two colour-difference blocks
 * (`place_body`), any `McuLayout` and colour model at full size (`place_layout_body`), and reduced
 * output that first gathers samples into the writer's band and then converts whole rows
 * (`place_scaled_body`). Each way is built with 16-, 32- and 64-byte vector sums, and the
 * `select_*` functions pick one at run time from the CPU's features as an `McuPlacer`. An 8 x 8
 * part that crosses `maxh` or `maxv` is made in `s.edge` and only its visible pixels are copied
 * out by `copy_cut`. The full-size placers return false only when a part reaches below `maxv`
 * while `fits_down` is false; the scaled ones always return true.
 */
#include <algorithm>
#include <cstring>

#include "formats/jpeg/kernel_bodies.h"
#include "formats/jpeg/place.h"

namespace formats::jpeg {
namespace {

// Where an 8 x 8 part of an MCU that reaches past the store goes: cut to the store (through
// the scratch), nowhere, or nowhere and no further part either.
enum class Part : std::uint8_t { kCut, kSkip, kStop };

// The horizontal test runs first, so a part off the right edge is skipped even when the vertical
// test would have stopped. Without `fits_across`, any part crossing `maxh` is skipped, even one
// partly inside. Example: `maxh` = 20 with `fits_across` set; `x0` = 16 is cut to 4 columns, and
// `x0` = 24 is skipped.
[[gnu::noinline]] Part part_at_edge(const McuWriter& w, std::int32_t x0, std::int32_t y0) {
  if (x0 + 8 > w.maxh && (!w.fits_across || x0 >= w.maxh)) return Part::kSkip;
  if (y0 + 8 > w.maxv) {
    if (!w.fits_down) return Part::kStop;
    if (y0 >= w.maxv) return Part::kSkip;
  }
  return Part::kCut;
}

// The pixels of a cut part, from the scratch into the store.
[[gnu::noinline]] void copy_cut(const McuWriter& w, const img::Pixel* edge, std::int32_t x0,
                                std::int32_t y0) {
  // Both counts are 1..8 here, because `part_at_edge` returns `kCut` only for a part starting
  // before `maxh` and `maxv`; a part that fits gives 8.
  const std::int32_t columns = std::min(8, w.maxh - x0);
  const std::int32_t rows = std::min(8, w.maxv - y0);
  for (std::int32_t r = 0; r < rows; ++r) {
    // Scratch rows are 8 pixels apart, whatever the plane's stride.
    std::memcpy(w.plane.row(y0 + r) + x0, edge + r * 8, columns * sizeof(img::Pixel));
  }
}

// `kBytes` is the vector width passed to `body::sum`. The colour-difference blocks follow the `h1
// * v1` luminance blocks in `mcus`, and their samples go to slots 4 and 5 of `s.samples`. The
// luminance parts use slot `k` = `by * h1 + bx`.
template <int kBytes>
[[gnu::always_inline]] inline bool place_body(const McuWriter& w, const BlockCoefs* mcus,
                                              int blocks, int first, int count, std::int32_t y,
                                              ScanScratch& s) {
  BlockColour block{};
  block.chroma = &s.chroma;
  // The shifts are 0 for a factor of 1 and 1 for a factor of 2, the ratio of luminance to
  // colour-difference samples.
  block.h_shift = w.h1 - 1;
  block.v_shift = w.v1 - 1;
  const int luma_blocks = w.h1 * w.v1;
  for (int i = 0; i < count; ++i, mcus += blocks) {
    // Each MCU spans `8 * h1` pixels, and MCU `first + i` starts there.
    const std::int32_t x = (first + i) * 8 * w.h1;
    // Colour differences are summed lazily, at the first part not skipped, so an MCU wholly
    // outside the store costs no sums.
    bool chroma_ready = false;
    for (int by = 0; by < w.v1; ++by) {
      for (int bx = 0; bx < w.h1; ++bx) {
        const std::int32_t x0 = x + bx * 8;
        const std::int32_t y0 = y + by * 8;
        const bool cut = x0 + 8 > w.maxh || y0 + 8 > w.maxv;
        if (cut) [[unlikely]] {
          const Part part = part_at_edge(w, x0, y0);
          if (part == Part::kSkip) continue;
          if (part == Part::kStop) return false;
        }
        if (w.colour && !chroma_ready) {
          body::sum<kBytes>(mcus[luma_blocks], *w.basis, s.samples[4]);
          body::sum<kBytes>(mcus[luma_blocks + 1], *w.basis, s.samples[5]);
          body::chroma(s.samples[4], s.samples[5], s.chroma);
          chroma_ready = true;
        }
        // Index of this part's luminance block within the MCU, row-major over `h1` columns.
        const int k = by * w.h1 + bx;
        body::sum<kBytes>(mcus[k], *w.basis, s.samples[k]);
        block.luma = s.samples[k];
        const auto convert = [&](img::Pixel* out, std::int32_t stride) {
          if (w.colour) {
            // With a factor of 2, each luminance part takes one quarter of the 8 x 8
            // colour-difference samples, e.g. `bx` = 1, `by` = 0 starts at column 4, row 0.
            block.col0 = w.h1 == 2 ? bx * 4 : 0;
            block.row0 = w.v1 == 2 ? by * 4 : 0;
            body::colour(block, out, stride);
          } else {
            body::grey(block, out, stride);
          }
        };
        // A part wholly inside is written straight into the plane; a cut one is made at stride 8
        // in `s.edge` first.
        if (!cut) [[likely]] {
          convert(w.plane.row(y0) + x0, w.plane.stride);
        } else {
          convert(s.edge, 8);
          copy_cut(w, s.edge, x0, y0);
        }
      }
    }
  }
  return true;
}

// The samples of component c that cover the part (bx, by) of an MCU, one per pixel: its own
// block when it is sampled as often as the MCU's parts, else its samples repeated over the
// pixels each covers.
[[gnu::always_inline]] inline const std::int32_t* part_samples(const McuLayout& l, int c, int bx,
                                                               int by, ScanScratch& s) {
  // Example: `hmax` = 2 and `h[c]` = 1 give `across` = 2, so the part at `bx` = 1 takes block
  // column 0's right half, and `column` holds 4,4,5,5,6,6,7,7.
  const int across = l.hmax / l.h[c];  // pixels per sample
  const int down = l.vmax / l.v[c];
  // Picks which of the component's blocks covers this part: its blocks start at `l.first[c]` and
  // lie `h[c]` to a row.
  const std::int32_t* block = s.samples[l.first[c] + (by / down) * l.h[c] + bx / across];
  // At full resolution the block's own samples are used, with no copy.
  if (across == 1 && down == 1) return block;
  int column[8];
  for (int i = 0; i < 8; ++i) column[i] = ((bx % across) * 8 + i) / across;
  std::int32_t* out = s.spread[c];
  // Rows repeat the same way as columns: row `r` takes block row `((by % down) * 8 + r) / down`.
  for (int r = 0; r < 8; ++r) {
    const std::int32_t* row = block + (((by % down) * 8 + r) / down) * 8;
    for (int i = 0; i < 8; ++i) out[r * 8 + i] = row[column[i]];
  }
  return out;
}

template <ColourModel M, int kBytes>
[[gnu::always_inline]] inline bool place_layout_body(const McuWriter& w, const BlockCoefs* mcus,
                                                     int blocks, int first, int count,
                                                     std::int32_t y, ScanScratch& s) {
  // Works for every layout by expanding each component to one sample per pixel (`part_samples`)
  // before the colour model converts each row.
  const McuLayout& l = *w.layout;
  for (int i = 0; i < count; ++i, mcus += blocks) {
    const std::int32_t x = (first + i) * 8 * l.hmax;
    bool summed = false;
    for (int by = 0; by < l.vmax; ++by) {
      for (int bx = 0; bx < l.hmax; ++bx) {
        const std::int32_t x0 = x + bx * 8;
        const std::int32_t y0 = y + by * 8;
        // The plane address is the default; a cut part switches `out` and `stride` to the scratch
        // below.
        img::Pixel* out = w.plane.row(y0) + x0;
        std::int32_t stride = w.plane.stride;
        bool cut = false;
        if (x0 + 8 > w.maxh || y0 + 8 > w.maxv) [[unlikely]] {
          const Part part = part_at_edge(w, x0, y0);
          if (part == Part::kSkip) continue;
          if (part == Part::kStop) return false;
          out = s.edge;
          stride = 8;
          cut = true;
        }
        // All blocks of the MCU are summed once, at its first part not skipped, because
        // `part_samples` may read any block of a component.
        if (!summed) {
          for (int b = 0; b < blocks; ++b) body::sum<kBytes>(mcus[b], *w.basis, s.samples[b]);
          summed = true;
        }
        // Components past `l.components` stay null; for grey, the copy below fills slots 1 and 2
        // from slot 0.
        const std::int32_t* part_of[kMaxComponents] = {};
        for (int c = 0; c < l.components; ++c) part_of[c] = part_samples(l, c, bx, by, s);
        // A grey picture is made like an RGB one whose components are all the same.
        if constexpr (M == ColourModel::kGrey) part_of[1] = part_of[2] = part_of[0];
        constexpr ColourModel kRowModel = M == ColourModel::kGrey ? ColourModel::kRgb : M;
        // Four-component models read four sample rows per pixel row, the others three.
        constexpr int kUsed = four_components(M) ? 4 : 3;
        for (int r = 0; r < 8; ++r) {
          const std::int32_t* rows[kUsed];
          for (int c = 0; c < kUsed; ++c) rows[c] = part_of[c] + r * 8;
          // The row offset is computed in 64 bits before it scales the stride.
          body::model_row<kRowModel>(rows, out + static_cast<std::int64_t>(r) * stride);
        }
        if (cut) [[unlikely]]
          copy_cut(w, s.edge, x0, y0);
      }
    }
  }
  return true;
}

// Turns the run-time colour model into a compile-time one, so each model gets its own loop. A
// model outside the listed ones places nothing and reports success.
template <int kBytes>
[[gnu::always_inline]] inline bool place_layout_any(const McuWriter& w, const BlockCoefs* mcus,
                                                    int blocks, int first, int count,
                                                    std::int32_t y, ScanScratch& s) {
  switch (w.layout->model) {
    case ColourModel::kGrey:
      return place_layout_body<ColourModel::kGrey, kBytes>(w, mcus, blocks, first, count, y, s);
    case ColourModel::kYCbCr:
      return place_layout_body<ColourModel::kYCbCr, kBytes>(w, mcus, blocks, first, count, y, s);
    case ColourModel::kRgb:
      return place_layout_body<ColourModel::kRgb, kBytes>(w, mcus, blocks, first, count, y, s);
    case ColourModel::kCmyk:
      return place_layout_body<ColourModel::kCmyk, kBytes>(w, mcus, blocks, first, count, y, s);
    case ColourModel::kYcck:
      return place_layout_body<ColourModel::kYcck, kBytes>(w, mcus, blocks, first, count, y, s);
    case ColourModel::kCmykSamples:
      return place_layout_body<ColourModel::kCmykSamples, kBytes>(w, mcus, blocks, first, count, y,
                                                                  s);
    case ColourModel::kYcckSamples:
      return place_layout_body<ColourModel::kYcckSamples, kBytes>(w, mcus, blocks, first, count, y,
                                                                  s);
  }
  return true;
}

#if defined(__x86_64__) || defined(__i386__)
// The target attribute lets the always-inlined body compile with AVX2 in this function alone; it
// is reached only through `select_placer` after a CPU check.
__attribute__((target("avx2"))) bool place_mcus_avx2(const McuWriter& w, const BlockCoefs* mcus,
                                                     int blocks, int first, int count,
                                                     std::int32_t y, ScanScratch& s) {
  return place_body<32>(w, mcus, blocks, first, count, y, s);
}

// Same as above for AVX-512, with 64-byte sums.
__attribute__((target("avx2,avx512f,avx512bw"))) bool place_mcus_avx512(const McuWriter& w,
                                                                        const BlockCoefs* mcus,
                                                                        int blocks, int first,
                                                                        int count, std::int32_t y,
                                                                        ScanScratch& s) {
  return place_body<64>(w, mcus, blocks, first, count, y, s);
}

__attribute__((target("avx2"))) bool place_layout_avx2(const McuWriter& w, const BlockCoefs* mcus,
                                                       int blocks, int first, int count,
                                                       std::int32_t y, ScanScratch& s) {
  return place_layout_any<32>(w, mcus, blocks, first, count, y, s);
}

__attribute__((target("avx2,avx512f,avx512bw"))) bool place_layout_avx512(const McuWriter& w,
                                                                          const BlockCoefs* mcus,
                                                                          int blocks, int first,
                                                                          int count, std::int32_t y,
                                                                          ScanScratch& s) {
  return place_layout_any<64>(w, mcus, blocks, first, count, y, s);
}
#endif

// The samples of a block from a reduced table: the whole-block sum when it keeps all 64,
// a vector sum when it keeps 16, the plain loop otherwise.
template <int kBytes>
[[gnu::always_inline]] inline void sum_scaled(const BlockCoefs& block, const BasisTable& table,
                                              int used, std::int32_t* samples) {
  // `used` is the block's sample count, `nx * ny` from the caller: 64 is the full block, 16 a 4 x
  // 4 one.
  if (used == 64) return body::sum<kBytes>(block, table, samples);
  if (used != 16) return sum_basis_scaled(block, table, used, samples);
  body::sum<kBytes, 16>(block, table, samples);
}

// nx (1, 2, 4 or 8) samples, copied in one move each.
[[gnu::always_inline]] inline void copy_samples(std::int32_t* to, const std::int32_t* from,
                                                int nx) {
  // Any count other than 8, 4 or 2 copies a single sample.
  switch (nx) {
    case 8:
      std::memcpy(to, from, 8 * sizeof(std::int32_t));
      break;
    case 4:
      std::memcpy(to, from, 4 * sizeof(std::int32_t));
      break;
    case 2:
      std::memcpy(to, from, 2 * sizeof(std::int32_t));
      break;
    default:
      *to = *from;
  }
}

// The commonest reduction, colour differences sampled 2 x 2 at half size: each MCU gives 8 x 8
// pixels, from four luminance blocks of 4 x 4 samples and colour differences of 8 x 8, one for
// each pixel, made pixels straight from the blocks' samples.
template <int kBytes>
[[gnu::always_inline]] inline bool place_half_420(const McuWriter& w, const BlockCoefs* mcus,
                                                  int blocks, int count, std::int32_t top,
                                                  std::int32_t left, int rows, std::int32_t total,
                                                  ScanScratch& s) {
  // Holds a converted row when fewer than 8 columns are visible, so the conversion always writes 8
  // pixels.
  alignas(32) img::Pixel line[8];
  // Each MCU covers 8 pixels across, so the loop stops once `i * 8` reaches the visible width.
  for (int i = 0; i < count && i * 8 < total; ++i, mcus += blocks) {
    for (int b = 0; b < 4; ++b) sum_scaled<kBytes>(mcus[b], *w.scaled[0], 16, s.samples[b]);
    body::sum<kBytes>(mcus[4], *w.scaled[1], s.samples[4]);
    body::sum<kBytes>(mcus[5], *w.scaled[2], s.samples[5]);
    const int columns = std::min<std::int32_t>(8, total - i * 8);
    // The plane's row 0 is picture row `first_row`, so rows are addressed relative to it.
    img::Pixel* out = w.plane.row(top - w.first_row) + left + i * 8;
    for (int r = 0; r < rows; ++r, out += w.plane.stride) {
      // Rows 0..3 come from luminance blocks 0 and 1, rows 4..7 from blocks 2 and 3. Example: `r`
      // = 5 gives `b` = 2, and `load4_pair` joins row 1 of blocks 2 and 3 into 8 values.
      const int b = r / 4 * 2;
      body::I8 luma, cb, cr;
      body::load4_pair(s.samples[b] + r % 4 * 4, s.samples[b + 1] + r % 4 * 4, luma);
      body::load8(s.samples[4] + r * 8, cb);
      body::load8(s.samples[5] + r * 8, cr);
      if (columns == 8) {
        body::model_vectors<ColourModel::kYCbCr>(luma, cb, cr, nullptr, out);
      } else {
        body::model_vectors<ColourModel::kYCbCr>(luma, cb, cr, nullptr, line);
        std::memcpy(out, line, static_cast<std::size_t>(columns) * sizeof(img::Pixel));
      }
    }
  }
  return true;
}

// A reduced MCU row: each block's samples from its component's table, the samples of each
// component that cover each pixel gathered into the band row by row, then the band's rows
// made pixels eight at a time across the whole MCU row.
template <ColourModel M, int kBytes>
[[gnu::always_inline]] inline bool place_scaled_body(const McuWriter& w, const BlockCoefs* mcus,
                                                     int blocks, int first, int count,
                                                     std::int32_t y, ScanScratch& s) {
  // Nothing is converted until every MCU of the call has been gathered, so the band must hold
  // `count * across` samples per row for each used component.
  const McuLayout& l = *w.layout;
  const int n = w.samples;
  const int across = l.hmax * n;  // at most 16
  const int down = l.vmax * n;
  // Example: `y` = 32 and `n` = 4 give output row 16.
  const std::int32_t top = y / 8 * n;  // y is the full picture's, a whole number of blocks
  const int rows = std::min<std::int32_t>(down, w.maxv - top);
  const std::int32_t left = std::int32_t{first} * across;
  const std::int32_t total = std::min<std::int32_t>(std::int32_t{count} * across, w.maxh - left);
  // A call wholly below `maxv` or right of `maxh` writes nothing.
  if (rows <= 0 || total <= 0) return true;
  if constexpr (M == ColourModel::kYCbCr) {
    // The fast path needs 4 x 4 luminance blocks in a 2 x 2 MCU and 8 x 8 colour-difference
    // blocks.
    if (n == 4 && l.hmax == 2 && l.vmax == 2 && l.h[0] == 2 && l.v[0] == 2 && w.nx[1] == 8 &&
        w.ny[1] == 8 && w.nx[2] == 8 && w.ny[2] == 8) {
      return place_half_420<kBytes>(w, mcus, blocks, count, top, left, rows, total, s);
    }
  }
  constexpr int kUsed = four_components(M) ? 4 : M == ColourModel::kGrey ? 1 : 3;
  // Per component and pixel column (row): the block across (down) and the sample column
  // (row) it takes; `whole` when each pixel has a sample of its own, in order.
  int column_block[kMaxComponents][16];
  int column_at[kMaxComponents][16];
  int row_first[kMaxComponents][16];
  bool whole[kMaxComponents];
  for (int c = 0; c < kUsed; ++c) {
    for (int x = 0; x < across; ++x) {
      // `sx` maps pixel column `x` onto the component's `h[c] * nx[c]` samples across the MCU.
      // Example: `across` = 8, `h[c]` = 1, `nx` = 4 and `x` = 5 give `sx` = 2, so block 0, column
      // 2.
      const int sx = x * l.h[c] * w.nx[c] / across;
      column_block[c][x] = sx / w.nx[c];
      column_at[c][x] = sx % w.nx[c];
    }
    for (int r = 0; r < down; ++r) {
      const int sy = r * l.v[c] * w.ny[c] / down;
      // The offset from the component's first block: block rows are `h[c]` blocks of 64 ints, and
      // inside a block the samples lie `nx[c]` to a row.
      row_first[c][r] = (sy / w.ny[c]) * l.h[c] * 64 + (sy % w.ny[c]) * w.nx[c];
    }
    // When the component has as many samples across as the MCU has pixels, rows are copied in runs
    // of `nx` from each block.
    whole[c] = l.h[c] * w.nx[c] == across;
  }
  const auto band_row = [&](int c, int r) {
    // The band holds `kBandRows` rows for each component, with component `c`'s rows starting at
    // row `c * kBandRows`.
    return w.band + static_cast<std::ptrdiff_t>(c * kBandRows + r) * w.band_stride;
  };
  for (int i = 0; i < count && i * across < total; ++i, mcus += blocks) {
    for (int c = 0; c < kUsed; ++c) {
      for (int k = 0; k < l.h[c] * l.v[c]; ++k) {
        const int b = l.first[c] + k;
        // Each block is summed from its component's reduced table, at `nx * ny` samples.
        sum_scaled<kBytes>(mcus[b], *w.scaled[c], w.nx[c] * w.ny[c], s.samples[b]);
      }
    }
    for (int c = 0; c < kUsed; ++c) {
      const int nx = w.nx[c];
      for (int r = 0; r < rows; ++r) {
        // The component's blocks lie one after another: a row may start in a later one.
        const std::int32_t* row = &s.samples[0][0] + l.first[c] * 64 + row_first[c][r];
        std::int32_t* to = band_row(c, r) + i * across;
        if (whole[c]) {
          // The blocks of one block row lie 64 ints apart.
          for (int k = 0; k < l.h[c]; ++k) copy_samples(to + k * nx, row + k * 64, nx);
        } else {
          // Otherwise each pixel looks its sample up, which repeats samples for subsampled
          // components.
          for (int x = 0; x < across; ++x) to[x] = row[column_block[c][x] * 64 + column_at[c][x]];
        }
      }
    }
  }
  alignas(32) img::Pixel line[8];
  constexpr ColourModel kRowModel = M == ColourModel::kGrey ? ColourModel::kRgb : M;
  // Second pass: each gathered band row becomes a picture row across all `total` pixels of the
  // call.
  for (int r = 0; r < rows; ++r) {
    img::Pixel* out = w.plane.row(top + r - w.first_row) + left;
    const std::int32_t* parts[4];
    // Components the model doesn't use point at component 0's row, so `model_row` always gets four
    // readable pointers.
    for (int c = 0; c < 4; ++c) parts[c] = band_row(c < kUsed ? c : 0, r);
    std::int32_t x = 0;
    for (; x + 8 <= total; x += 8) {
      const std::int32_t* at[4] = {parts[0] + x, parts[1] + x, parts[2] + x, parts[3] + x};
      body::model_row<kRowModel>(at, out + x);
    }
    // The last group of fewer than 8 pixels is converted into `line`, and only the visible `total
    // - x` pixels are copied out.
    if (x < total) {
      const std::int32_t* at[4] = {parts[0] + x, parts[1] + x, parts[2] + x, parts[3] + x};
      body::model_row<kRowModel>(at, line);
      std::memcpy(out + x, line, static_cast<std::size_t>(total - x) * sizeof(img::Pixel));
    }
  }
  return true;
}

template <int kBytes>
[[gnu::always_inline]] inline bool place_scaled_any(const McuWriter& w, const BlockCoefs* mcus,
                                                    int blocks, int first, int count,
                                                    std::int32_t y, ScanScratch& s) {
  // Turns the run-time colour model into a compile-time one for the scaled body, as
  // `place_layout_any` does for full size.
  switch (w.layout->model) {
    case ColourModel::kGrey:
      return place_scaled_body<ColourModel::kGrey, kBytes>(w, mcus, blocks, first, count, y, s);
    case ColourModel::kYCbCr:
      return place_scaled_body<ColourModel::kYCbCr, kBytes>(w, mcus, blocks, first, count, y, s);
    case ColourModel::kRgb:
      return place_scaled_body<ColourModel::kRgb, kBytes>(w, mcus, blocks, first, count, y, s);
    case ColourModel::kCmyk:
      return place_scaled_body<ColourModel::kCmyk, kBytes>(w, mcus, blocks, first, count, y, s);
    case ColourModel::kYcck:
      return place_scaled_body<ColourModel::kYcck, kBytes>(w, mcus, blocks, first, count, y, s);
    case ColourModel::kCmykSamples:
      return place_scaled_body<ColourModel::kCmykSamples, kBytes>(w, mcus, blocks, first, count, y,
                                                                  s);
    case ColourModel::kYcckSamples:
      return place_scaled_body<ColourModel::kYcckSamples, kBytes>(w, mcus, blocks, first, count, y,
                                                                  s);
  }
  return true;
}

#if defined(__x86_64__) || defined(__i386__)
// AVX2 build of the scaled placer, reached through `select_scaled_placer` only after the CPU
// check.
__attribute__((target("avx2"))) bool place_scaled_avx2(const McuWriter& w, const BlockCoefs* mcus,
                                                       int blocks, int first, int count,
                                                       std::int32_t y, ScanScratch& s) {
  return place_scaled_any<32>(w, mcus, blocks, first, count, y, s);
}

__attribute__((target("avx2,avx512f,avx512bw"))) bool place_scaled_avx512(const McuWriter& w,
                                                                          const BlockCoefs* mcus,
                                                                          int blocks, int first,
                                                                          int count, std::int32_t y,
                                                                          ScanScratch& s) {
  return place_scaled_any<64>(w, mcus, blocks, first, count, y, s);
}
#endif

}  // namespace

// Portable build using 16-byte sums, chosen when neither vector extension is available or off x86.
bool place_scaled_generic(const McuWriter& w, const BlockCoefs* mcus, int blocks, int first,
                          int count, std::int32_t y, ScanScratch& s) {
  return place_scaled_any<16>(w, mcus, blocks, first, count, y, s);
}

// Prefers AVX-512 with byte and word instructions, then AVX2; the pointer returned is used for
// every call, so the check runs once per selection.
McuPlacer select_scaled_placer() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx512bw")) return place_scaled_avx512;
  if (__builtin_cpu_supports("avx2")) return place_scaled_avx2;
#endif
  return place_scaled_generic;
}

bool place_mcus_generic(const McuWriter& w, const BlockCoefs* mcus, int blocks, int first,
                        int count, std::int32_t y, ScanScratch& s) {
  return place_body<16>(w, mcus, blocks, first, count, y, s);
}

// The same choice for the fixed two-colour-difference layout placer.
McuPlacer select_placer() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx512bw")) return place_mcus_avx512;
  if (__builtin_cpu_supports("avx2")) return place_mcus_avx2;
#endif
  return place_mcus_generic;
}

bool place_layout_generic(const McuWriter& w, const BlockCoefs* mcus, int blocks, int first,
                          int count, std::int32_t y, ScanScratch& s) {
  return place_layout_any<16>(w, mcus, blocks, first, count, y, s);
}

// The same choice for the full-size placer of any layout.
McuPlacer select_layout_placer() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx512bw")) return place_layout_avx512;
  if (__builtin_cpu_supports("avx2")) return place_layout_avx2;
#endif
  return place_layout_generic;
}

}  // namespace formats::jpeg
