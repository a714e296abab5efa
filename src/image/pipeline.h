// The processing pipeline: rebuilds the processed image from the working image and applies
// the enabled colour stages in their fixed order: adjustment, reduction, palette.
#pragma once

#include <cstdint>

#include "image/colour_settings.h"
#include "image/image_store.h"
#include "image/multipalette.h"
#include "image/palette.h"
#include "image/progress.h"

namespace img {

// Copies the picture (width x height) from the working image into the processed image and
// runs the stages `s` enables; the palette stage is the single palette, or with
// `multipalette` on, one palette per zone. Returns the number of palette colours when the
// palette stage ran, else -1. An empty picture is left alone.
std::int32_t run_pipeline(const ImageStore& store, const ColourSettings& s, PaletteList& palette,
                          Multipalette& multipalette);
// The same into `out`, a plane of the store's size, leaving the processed image alone; with
// `progress`, the palette stage reports how far it has come and stops early when asked (its
// output then unfinished).
std::int32_t run_pipeline(const ImageStore& store, Plane out, const ColourSettings& s,
                          PaletteList& palette, Multipalette& multipalette, Progress* progress);

// The processed image for a file of at most 256 colours when the stages do not palettise
// the picture: the adjustment and reduction `s` enables, then a palette of 256 colours built
// from their result, every pixel mapped to it with s.dithering (palette.h). Returns the
// palette count (-1 for an empty picture); the palette list holds the palette.
std::int32_t run_pipeline_to_palette(const ImageStore& store, const ColourSettings& s,
                                     PaletteList& palette);

}  // namespace img
