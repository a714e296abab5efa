// What a frame's components are and how its MCUs are made of their blocks: the colour model
// (decided from the JFIF and Adobe segments and the component identifiers, as libjpeg
// decides it) and, for each component, its blocks in an MCU and the part of the MCU each
// of its samples covers.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "formats/jpeg/tables.h"
#include "formats/load_fault.h"

namespace formats::jpeg {

// What the segments before the first scan said about the colours.
struct ColourMarkers {
  bool jfif = false;         // a JFIF APP0 segment
  int adobe_transform = -1;  // an Adobe APP14 segment's transform flag, -1 without one
};

// The colour model of a frame of `tables.frame_components` components (1, 3 or 4).
ColourModel colour_model(const Tables& tables, const ColourMarkers& markers);

struct McuLayout {
  ColourModel model = ColourModel::kGrey;
  int components = 1;
  int hmax = 1;  // 8 x 8 parts across and down an MCU
  int vmax = 1;
  int blocks = 1;  // in an MCU
  // Per component: its blocks across and down an MCU, and the index of its first block
  // (the blocks of an MCU come component by component, each one's row by row).
  std::array<std::uint8_t, kMaxComponents> h{};
  std::array<std::uint8_t, kMaxComponents> v{};
  std::array<std::uint8_t, kMaxComponents> first{};
  // YCbCr with the luminance sampled once or twice each way and the colour differences
  // once, or grey: what the fast placement handles.
  bool fast = true;
};

// The layout of a frame of these components (1, 3 or 4) with colour model `model`;
// kSampling when the factors are outside 1..4, a component's factors do not divide the
// largest ones, or an MCU would hold more than ten blocks. A frame of one component has
// MCUs of one block, whatever its factors.
LoadFault make_layout(std::span<const Component> components, ColourModel model, McuLayout& layout);

}  // namespace formats::jpeg
