// What a save takes besides the picture: the palette an 8-bit file is written with and the
// scratch row the writers encode into.
#pragma once

#include <cstdint>
#include <span>

#include "image/multipalette.h"

namespace formats {

struct SaveExtras {
  // The palette of an 8-bit save: the first pal_size colour keys, or with `zones` the
  // multipalette layout (when it covers its zones). Other depths ignore them.
  std::span<const std::uint32_t> palette_keys = {};
  std::int32_t pal_size = 0;
  const img::ZonedPalettes* zones = nullptr;
  std::uint8_t* row_buffer = nullptr;  // at least width * 3 + 3 bytes: the store's row buffer
};

}  // namespace formats
