// Test pictures made with the libjpeg-turbo command-line tools: a synthetic photograph
// written as PPM, the tools run on files in a scratch folder, and their PGM or PPM output
// read back.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "test_files.h"

namespace formats_test {

// A synthetic photograph: smooth shading, edges, fine texture and noise.
inline void write_source(const std::string& path, int w, int h) {
  std::mt19937 rng(static_cast<unsigned>(w * 131 + h));
  std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
      const int noise = static_cast<int>(rng() % 21) - 10;
      const int edge = ((x / 13 + y / 11) % 3 == 0) ? 60 : 0;
      const int r = static_cast<int>(200 * fx + 40 * std::sin(y * 0.3)) + noise + edge;
      const int g = static_cast<int>(180 * fy + 50 * std::cos(x * 0.21)) + noise;
      const int b = static_cast<int>(120 + 100 * std::sin((x + y) * 0.05)) - edge + noise;
      for (int v : {r, g, b}) s += static_cast<char>(std::clamp(v, 0, 255));
    }
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(s.data(), 1, s.size(), f);
  std::fclose(f);
}

// True when every named tool is on the PATH.
inline bool tools_available(std::initializer_list<const char*> tools) {
  for (const char* t : tools) {
    if (std::system(("command -v " + std::string(t) + " >/dev/null 2>&1").c_str()) != 0) {
      return false;
    }
  }
  return true;
}

inline bool run(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

struct Raster {
  int width = 0, height = 0, channels = 0;
  Bytes data;
};

// Reads a binary PGM or PPM as djpeg writes it.
inline bool read_pnm(const std::string& path, Raster& out) {
  const Bytes b = read_bytes(path);
  std::size_t at = 0;
  auto token = [&]() {
    while (at < b.size() && std::isspace(b[at])) ++at;
    std::string t;
    while (at < b.size() && !std::isspace(b[at])) t += static_cast<char>(b[at++]);
    return t;
  };
  const std::string magic = token();
  if (magic != "P5" && magic != "P6") return false;
  out.channels = magic == "P6" ? 3 : 1;
  out.width = std::stoi(token());
  out.height = std::stoi(token());
  token();  // maximum value
  ++at;
  out.data.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.end());
  return out.data.size() == static_cast<std::size_t>(out.width) * out.height * out.channels;
}

// Appends `v` as a `bytes`-byte number in the byte order of the Exif block.
inline void put_number(Bytes& p, std::uint32_t v, int bytes, bool big_endian) {
  for (int i = 0; i < bytes; ++i) {
    const int shift = big_endian ? 8 * (bytes - 1 - i) : 8 * i;
    p.push_back(static_cast<std::uint8_t>(v >> shift));
  }
}

// An Exif payload ("Exif\0\0", TIFF header, one IFD) holding one entry; `edit` may damage it.
inline Bytes exif_payload(bool big_endian, int tag, int type, std::uint32_t count, int value,
                          const std::function<void(Bytes&)>& edit = {}) {
  Bytes p = {'E', 'x', 'i', 'f', 0, 0};
  auto put = [&](std::uint32_t v, int bytes) { put_number(p, v, bytes, big_endian); };
  p.push_back(big_endian ? 'M' : 'I');
  p.push_back(big_endian ? 'M' : 'I');
  put(42, 2);
  put(8, 4);  // the first IFD follows the header
  put(1, 2);
  put(static_cast<std::uint32_t>(tag), 2);
  put(static_cast<std::uint32_t>(type), 2);
  put(count, 4);
  put(static_cast<std::uint32_t>(value), 2);
  put(0, 2);
  put(0, 4);  // no next IFD
  if (edit) edit(p);
  return p;
}

// A camera's Exif payload: the first IFD with the maker "Veldran", the orientation and the
// Exif IFD (pixel width and height), then a thumbnail IFD whose thumbnail (`thumbnail` bytes
// of 0xAB) ends the block. Offsets: first IFD 8, maker 50, Exif IFD 58, thumbnail IFD 88,
// thumbnail 118. `edit` may damage it.
inline Bytes camera_exif(bool big_endian, int orientation, std::uint32_t width,
                         std::uint32_t height, std::uint32_t thumbnail,
                         const std::function<void(Bytes&)>& edit = {}) {
  Bytes p = {'E', 'x', 'i', 'f', 0, 0};
  auto put = [&](std::uint32_t v, int bytes) { put_number(p, v, bytes, big_endian); };
  auto entry = [&](int tag, int type, std::uint32_t count, std::uint32_t value) {
    put(static_cast<std::uint32_t>(tag), 2);
    put(static_cast<std::uint32_t>(type), 2);
    put(count, 4);
    if (type == 3 && count == 1) {
      put(value, 2);
      put(0, 2);
    } else {
      put(value, 4);
    }
  };
  p.push_back(big_endian ? 'M' : 'I');
  p.push_back(big_endian ? 'M' : 'I');
  put(42, 2);
  put(8, 4);
  put(3, 2);  // the first IFD
  entry(0x010F, 2, 8, 50);
  entry(0x0112, 3, 1, static_cast<std::uint32_t>(orientation));
  entry(0x8769, 4, 1, 58);
  put(88, 4);
  for (const char c : std::string("Veldran", 8)) p.push_back(static_cast<std::uint8_t>(c));
  put(2, 2);  // the Exif IFD
  entry(0xA002, 4, 1, width);
  entry(0xA003, 4, 1, height);
  put(0, 4);
  put(2, 2);  // the thumbnail's IFD
  entry(0x0201, 4, 1, 118);
  entry(0x0202, 4, 1, thumbnail);
  put(0, 4);
  p.insert(p.end(), thumbnail, 0xAB);
  if (edit) edit(p);
  return p;
}

// A JPEG file with an APP1 segment holding `payload` right after the start of image.
inline Bytes with_app1(const Bytes& jpeg, const Bytes& payload) {
  const std::size_t length = payload.size() + 2;
  Bytes out = {0xFF,
               0xD8,
               0xFF,
               0xE1,
               static_cast<std::uint8_t>(length >> 8),
               static_cast<std::uint8_t>(length & 0xFF)};
  out.reserve(jpeg.size() + length + 2);
  for (const std::uint8_t b : payload) out.push_back(b);
  for (std::size_t i = 2; i < jpeg.size(); ++i) out.push_back(jpeg[i]);
  return out;
}

}  // namespace formats_test
