// Run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true on a
// noisy machine: the table at the end takes the median of the repetitions. Times are wall
// clock (libheif and libjxl decode on several threads).
//
// The load of a 12-megapixel HEIC, AVIF, JPEG XL and TIFF picture through the loader into a
// warm 4096 x 4096 store, against the library decoding the same file alone, as a program of
// its own would: libheif to interleaved RGB, libjxl (with its thread runner) to RGBA into a
// buffer allocated once, libtiff each strip decoded into a buffer allocated once (the decode
// without any conversion). Files in memory; made by bench/readers_peer.sh, which also
// measures peak memory through `bench_readers --once ours|library FILE`.
#include <benchmark/benchmark.h>
#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>
#include <libheif/heif.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/loader.h"
#include "platform/files.h"

namespace {

const char* const kPictures[] = {"p12.heic", "p12.avif", "p12.jxl", "p12.tif"};

std::string peer_script() {
  return VELDRAN_SOURCE_DIR "/bench/readers_peer.sh";
}

// Beside the other pictures the benchmark build makes: the AVIF encoder takes a while.
std::string folder() {
  return (std::filesystem::path(VELDRAN_BENCH_LARGE_BMP).parent_path() / "readers").string();
}

// libheif's decode of the primary picture to 8-bit interleaved RGB; the pixels decoded.
std::int64_t heif_alone(const std::vector<std::uint8_t>& bytes) {
  heif_context* ctx = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  std::int64_t pixels = 0;
  if (heif_context_read_from_memory_without_copy(ctx, bytes.data(), bytes.size(), nullptr).code ==
          heif_error_Ok &&
      heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok &&
      heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr)
              .code == heif_error_Ok) {
    int stride = 0;
    benchmark::DoNotOptimize(
        heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride));
    pixels = std::int64_t{heif_image_get_width(image, heif_channel_interleaved)} *
             heif_image_get_height(image, heif_channel_interleaved);
  }
  if (image != nullptr) heif_image_release(image);
  if (handle != nullptr) heif_image_handle_release(handle);
  heif_context_free(ctx);
  return pixels;
}

// libjxl's decode of the first frame to RGBA8 into `out`, on its thread runner.
std::int64_t jxl_alone(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& out) {
  JxlDecoder* d = JxlDecoderCreate(nullptr);
  void* runner =
      JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
  JxlDecoderSetParallelRunner(d, JxlThreadParallelRunner, runner);
  JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
  JxlDecoderSetInput(d, bytes.data(), bytes.size());
  JxlDecoderCloseInput(d);
  const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  JxlBasicInfo info{};
  std::int64_t pixels = 0;
  for (bool going = true; going;) {
    switch (JxlDecoderProcessInput(d)) {
      case JXL_DEC_BASIC_INFO:
        JxlDecoderGetBasicInfo(d, &info);
        if (out.size() < std::size_t{info.xsize} * info.ysize * 4) {
          out.resize(std::size_t{info.xsize} * info.ysize * 4);
        }
        break;
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
        JxlDecoderSetImageOutBuffer(d, &format, out.data(),
                                    std::size_t{info.xsize} * info.ysize * 4);
        break;
      case JXL_DEC_FULL_IMAGE:
        pixels = std::int64_t{info.xsize} * info.ysize;
        going = false;
        break;
      default:
        going = false;
    }
  }
  JxlThreadParallelRunnerDestroy(runner);
  JxlDecoderDestroy(d);
  return pixels;
}

// libtiff's decode of every strip of the first page into `out`, converted to nothing.
std::int64_t tiff_alone(const std::string& path, std::vector<std::uint8_t>& out) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (t == nullptr) return 0;
  std::uint32_t w = 0, h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  const auto strip = static_cast<std::size_t>(TIFFStripSize(t));
  if (out.size() < strip) out.resize(strip);
  for (std::uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
    if (TIFFReadEncodedStrip(t, s, out.data(), static_cast<tmsize_t>(strip)) < 0) {
      TIFFClose(t);
      return 0;
    }
  }
  TIFFClose(t);
  return std::int64_t{w} * h;
}

