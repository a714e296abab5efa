/*
 * Steps an animation through its frames and copies its RGBA canvas into the store's working plane,
 * either whole (reduced to fit as a load would) or only the rectangle the last frame changed.
 * advance and seek reset the change rectangle, then let the format's compose_next, restart_at and
 * key_frame do the work, while touch grows the rectangle. Canvas rows become pixel words through
 * AVX2, SSE2 or plain loops. Any row with a pixel that is not fully opaque is then made again by
 * the blend over black.
 */
#include "formats/animation.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "formats/format_table.h"
#include "formats/row_sink.h"
#include "formats/scratch.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#define VELDRAN_X86_KERNELS 1
#endif

namespace formats {

bool Animation::advance() {
  // Cleared first, so the rectangle covers only what this call composes; a false return after the
  // last frame reports no change.
  changed_ = img::Rect{};
  if (shown_ + 1 >= frame_count_) return false;
  return compose_next();
}

bool Animation::seek(int index) {
  changed_ = img::Rect{};
  if (index < 0 || index >= frame_count_) return false;
  if (index == shown_) return true;
  // For example, with frame 5 shown: index 8 and key frame 3 go on from 5 and compose 6, 7, 8.
  // Index 8 and key frame 7 restart at 7 and compose 7 and 8. Index 2 restarts at its key frame
  // and composes up to 2.
  const int key = key_frame(index);
  // Going on from the frame shown is never more work than starting again from the key frame.
  if (index < shown_ || key > shown_) {
    if (!restart_at(key)) return false;
  }
  while (shown_ < index) {
    if (!compose_next()) return false;
  }
  return true;
}

void Animation::touch(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  if (width < 1 || height < 1) return;
  // The rectangle's corners are inclusive: x 10 with width 4 gives x1 13.
  changed_ = img::unite(changed_, {x, y, x + width - 1, y + height - 1});
}

std::unique_ptr<Animation> open_animation(std::span<const std::uint8_t> file) {
  const Format* format = format_of(file);
  if (format == nullptr) return nullptr;
  // Other formats, and files these readers find to be still pictures, give nullptr.
  if (format->name == "GIF") return open_gif_animation(file);
  if (format->name == "WebP") return open_webp_animation(file);
  if (format->name == "PNG") return open_apng_animation(file);
  return nullptr;
}

namespace {

#ifdef VELDRAN_X86_KERNELS
// Eight pixels at a time, one byte shuffle each; false when one of them is not opaque (the
// row is then made again by the blend over black).
__attribute__((target("avx2"))) bool opaque_row_to_pixels_avx2(const std::uint8_t* rgba,
                                                               img::Pixel* out,
                                                               std::int32_t width) {
  const __m256i order =
      _mm256_setr_epi8(2, 1, 0, -128, 6, 5, 4, -128, 10, 9, 8, -128, 14, 13, 12, -128, 2, 1, 0,
                       -128, 6, 5, 4, -128, 10, 9, 8, -128, 14, 13, 12, -128);
  // Every loaded word is ANDed in, so a lane's alpha byte stays 255 only if that byte was 255 in
  // every pixel of the lane.
  __m256i all8 = _mm256_set1_epi32(-1);
  std::int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i w = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(rgba + 4 * static_cast<std::size_t>(x)));
    all8 = _mm256_and_si256(all8, w);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_shuffle_epi8(w, order));
  }
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  // The mask is -1 only when all 32 bytes compare equal, that is, when every lane's alpha byte is
  // 255.
  bool opaque =
      _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(all8, alpha), alpha)) == -1;
  // Pixels left over after the last group of eight go one at a time.
  for (; x < width; ++x) {
    std::uint32_t w;
    std::memcpy(&w, rgba + 4 * static_cast<std::size_t>(x), 4);
    opaque = opaque && (w >> 24) == 255;
    out[x] = ((w & 0xFF) << 16) | (w & 0xFF00) | ((w >> 16) & 0xFF);
  }
  return opaque;
}

