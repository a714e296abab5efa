// The Exif block of a JPEG file: its orientation tag (how the stored pixels must be mirrored
// and turned to stand upright: 1 as stored, 2 to 8 the other seven ways), and the block a
// saved picture carries on.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace formats {

// The orientation (1 to 8) in the payload of an APP1 segment (after its length field);
// 1 when the segment is not Exif, holds no orientation tag, or is damaged in any way.
int exif_orientation(std::span<const std::uint8_t> payload);

// Whether an APP1 payload is an Exif block ("Exif\0\0" and a TIFF header).
bool is_exif(std::span<const std::uint8_t> payload);

// The Exif block a picture of width x height keeps when saved from the file whose APP1
// payload is `payload`: the camera's data as it was, but no thumbnail (the second IFD
// unlinked and its bytes cut off, or zeroed where other data follows), the pixel size tags
// set to the new size, and orientation 1 when `upright` (the picture was turned upright).
// Empty when the payload is not Exif or any IFD or value of it lies outside the block or
// overlaps another: damaged Exif is left out rather than written on.
std::vector<std::uint8_t> exif_for_saving(std::span<const std::uint8_t> payload, std::int32_t width,
                                          std::int32_t height, bool upright);

}  // namespace formats
