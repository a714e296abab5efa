// Placement of a decoded MCU into the working image and the end-of-scan rules, shared by
// the single-scan decoder and the one that reconstructs stored coefficients.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "formats/colour_profile.h"
#include "formats/jpeg/idct.h"
#include "formats/jpeg/layout.h"
#include "formats/jpeg/tables.h"
#include "formats/load_result.h"
#include "image/image_store.h"

namespace formats::jpeg {

struct McuWriter {
  img::Plane plane;
  std::int32_t maxh;
  std::int32_t maxv;
  int h1;  // 8 x 8 parts across and down an MCU (luminance blocks, on the fast placement)
  int v1;
  bool colour;
  const BasisTable* basis;
  const McuLayout* layout;
  // The picture is no wider than maxh, no taller than maxv: its last parts are cut to the
  // store rather than left out.
  bool fits_across;
  bool fits_down;
  // Pixels an 8 x 8 part gives across and down: 8, or 4, 2, 1 for a picture reduced while it
  // is decoded (maxh x maxv then the reduced picture's size). Each component's blocks then
  // give nx x ny samples, from its table: no fewer than the pixels they cover, up to 8.
  int samples = 8;
  std::array<const BasisTable*, kMaxComponents> scaled{};
  std::array<std::uint8_t, kMaxComponents> nx{};
  std::array<std::uint8_t, kMaxComponents> ny{};
  // For a reduced picture: the samples of each component's pixel rows across an MCU row,
  // band[(c * kBandRows + r) * band_stride + x], gathered before they are made pixels.
  std::int32_t* band = nullptr;
  std::int32_t band_stride = 0;
  // The picture row that is the plane's first: 0, or the top of the MCU row in the band of a
  // picture placed a band at a time.
  std::int32_t first_row = 0;
};

// The conversion of placed rows from the file's profile, when there is one to make: rows
// from y on, up to `rows` of them, within the picture.
struct RowColours {
  const ColourTransform* transform = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;

  void convert(const img::Plane& plane, std::int32_t y, std::int32_t rows) const {
    if (transform == nullptr) return;
    for (const std::int32_t end = std::min(y + rows, height); y < end; ++y) {
      transform->convert(plane.row(y), width);
    }
  }
};

// The most pixel rows an MCU of a reduced picture gives: 4 blocks down, 4 pixels a block.
inline constexpr int kBandRows = 16;

inline McuWriter make_writer(img::ImageStore& store, const McuLayout& layout,
                             const BasisTable& basis, std::int32_t width, std::int32_t height) {
  return {store.working(),
          store.maxh,
          store.maxv,
          layout.hmax,
          layout.vmax,
          layout.model == ColourModel::kYCbCr,
          &basis,
          &layout,
          width <= store.maxh,
          height <= store.maxv};
}

// Writes `count` MCUs of one MCU row, from MCU `first` of the row on, whose top edge is at
// y. Their dequantised blocks are in `mcus`, `blocks` to an MCU in the layout's order (for
// the fast placement: luminance blocks row by row, then blue and red for colour), each
// MCU as 8 x 8 parts row by row. A part that does not fit across is left out, one that
// crosses maxv stops the scan (false) with the parts before it written; but when the
// picture itself fits, a part that reaches past the store is cut to it. The scratch holds
// the samples on the way.
using McuPlacer = bool (*)(const McuWriter& w, const BlockCoefs* mcus, int blocks, int first,
                           int count, std::int32_t y, ScanScratch& s);

// The fastest version this processor runs, and the portable one: for the fast layouts,
// and for every layout.
McuPlacer select_placer();
bool place_mcus_generic(const McuWriter& w, const BlockCoefs* mcus, int blocks, int first,
                        int count, std::int32_t y, ScanScratch& s);
McuPlacer select_layout_placer();
bool place_layout_generic(const McuWriter& w, const BlockCoefs* mcus, int blocks, int first,
                          int count, std::int32_t y, ScanScratch& s);

// The placement of a reduced picture, for every layout: each block's samples from its
// component's reduced table, a component sampled less often repeated over the pixels each
// sample covers.
McuPlacer select_scaled_placer();
bool place_scaled_generic(const McuWriter& w, const BlockCoefs* mcus, int blocks, int first,
                          int count, std::int32_t y, ScanScratch& s);

// The outcome of a load whose blocks were all placed, or that stopped at maxv: a picture
// larger than the store is cut to it and says so; one that fits but whose scan left MCUs
// out after damaged data (`damaged`) says that. (Damage below a stop at maxv may or may not
// have been seen, as the rows decoded ahead of the placement differ with the threads.)
inline LoadResult finish_load(bool stopped, img::ImageStore& store, bool damaged = false) {
  LoadResult result{platform::Status::kFileLoaded, true};
  if (stopped || store.width > store.maxh || store.height > store.maxv) {
    result.message = platform::Status::kSizeTooLarge;
  } else if (damaged) {
    result.message = platform::Status::kPictureDamaged;
    result.fault = LoadFault::kScanDamaged;
  }
  store.width = std::min(store.width, store.maxh);
  store.height = std::min(store.height, store.maxv);
  return result;
}

}  // namespace formats::jpeg
