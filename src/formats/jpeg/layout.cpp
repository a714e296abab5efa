#include "formats/jpeg/layout.h"

#include <algorithm>

namespace formats::jpeg {

ColourModel colour_model(const Tables& tables, const ColourMarkers& markers) {
  if (tables.frame_components == 1) return ColourModel::kGrey;
  if (tables.frame_components == 3) {
    // JFIF means YCbCr; Adobe's flag 0 means RGB and anything else YCbCr; without either,
    // components named 'R', 'G', 'B' are RGB.
    if (markers.jfif) return ColourModel::kYCbCr;
    if (markers.adobe_transform >= 0) {
      return markers.adobe_transform == 0 ? ColourModel::kRgb : ColourModel::kYCbCr;
    }
    const auto& c = tables.components;
    const bool named_rgb = c[0].id == 'R' && c[1].id == 'G' && c[2].id == 'B';
    return named_rgb ? ColourModel::kRgb : ColourModel::kYCbCr;
  }
  // Four components are CMYK without Adobe's flag or with 0, YCCK with any other.
  return markers.adobe_transform <= 0 ? ColourModel::kCmyk : ColourModel::kYcck;
}

LoadFault make_layout(std::span<const Component> components, ColourModel model, McuLayout& layout) {
  McuLayout l;
  l.model = model;
  l.components = static_cast<int>(components.size());
  for (int c = 0; c < l.components; ++c) {
    const int h = components[c].sampling >> 4;
    const int v = components[c].sampling & 15;
    if (h < 1 || h > 4 || v < 1 || v > 4) return LoadFault::kSampling;
    l.h[c] = static_cast<std::uint8_t>(h);
    l.v[c] = static_cast<std::uint8_t>(v);
    l.hmax = std::max(l.hmax, h);
    l.vmax = std::max(l.vmax, v);
  }
  if (l.components == 1) {  // one component's scan has one block per MCU
    l.h[0] = l.v[0] = 1;
    l.hmax = l.vmax = 1;
    layout = l;
    return LoadFault::kNone;
  }
  l.blocks = 0;
  for (int c = 0; c < l.components; ++c) {
    if (l.hmax % l.h[c] != 0 || l.vmax % l.v[c] != 0) return LoadFault::kSampling;
    l.first[c] = static_cast<std::uint8_t>(l.blocks);
    l.blocks += l.h[c] * l.v[c];
  }
  if (l.blocks > kMaxMcuBlocks) return LoadFault::kSampling;
  const auto once = [&](int c) { return l.h[c] == 1 && l.v[c] == 1; };
  l.fast = model == ColourModel::kYCbCr && l.components == 3 && l.hmax <= 2 && l.vmax <= 2 &&
           once(1) && once(2);
  layout = l;
  return LoadFault::kNone;
}

}  // namespace formats::jpeg
