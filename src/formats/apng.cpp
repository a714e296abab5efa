// Animated PNG files. Their frames are read by this small reader of the animation chunks
// (acTL, fcTL, fdAT); each frame's data, put together as a PNG of the frame's size with the
// file's palette and transparency, is decoded by libspng a row at a time onto the canvas.
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "formats/canvas_animation.h"
#include "formats/scratch.h"

namespace formats {
namespace {

constexpr std::size_t kSignature = 8;
constexpr std::uint8_t kSignatureBytes[kSignature] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t big_endian(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

void put_big_endian(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  out.insert(out.end(), b, b + 4);
}

// One chunk of the file: where it starts (its length field) and its data.
struct Chunk {
  std::size_t at = 0;
  std::uint32_t length = 0;
  const std::uint8_t* type = nullptr;
  const std::uint8_t* data = nullptr;
  bool is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
  std::size_t end() const { return at + 12 + std::size_t{length}; }
};

// The chunk at `at`, when it lies whole in the file.
bool chunk_at(std::span<const std::uint8_t> file, std::size_t at, Chunk& c) {
  if (at + 12 > file.size()) return false;
  c.at = at;
  c.length = big_endian(file.data() + at);
  if (c.length > file.size() - at - 12) return false;
  c.type = file.data() + at + 4;
  c.data = c.type + 4;
  return true;
}

bool is_png(std::span<const std::uint8_t> file) {
  return file.size() >= kSignature && std::memcmp(file.data(), kSignatureBytes, kSignature) == 0;
}

// A frame control chunk's fields, and where the frame's data chunks start.
struct FrameControl {
  FrameLayout layout;
  bool blend_over = false;
  int delay_ms = 0;
  std::size_t data_from = 0;
  bool from_idat = false;  // the frame is the default picture, its data the IDAT chunks
};

bool read_control(const Chunk& c, FrameControl& f) {
  if (c.length != 26) return false;
  const std::uint8_t* d = c.data;
  const std::uint32_t w = big_endian(d + 4), h = big_endian(d + 8);
  const std::uint32_t x = big_endian(d + 12), y = big_endian(d + 16);
  if (w < 1 || h < 1 || w > 0x7FFFFFFF || h > 0x7FFFFFFF || x > 0x7FFFFFFF || y > 0x7FFFFFFF) {
    return false;
  }
  f.layout.x = static_cast<std::int32_t>(x);
  f.layout.y = static_cast<std::int32_t>(y);
  f.layout.width = static_cast<std::int32_t>(w);
  f.layout.height = static_cast<std::int32_t>(h);
  const std::uint32_t numerator = (d[20] << 8) | d[21];
  const std::uint32_t denominator = ((d[22] << 8) | d[23]) == 0 ? 100 : ((d[22] << 8) | d[23]);
  f.delay_ms = static_cast<int>((numerator * 1000 + denominator / 2) / denominator);
  if (d[24] > 2 || d[25] > 1) return false;
  f.layout.disposal = d[24] == 1   ? Disposal::kClear
                      : d[24] == 2 ? Disposal::kRestore
                                   : Disposal::kKeep;
  f.blend_over = d[25] == 1;
  return true;
}

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// A source pixel over the canvas's: the alpha compositing of the format, rounded.
void blend_over(const std::uint8_t* src, std::uint8_t* dst) {
  const std::uint32_t sa = src[3];
  if (sa == 255) {
    std::memcpy(dst, src, 4);
    return;
  }
  if (sa == 0) return;
  const std::uint32_t da = dst[3] * (255 - sa);  // the canvas's weight, times 255
  const std::uint32_t total = sa * 255 + da;     // the result's alpha, times 255
  for (int i = 0; i < 3; ++i) {
    dst[i] = static_cast<std::uint8_t>((src[i] * sa * 255 + dst[i] * da + total / 2) / total);
  }
  dst[3] = static_cast<std::uint8_t>((total + 127) / 255);
}

// Red, green, blue bytes made opaque pixels; a word is read from each pixel's first byte, so
// one byte past the row is read.
void opaque_rgb_to_rgba(const std::uint8_t* rgb, std::uint8_t* rgba, std::uint32_t width) {
  for (std::size_t x = 0; x < width; ++x) {
    std::uint32_t w;
    std::memcpy(&w, rgb + 3 * x, 4);
    w |= 0xFF000000u;  // the fourth byte, little-endian
    std::memcpy(rgba + 4 * x, &w, 4);
  }
}

class ApngAnimation : public CanvasAnimation {
 public:
  explicit ApngAnimation(std::span<const std::uint8_t> file) : file_(file) {}

  bool open() {
    if (!is_png(file_)) return false;
    Chunk c;
    if (!chunk_at(file_, kSignature, c) || !c.is("IHDR") || c.length != 13) return false;
    header_ = c;
    const std::uint32_t w = big_endian(c.data), h = big_endian(c.data + 4);
    if (w < 1 || h < 1 || w > (1u << 20) || h > (1u << 20) ||
        std::uint64_t{w} * h > (std::uint64_t{1} << 26)) {
      return false;
    }
    bool animated = false, idat_seen = false;
    int plays = 1;
    for (std::size_t at = c.end(); chunk_at(file_, at, c); at = c.end()) {
      if (c.is("IEND")) break;
      if (c.is("acTL") && c.length == 8 && !idat_seen) {
        animated = true;
        plays = static_cast<int>(std::min<std::uint32_t>(big_endian(c.data + 4), 65536));
      } else if ((c.is("PLTE") || c.is("tRNS")) && !idat_seen) {
        shared_.push_back(c);
      } else if (c.is("fcTL")) {
        FrameControl f;
        if (!read_control(c, f) || f.layout.x > static_cast<std::int32_t>(w) - f.layout.width ||
            f.layout.y > static_cast<std::int32_t>(h) - f.layout.height) {
          return false;
        }
        f.data_from = c.end();
        f.from_idat = !idat_seen;
        controls_.push_back(f);
      } else if (c.is("IDAT")) {
        if (!idat_seen && controls_.empty()) still_is_first_ = false;
        idat_seen = true;
      }
    }
    if (!animated || controls_.size() < 2) return false;
    // The first frame is drawn on a clear canvas, and "restore" brings back a clear one.
    if (controls_[0].layout.disposal == Disposal::kRestore) {
      controls_[0].layout.disposal = Disposal::kClear;
    }
    for (const FrameControl& f : controls_) {
      FrameLayout layout = f.layout;
      layout.replaces = !f.blend_over;
      layouts_.push_back(layout);
    }
    frame_count_ = static_cast<int>(controls_.size());
    plays_ = plays;
    try {
      row_.resize(static_cast<std::size_t>(w) * 8);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return make_canvas(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
  }

 protected:
  bool restart_at(int index) override {
    clear();
    shown_ = index - 1;
    return true;
  }

  bool compose_next() override {
    const int next = shown_ + 1;
    const FrameControl& f = controls_[static_cast<std::size_t>(next)];
    if (!frame_stream(f)) return false;
    // Every byte of the data is checked by its chunk's CRC above: the longer check of the
    // inflated rows adds nothing.
    const std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(SPNG_CTX_IGNORE_ADLER32));
    spng_ihdr ihdr{};
    if (!ctx || spng_set_png_buffer(ctx.get(), stream_.data(), stream_.size()) != 0 ||
        spng_get_ihdr(ctx.get(), &ihdr) != 0) {
      return false;
    }
    const bool wide = ihdr.bit_depth == 16;
    // 8-bit RGB without transparency comes as the file has it, three bytes a pixel, and is
    // made opaque here: every pixel then replaces the canvas's, blended or not.
    const bool rgb =
        ihdr.bit_depth == 8 && ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR &&
        ihdr.interlace_method == 0 &&
        std::none_of(shared_.begin(), shared_.end(), [](const Chunk& c) { return c.is("tRNS"); });
    const std::size_t row_bytes = static_cast<std::size_t>(ihdr.width) * (wide ? 8 : rgb ? 3 : 4);
    const int format = wide ? SPNG_FMT_RGBA16 : rgb ? SPNG_FMT_PNG : SPNG_FMT_RGBA8;
    if (spng_decode_image(ctx.get(), nullptr, 0, format,
                          SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0) {
      return false;
    }
    begin_frame(layouts_[static_cast<std::size_t>(next)]);
    constexpr std::uint32_t kFirstColumn[7] = {0, 4, 0, 2, 0, 1, 0};
    constexpr std::uint32_t kColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};
    // Whole 8-bit rows that replace the canvas's pixels are decoded where they go.
    const bool straight = !wide && !rgb && ihdr.interlace_method == 0 && !f.blend_over;
    int r = 0;
    while (r == 0) {
      spng_row_info info{};
      r = spng_get_row_info(ctx.get(), &info);
      if (r != 0) break;
      std::uint8_t* out = row(f.layout.y + static_cast<std::int32_t>(info.row_num)) +
                          static_cast<std::size_t>(f.layout.x) * 4;
      r = spng_decode_row(ctx.get(), straight ? out : row_.data(), row_bytes);
      if (r != 0 && r != SPNG_EOI) break;
      if (straight) continue;
      if (rgb) {
        opaque_rgb_to_rgba(row_.data(), out, ihdr.width);
        continue;
      }
      const int pass =
          ihdr.interlace_method != 0 && info.pass >= 0 && info.pass < 7 ? info.pass : 6;
      for (std::uint32_t x = kFirstColumn[pass]; x < ihdr.width; x += kColumnStep[pass]) {
        std::uint8_t px[4];
        if (wide) {
          const auto* s = reinterpret_cast<const std::uint16_t*>(row_.data()) + 4 * std::size_t{x};
          for (int i = 0; i < 4; ++i) px[i] = static_cast<std::uint8_t>(reduce_16(s[i]));
        } else {
          std::memcpy(px, row_.data() + 4 * std::size_t{x}, 4);
        }
        std::uint8_t* d = out + 4 * std::size_t{x};
        if (f.blend_over) {
          blend_over(px, d);
        } else {
          std::memcpy(d, px, 4);
        }
      }
    }
    if (r != SPNG_EOI) return false;
    delay_ms_ = frame_delay_ms(f.delay_ms);
    shown_ = next;
    return true;
  }

 private:
  void put_chunk(const char* type, const std::uint8_t* data, std::uint32_t length) {
    put_big_endian(stream_, length);
    const std::size_t at = stream_.size();
    stream_.insert(stream_.end(), type, type + 4);
    stream_.insert(stream_.end(), data, data + length);
    put_big_endian(stream_, static_cast<std::uint32_t>(
                                crc32(0, stream_.data() + at, static_cast<uInt>(length + 4))));
  }

  // The frame as a PNG of its own: the file's header at the frame's size, its palette and
  // transparency, and the frame's data as IDAT chunks.
  bool frame_stream(const FrameControl& f) {
    stream_.assign(kSignatureBytes, kSignatureBytes + kSignature);
    std::uint8_t header[13];
    std::memcpy(header, header_.data, 13);
    const auto w = static_cast<std::uint32_t>(f.layout.width);
    const auto h = static_cast<std::uint32_t>(f.layout.height);
    for (int i = 0; i < 4; ++i) {
      header[i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
      header[4 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
    }
    put_chunk("IHDR", header, 13);
    for (const Chunk& c : shared_) {
      stream_.insert(stream_.end(), file_.data() + c.at, file_.data() + c.end());
    }
    const char* const data_type = f.from_idat ? "IDAT" : "fdAT";
    const std::uint32_t skip = f.from_idat ? 0 : 4;  // an fdAT's data starts with its number
    bool any = false;
    Chunk c;
    for (std::size_t at = f.data_from; chunk_at(file_, at, c); at = c.end()) {
      if (c.is("fcTL") || c.is("IEND")) break;
      if (!c.is(data_type) || c.length < skip) continue;
      // The file's own check of the data, which the chunk made here no longer carries.
      if (crc32(0, c.type, static_cast<uInt>(c.length + 4)) != big_endian(c.data + c.length)) {
        return false;
      }
      put_chunk("IDAT", c.data + skip, c.length - skip);
      any = true;
    }
    put_chunk("IEND", nullptr, 0);
    return any;
  }

  std::span<const std::uint8_t> file_;
  Chunk header_;
  std::vector<Chunk> shared_;  // PLTE and tRNS
  std::vector<FrameControl> controls_;
  std::vector<std::uint8_t> stream_;  // the frame being decoded, as a PNG; grows, then stays
  std::vector<std::uint8_t> row_;     // one decoded row of the canvas's width at most
};

}  // namespace

std::unique_ptr<Animation> open_apng_animation(std::span<const std::uint8_t> file) {
  auto animation = std::make_unique<ApngAnimation>(file);
  if (!animation->open()) return nullptr;
  return animation;
}

bool png_is_animated(std::span<const std::uint8_t> file) {
  if (!is_png(file)) return false;
  Chunk c;
  for (std::size_t at = kSignature; chunk_at(file, at, c); at = c.end()) {
    if (c.is("IDAT") || c.is("IEND")) return false;
    if (c.is("acTL")) return c.length == 8 && big_endian(c.data) >= 2;
  }
  return false;
}

}  // namespace formats
