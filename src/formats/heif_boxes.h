// A HEIF file's boxes read far enough to find the frames a decoder would be handed for its
// primary picture (the picture, its grid's tiles, its alpha) and the size each one's codec
// headers announce, so that a frame far larger than the file says is refused before a
// decoder allocates it.
#pragma once

#include <cstdint>
#include <span>

namespace formats {

enum class CodedFrames {
  kUnread,    // a box layout not read here, or headers missing: the library decides
  kFit,       // every frame's codec headers agree with its size box ('ispe')
  kTooLarge,  // a frame larger than its size box allows, or than `largest_frame` pixels
};

// Every AV1 sequence header and HEVC sequence parameter set of each coded item the primary
// picture is made of (its codec configuration box and the item's own data) against the
// item's size box, rounded up to the codec's largest block; and the frames' pixels against
// `largest_frame` each and twice that together.
CodedFrames check_coded_frames(std::span<const std::uint8_t> file, std::int64_t largest_frame);

}  // namespace formats