struct Shared {
  std::map<std::string, std::vector<std::uint8_t>> files;
  img::ImageStore store;
  std::unique_ptr<formats::JpegDecoder> decoder = std::make_unique<formats::JpegDecoder>();
  std::vector<std::uint8_t> out;
};

Shared& shared() {
  static Shared s = [] {
    Shared x;
    if (std::system((peer_script() + " make " + folder()).c_str()) != 0) {
      std::fprintf(stderr, "bench_readers: readers_peer.sh could not make the pictures\n");
    }
    std::string error;
    if (!x.store.allocate(4096, 4096, error)) std::abort();
    for (std::int64_t i = 0; i < std::int64_t{4096} * 4096; i += 1024) {
      x.store.working().px[i] = 0;
      x.store.processed().px[i] = 0;
    }
    for (const char* p : kPictures) {
      std::vector<std::uint8_t> bytes;
      platform::read_file(folder() + "/" + p, SIZE_MAX, bytes);
      x.files.emplace(p, std::move(bytes));
    }
    return x;
  }();
  return s;
}

std::int64_t library_alone(const std::string& name, const std::vector<std::uint8_t>& bytes,
                           const std::string& path, std::vector<std::uint8_t>& out) {
  if (name.ends_with(".jxl")) return jxl_alone(bytes, out);
  if (name.ends_with(".tif")) return tiff_alone(path, out);
  return heif_alone(bytes);
}

void veldran(benchmark::State& state, const std::string& name) {
  Shared& s = shared();
  bench::load_every_iteration(state, s.files[name], s.store, *s.decoder);
}

void library(benchmark::State& state, const std::string& name) {
  Shared& s = shared();
  const auto& bytes = s.files[name];
  if (bytes.empty()) return state.SkipWithError("picture missing");
  std::int64_t pixels = 0;
  for (auto _ : state) {
    pixels = library_alone(name, bytes, folder() + "/" + name, s.out);
    if (pixels == 0) return state.SkipWithError("decode failed");
  }
  bench::set_rate(state, pixels);
}

// One load, for /usr/bin/time: through the loader into a 4096 x 4096 store (its planes
// touched only where the picture goes), or by the library alone (libheif and libjxl from the
// file read into memory, libtiff from the file mapped).
int once(const std::string& who, const std::string& path) {
  if (who == "ours") {  // the file mapped for the load, as the window and converter do
    img::ImageStore store;
    std::string error;
    if (!store.allocate(4096, 4096, error)) return 1;
    formats::JpegDecoder decoder;
    return formats::load_picture(path, store, decoder).message == platform::Status::kFileLoaded ? 0
                                                                                                : 1;
  }
  std::vector<std::uint8_t> bytes;
  if (!platform::read_file(path, SIZE_MAX, bytes)) return 1;
  std::vector<std::uint8_t> out;
  return library_alone(path, bytes, path, out) > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--once") == 0) return once(argv[2], argv[3]);
  for (const char* p : kPictures) {
    const std::string name = p;
    benchmark::RegisterBenchmark(("veldran/" + name).c_str(), veldran, name)->UseRealTime();
    benchmark::RegisterBenchmark(("library/" + name).c_str(), library, name)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  bench::MedianReporter rates("MP/s", 1.0);
  benchmark::RunSpecifiedBenchmarks(&rates);

  std::printf("\n12 MP load, ms (median)\n%-10s %10s %10s %10s\n", "picture", "veldran", "library",
              "ratio");
  for (const char* p : kPictures) {
    const std::string name = p;
    const double v = rates.median("veldran/" + name + "/real_time");
    const double l = rates.median("library/" + name + "/real_time");
    const double mp = 12.0;
    std::printf("%-10s %10.1f %10.1f %9.2fx\n", p, v > 0 ? mp / v * 1000 : 0.0,
                l > 0 ? mp / l * 1000 : 0.0, v > 0 ? l / v : 0.0);
  }
  std::system((peer_script() + " memory " + folder() + " " + argv[0]).c_str());
  benchmark::Shutdown();
  return 0;
}
