// What a save takes besides the picture: the palette an 8-bit file is written with, the
// scratch row the writers encode into, the lossy writers' settings, and what came with the
// picture from its file (the Exif block; the file itself while only exact moves changed it).
#pragma once

#include <cstdint>
#include <span>

#include "image/lineage.h"
#include "image/multipalette.h"
#include "platform/files.h"

namespace formats {

// Chroma subsampling of the lossy writers: 4:4:4, 4:2:2 or 4:2:0.
enum class Subsampling : std::uint8_t { k444, k422, k420 };

struct EncodeSettings {
  int quality = 90;  // 1 to 100
  Subsampling subsampling = Subsampling::k420;
  bool lossless = false;  // a format that can be either is written lossless
};

// The file the picture was loaded from, mapped for the length of the save, and how the
// picture came from it. A writer reads it only when `lineage.exact`.
struct SourceFile {
  const platform::MappedFile* file = nullptr;
  img::Lineage lineage;
};

// What a writer reports besides its status.
struct SaveOutcome {
  bool moved_blocks = false;  // the file's coded blocks were moved, not the pixels encoded
};

struct SaveExtras {
  // The palette of an 8-bit save: the first pal_size colour keys, or with `zones` the
  // multipalette layout (when it covers its zones). Other depths ignore them.
  std::span<const std::uint32_t> palette_keys = {};
  std::int32_t pal_size = 0;
  const img::ZonedPalettes* zones = nullptr;
  std::uint8_t* row_buffer = nullptr;  // at least width * 3 + 3 bytes: the store's row buffer
  EncodeSettings encode = {};
  // The picture's file's Exif block (an APP1 payload), kept by the formats that carry one;
  // `upright`: the picture was turned upright by its orientation tag.
  std::span<const std::uint8_t> exif = {};
  bool upright = false;
  SourceFile source = {};
  SaveOutcome* outcome = nullptr;
};

}  // namespace formats
