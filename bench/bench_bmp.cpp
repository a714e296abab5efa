// BMP load and save throughput against a plain read or write of the same bytes, in MB/s
// of file data, on the 1-megapixel 24-bit picture, a 12-megapixel one made from it, and the
// 12-megapixel one at 8 bits with a 256-colour palette (load and read only).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/bmp_writer.h"
#include "formats/loader.h"
#include "platform/files.h"

namespace {

struct Shared {
  img::ImageStore store;
  std::unique_ptr<formats::JpegDecoder> decoder = std::make_unique<formats::JpegDecoder>();
  std::vector<std::uint8_t> buffer;  // the peers' plain reads and writes
  std::string folder;
  std::string small_bmp;   // 1152 x 864
  std::string large_bmp;   // 4000 x 3000, tiled from the small one
  std::string large_bmp8;  // the same at 8 bits, each pixel's colour at 3, 3 and 2 bits
};

// An 8-bit BMP with a 3-3-2 palette of `picture`, written as other programs write one.
void write_bmp8(const std::string& path, img::ConstPicture picture) {
  // One byte per pixel, and each BMP row is padded up to a multiple of 4 bytes. For example, width
  // 4000 gives 4000 and width 1153 gives 1156.
  const std::int64_t stride = (picture.width + 3) & ~3;
  // Room for the 14-byte file header, the 40-byte info header and 256 four-byte palette entries,
  // then the rows. For 4000 x 3000 that is 54 + 1024 + 12,000,000 = 12,001,078 bytes, all zero to
  // start, so the fields not written below (compression and colour counts) and the row padding
  // stay 0.
  std::vector<std::uint8_t> file(54 + 1024 + static_cast<std::size_t>(stride * picture.height));
  // Stores a 32-bit value little-endian at byte `at`, as BMP fields are stored.
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put(2, static_cast<std::uint32_t>(file.size()));
  // Pixel data starts right after the headers and the palette.
  put(10, 54 + 1024);
  put(14, 40);
  put(18, static_cast<std::uint32_t>(picture.width));
  // A positive height marks the rows as stored bottom-up, which the row address below follows.
  put(22, static_cast<std::uint32_t>(picture.height));
  // Planes = 1 (16 bits at offset 26) and bits per pixel = 8 (16 bits at offset 28), packed into
  // one 32-bit write.
  put(26, 1 | (8 << 16));
  for (std::uint32_t k = 0; k < 256; ++k) {
    // Entry k is stored blue, green, red, with k's low 2 bits giving blue (times 85), its next 3
    // bits green and its top 3 bits red (times 36). For example, k = 255 gives blue 255, green 252
    // and red 252.
    put(54 + 4 * k, ((k & 3) * 85) | (((k >> 2) & 7) * 36 << 8) | ((k >> 5) * 36 << 16));
  }
  for (std::int32_t y = 0; y < picture.height; ++y) {
    std::uint8_t* row = file.data() + 54 + 1024 + stride * (picture.height - 1 - y);
    for (std::int32_t x = 0; x < picture.width; ++x) {
      const img::Pixel p = picture.plane.at(x, y);
      // Builds the palette index from the top 3 bits of red, 3 of green and 2 of blue, matching
      // the palette layout. For example, (200, 100, 50) gives 192 | 12 | 0 = 204, whose entry is
      // red 216, green 108, blue 0.
      row[x] = static_cast<std::uint8_t>((img::red_of(p) >> 5 << 5) | (img::green_of(p) >> 5 << 2) |
                                         (img::blue_of(p) >> 6));
    }
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // The whole file goes out in one fwrite, and a failed open or a short write ends the run.
  if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size()) std::abort();
  std::fclose(f);
}

// Whether the pictures of the run were made (the first benchmark makes them).
bool pictures_made = false;

Shared& shared() {
  static Shared s = [] {
    // Set only once this builds the pictures, so main removes the folder only when something was
    // made. Calling shared() there unconditionally would build the pictures even when every
    // benchmark was filtered out.
    pictures_made = true;
    Shared x;
    std::string error;
    // 4096 x 4096 holds the 4000 x 3000 picture made below.
    if (!x.store.allocate(4096, 4096, error)) std::abort();
    // mkdtemp rewrites the X's in place, so the pattern must be a writable array and not a string
    // literal.
    char pattern[] = "/tmp/veldran-bench-bmp-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    x.folder = pattern;
    x.small_bmp = std::string(VELDRAN_BENCH_PICTURES) + "/p1_1152x864.bmp";
    x.large_bmp = x.folder + "/large.bmp";
    x.large_bmp8 = x.folder + "/large8.bmp";
    if (formats::load_picture(x.small_bmp, x.store, *x.decoder).message !=
        platform::Status::kFileLoaded) {
      std::abort();
    }
    const img::Plane p = x.store.working();
    for (std::int32_t y = 0; y < 3000; ++y) {
      // Tiles the small picture across the plane in place. Every pixel read lies in the 1152 x 864
      // corner, and that corner is only ever rewritten with its own value, so the source survives.
      // For example, (2500, 1000) takes (196, 136).
      for (std::int32_t x0 = 0; x0 < 4000; ++x0) p.at(x0, y) = p.at(x0 % 1152, y % 864);
    }
    if (formats::save_bmp(x.large_bmp, 24, {p, 4000, 3000}, {.row_buffer = x.store.row_buffer()}) !=
        platform::Status::kFileSaved) {
      std::abort();
    }
    write_bmp8(x.large_bmp8, {p, 4000, 3000});
    return x;
  }();
  return s;
}

// 0 is the small picture, 1 the large one, and any other value the 8-bit one.
const std::string& picture(int which) {
  return which == 0 ? shared().small_bmp : which == 1 ? shared().large_bmp : shared().large_bmp8;
}

// Gives the total over all iterations, so the library reports bytes per second.
void set_rate(benchmark::State& state, std::int64_t bytes) {
  state.SetBytesProcessed(bytes * static_cast<std::int64_t>(state.iterations()));
}

void load(benchmark::State& state) {
  Shared& s = shared();
  for (auto _ : state) {
    if (formats::load_picture(picture(static_cast<int>(state.range(0))), s.store, *s.decoder)
            .message != platform::Status::kFileLoaded) {
      return state.SkipWithError("load failed");
    }
  }
  // The rate counts the size the file's layout implies for the picture just loaded. Arg 0 gives 54
  // + 864 x 3456 = 2,986,038 bytes, arg 1 gives 36,000,054, and arg 2 adds the 1024-byte palette
  // to 3000 rows of 4000 bytes.
  const std::int64_t bytes_per_pixel = state.range(0) == 2 ? 1 : 3;
  set_rate(state, (state.range(0) == 2 ? 54 + 1024 : 54) +
                      std::int64_t{s.store.height} *
                          ((s.store.width * bytes_per_pixel + 3) & ~std::int64_t{3}));
}

void plain_read(benchmark::State& state) {
  Shared& s = shared();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    // The same reused buffer each time, with the rate taken from the bytes actually read.
    platform::read_file(picture(static_cast<int>(state.range(0))), SIZE_MAX, s.buffer);
    bytes = static_cast<std::int64_t>(s.buffer.size());
    benchmark::DoNotOptimize(s.buffer.data());
  }
  set_rate(state, bytes);
}

