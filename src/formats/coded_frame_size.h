// The frame size an AV1 or HEVC stream's own headers announce, read before any decoder sees
// them: the AV1 sequence header's largest frame, the HEVC sequence parameter set's coded
// picture (padding included, before the conformance window crops it).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace formats {

struct CodedSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The largest frame an AV1 sequence header allows (max_frame_width_minus_1 + 1, ...);
// `payload` is the OBU's payload, after its header and size. Nothing when it is cut short.
std::optional<CodedSize> av1_sequence_frame(std::span<const std::uint8_t> payload);

// The coded picture of an HEVC sequence parameter set; `nal` is the whole NAL unit, its
// two-byte header first, emulation prevention bytes still in. Nothing when it is cut short
// or is no such set.
std::optional<CodedSize> hevc_sps_frame(std::span<const std::uint8_t> nal);

}  // namespace formats