bool has_avx2() {
  // The CPU check runs once; the static keeps its answer.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#endif

// A canvas row's pixels as if every one were opaque: red, green, blue bytes (a little-endian
// word) turned into the pixel word, four at a time where the processor allows. True when they
// all are, and the row is then the same the blend over black gives.
bool opaque_row_to_pixels(const std::uint8_t* rgba, img::Pixel* out, std::int32_t width) {
#ifdef VELDRAN_X86_KERNELS
  if (has_avx2()) return opaque_row_to_pixels_avx2(rgba, out, width);
#endif
  std::int32_t x = 0;
  std::uint32_t all = 0xFFFFFFFF;
#ifdef __SSE2__
  const __m128i low = _mm_set1_epi32(0xFF), middle = _mm_set1_epi32(0xFF00);
  __m128i all4 = _mm_set1_epi32(-1);
  for (; x + 4 <= width; x += 4) {
    const __m128i w =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + 4 * static_cast<std::size_t>(x)));
    all4 = _mm_and_si128(all4, w);
    // Red moves from bits 0 to 7 up to bits 16 to 23, green stays, blue comes down from bits 16 to
    // 23, and alpha is dropped. Bytes 11 22 33 FF (word 0xFF332211) give 0x112233.
    const __m128i p = _mm_or_si128(
        _mm_or_si128(_mm_slli_epi32(_mm_and_si128(w, low), 16), _mm_and_si128(w, middle)),
        _mm_and_si128(_mm_srli_epi32(w, 16), low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), p);
  }
  alignas(16) std::uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), all4);
  // The four lanes fold into one word; without SSE2, `all` starts as all ones, so only the loop
  // below decides.
  all = lanes[0] & lanes[1] & lanes[2] & lanes[3];
#endif
  for (; x < width; ++x) {
    std::uint32_t w;
    std::memcpy(&w, rgba + 4 * static_cast<std::size_t>(x), 4);
    all &= w;
    out[x] = ((w & 0xFF) << 16) | (w & 0xFF00) | ((w >> 16) & 0xFF);
  }
  return (all >> 24) == 255;
}

}  // namespace

platform::Status place_canvas(const Animation& animation, img::ImageStore& store) {
  const std::int32_t width = animation.width(), height = animation.height();
  // Reduction to fit the store happens here, as in a load; when it does not fit, the store is left
  // unchanged.
  const StoredSize size = stored_size(store, width, height);
  if (!size.fits) return platform::Status::kSizeTooLarge;
  RowSink sink(store, store.working(), width, height, size);
  if (!sink.ok()) return platform::Status::kSizeTooLarge;
  const std::uint8_t* canvas = animation.canvas();
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = canvas + static_cast<std::size_t>(y) * row_bytes;
    if (!opaque_row_to_pixels(in, sink.row(y), width)) rgba_row_over_black(in, sink.row(y), width);
    sink.put();
  }
  sink.finish();
  // The store's size changes only after every row has been written.
  store.width = size.width;
  store.height = size.height;
  return platform::Status::kFileLoaded;
}

bool place_canvas_change(const Animation& animation, img::ImageStore& store) {
  const std::int32_t width = animation.width(), height = animation.height();
  const StoredSize size = stored_size(store, width, height);
  // Only a canvas held unreduced at its own size can be patched; otherwise the caller places the
  // whole canvas.
  if (!size.fits || size.reduced || store.width != width || store.height != height) return false;
  const img::Rect c = animation.changed();
  if (c.empty()) return true;
  // A rectangle outside the canvas would index past its rows, so nothing is written.
  if (c.x0 < 0 || c.y0 < 0 || c.x1 >= width || c.y1 >= height) return false;
  const std::uint8_t* canvas = animation.canvas();
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  // Corners 3 and 7 give 5 columns.
  const std::int32_t columns = c.x1 - c.x0 + 1;
  const img::Plane target = store.working();
  for (std::int32_t y = c.y0; y <= c.y1; ++y) {
    const std::uint8_t* in =
        canvas + static_cast<std::size_t>(y) * row_bytes + 4 * std::size_t(c.x0);
    img::Pixel* out = target.row(y) + c.x0;
    if (!opaque_row_to_pixels(in, out, columns)) rgba_row_over_black(in, out, columns);
  }
  return true;
}

}  // namespace formats