void save(benchmark::State& state) {
  Shared& s = shared();
  // The load happens once, outside the timed loop. Every save is 24-bit, which is why main
  // registers no save of the 8-bit picture.
  formats::load_picture(picture(static_cast<int>(state.range(0))), s.store, *s.decoder);
  const std::string out = s.folder + "/saved.bmp";
  for (auto _ : state) {
    if (formats::save_bmp(out, 24, s.store.working_picture(),
                          {.row_buffer = s.store.row_buffer()}) != platform::Status::kFileSaved) {
      return state.SkipWithError("save failed");
    }
  }
  set_rate(state, 54 + std::int64_t{s.store.height} * ((s.store.width * 3 + 3) & ~3));
}

// The same bytes written with one write call into a new file, flushed and renamed like a
// save.
void plain_write(benchmark::State& state) {
  Shared& s = shared();
  platform::read_file(picture(static_cast<int>(state.range(0))), SIZE_MAX, s.buffer);
  const auto n = static_cast<std::int64_t>(s.buffer.size());
  const std::string out = s.folder + "/plain.bmp";
  const std::string temp = s.folder + "/plain.tmp";
  for (auto _ : state) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A short write counts as a failure, like a failed open.
    if (fd < 0 || ::write(fd, s.buffer.data(), static_cast<std::size_t>(n)) != n) {
      return state.SkipWithError("write failed");
    }
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), out.c_str());
    // Syncing the folder after the rename makes the new directory entry reach the disk too.
    const int folder = ::open(s.folder.c_str(), O_RDONLY | O_DIRECTORY);
    ::fsync(folder);
    ::close(folder);
  }
  set_rate(state, n);
}

}  // namespace

int main(int argc, char** argv) {
  struct Entry {
    const char* name;
    void (*fn)(benchmark::State&);
  };
  for (const Entry& e : {Entry{"bmp_load", load}, Entry{"plain_read", plain_read},
                         Entry{"bmp_save", save}, Entry{"plain_write", plain_write}}) {
    // UseRealTime adds "/real_time" to each name, which the table's lookups rely on.
    benchmark::RegisterBenchmark(e.name, e.fn)->Arg(0)->Arg(1)->UseRealTime();
  }
  benchmark::RegisterBenchmark("bmp_load", load)->Arg(2)->UseRealTime();
  benchmark::RegisterBenchmark("plain_read", plain_read)->Arg(2)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  // Takes the median of each benchmark's bytes_per_second over the repetitions, scaled by 1e-6 to
  // MB/s.
  bench::MedianReporter reporter("bytes_per_second", 1e-6);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-12s %12s %12s %8s %12s %12s %8s\n", "picture", "load MB/s", "read MB/s", "ratio",
              "save MB/s", "write MB/s", "ratio");
  for (const char* arg : {"0", "1", "2"}) {
    auto rate = [&](const char* who) {
      // Builds names such as "bmp_load/1/real_time".
      return reporter.median(std::string(who) + "/" + arg + "/real_time");
    };
    const double l = rate("bmp_load"), r = rate("plain_read"), s = rate("bmp_save"),
                 w = rate("plain_write");
    const char* name = arg[0] == '0' ? "1 MP" : arg[0] == '1' ? "12 MP" : "12 MP 8-bit";
    // A ratio prints as 0 when the peer's rate is 0, rather than dividing by it.
    std::printf("%-12s %12.0f %12.0f %7.2fx %12.0f %12.0f %7.2fx\n", name, l, r,
                r > 0 ? l / r : 0.0, s, w, w > 0 ? s / w : 0.0);
  }
  benchmark::Shutdown();
  // The pictures made for the run (48 MB) go with it.
  if (pictures_made) std::filesystem::remove_all(shared().folder);
  return 0;
}
