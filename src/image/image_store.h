// The image store: two planes of maxv rows by maxh pixel words (the working image and
// the processed image) plus the row scratch buffer, allocated once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "image/area_average.h"
#include "image/plane.h"

namespace img {

// Zero-filled memory from the operating system, reserved at once and filled a small page at a
// time as it is touched, so a buffer costs only what pictures reach of it.
class BigBuffer {
 public:
  BigBuffer() = default;
  BigBuffer(const BigBuffer&) = delete;
  BigBuffer& operator=(const BigBuffer&) = delete;
  BigBuffer(BigBuffer&& other) noexcept;
  BigBuffer& operator=(BigBuffer&& other) noexcept;
  ~BigBuffer();

  // Returns false when the memory cannot be had.
  bool allocate(std::size_t bytes);
  // Whether any page from `offset` on has been touched (written, or read once) since the
  // memory was allocated, as far as the operating system tells; true when it cannot tell.
  bool touched_from(std::size_t offset) const;
  // Gives the pages back to the system: the memory stays set aside and reads as zero.
  void discard();
  void* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void release();
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// The machine's physical memory in bytes, or 0 when it cannot be told.
std::uint64_t physical_memory_bytes();

struct ImageStore {
  std::int32_t maxh = 0;   // columns of each plane
  std::int32_t maxv = 0;   // rows of each plane
  std::int32_t width = 0;  // the picture: the top-left width x height rectangle
  std::int32_t height = 0;

  BigBuffer working_memory;
  BigBuffer processed_memory;
  BigBuffer row_memory;  // maxh * 8 bytes: a row of 16-bit RGBA samples at most
  // A picture larger than the planes is reduced on load to the largest size that fits (an
  // exact area average, see formats/row_sink.h); when off it is cut, "size is too large".
  bool reduce_large = true;
  // A picture whose file carries a colour profile is converted from it to sRGB on load
  // (formats/colour_profile.h); when off its pixels are taken as sRGB.
  bool manage_colour = true;
  // When above 0, the box an upright picture is reduced to fit within (at most the planes).
  std::int32_t fit_width = 0;
  std::int32_t fit_height = 0;
  ResizeWorkspace reduce_workspace;  // the average's scratch, for maxh columns

  Plane working() const { return {static_cast<Pixel*>(working_memory.data()), maxh}; }
  Plane processed() const { return {static_cast<Pixel*>(processed_memory.data()), maxh}; }
  // The picture in either plane.
  Picture working_picture() const { return {working(), width, height}; }
  Picture processed_picture() const { return {processed(), width, height}; }
  std::uint8_t* row_buffer() const { return static_cast<std::uint8_t*>(row_memory.data()); }
  bool has_picture() const { return width >= 1 && height >= 1; }

  // Allocates everything for the given maxima; on failure says why in `error`. Two planes
  // larger than the machine's physical memory are refused.
  bool allocate(std::int32_t max_width, std::int32_t max_height, std::string& error);
};

}  // namespace img
