// A plane of pixel words: 0x00RRGGBB, byte 0 blue, byte 1 green, byte 2 red, byte 3 zero.
// Planes are views; the memory belongs to the image store or the back buffer. A picture is
// a plane with its size, and a rectangle names a block of pixels.
#pragma once

#include <algorithm>
#include <cstdint>

namespace img {

using Pixel = std::uint32_t;

constexpr Pixel make_pixel(int red, int green, int blue) {
  return (static_cast<Pixel>(red) << 16) | (static_cast<Pixel>(green) << 8) |
         static_cast<Pixel>(blue);
}
constexpr int red_of(Pixel p) {
  return static_cast<int>((p >> 16) & 0xFF);
}
constexpr int green_of(Pixel p) {
  return static_cast<int>((p >> 8) & 0xFF);
}
constexpr int blue_of(Pixel p) {
  return static_cast<int>(p & 0xFF);
}

// A writable view of pixel words; row y starts at px + y * stride.
struct Plane {
  Pixel* px = nullptr;
  std::int32_t stride = 0;  // pixel words per row

  Pixel* row(std::int32_t y) const { return px + static_cast<std::int64_t>(y) * stride; }
  Pixel& at(std::int32_t x, std::int32_t y) const { return row(y)[x]; }
};

// A read-only view.
struct ConstPlane {
  const Pixel* px = nullptr;
  std::int32_t stride = 0;

  ConstPlane() = default;
  ConstPlane(const Pixel* p, std::int32_t s) : px(p), stride(s) {}
  ConstPlane(const Plane& p) : px(p.px), stride(p.stride) {}  // NOLINT: views convert freely
  const Pixel* row(std::int32_t y) const { return px + static_cast<std::int64_t>(y) * stride; }
  Pixel at(std::int32_t x, std::int32_t y) const { return row(y)[x]; }
};

// A picture: the top-left width x height pixels of a plane.
struct Picture {
  Plane plane;
  std::int32_t width = 0;
  std::int32_t height = 0;

  bool empty() const { return width < 1 || height < 1; }
};

// A read-only picture.
struct ConstPicture {
  ConstPlane plane;
  std::int32_t width = 0;
  std::int32_t height = 0;

  ConstPicture() = default;
  ConstPicture(ConstPlane p, std::int32_t w, std::int32_t h) : plane(p), width(w), height(h) {}
  ConstPicture(const Picture& p)  // NOLINT: pictures convert as their planes do
      : plane(p.plane), width(p.width), height(p.height) {}
  bool empty() const { return width < 1 || height < 1; }
};

// Columns x0 ... x1 of rows y0 ... y1, both ends included; empty when an end comes before
// its start.
struct Rect {
  std::int32_t x0 = 0, y0 = 0;
  std::int32_t x1 = -1, y1 = -1;

  bool empty() const { return x1 < x0 || y1 < y0; }
};

// The smallest rectangle holding both (either may be empty).
inline Rect unite(const Rect& a, const Rect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

}  // namespace img
