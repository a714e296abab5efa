// GIF files through giflib: the reader takes the first frame on the logical screen; the
// writer saves a palettised picture as one frame with its palette.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "formats/load_result.h"
#include "formats/save_extras.h"
#include "image/image_store.h"
#include "image/plane.h"
#include "platform/files.h"

namespace formats {

// `file` is the whole file, starting "GIF87a" or "GIF89a". The picture is the logical
// screen; the first frame is placed on it and clipped to it; the screen outside the frame,
// transparent pixels and indices past the colour table are black. A file without any colour
// table shows its indices as grey levels. The picture replaces the working image only once
// the frame is complete.
LoadResult read_gif(std::span<const std::uint8_t> file, img::ImageStore& store);

// Saves a palettised `picture` (its colours among the palette's: the caller makes it so) as a
// GIF through the file service's safe save, whatever the depth (24, 16 or 8): each pixel is
// the index the 8-bit BMP would write, from extras' palette or multipalette layout, and the
// colour table is that palette's, as long as the highest index used needs. kFileNotSaved for
// an empty picture, one over 65535 pixels a side, or a failed write.
platform::Status save_gif(const std::string& path, int depth, img::ConstPicture picture,
                          const SaveExtras& extras,
                          const platform::BeforeReplace& before_replace = {});

}  // namespace formats
