// Run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true on a
// noisy machine: the table at the end takes the median of the repetitions.
//
// What colour management adds to a load: the 12-megapixel photographs with an Adobe RGB
// profile (made here with littlecms, in APP2 segments) loaded through the loader with colour
// management on and off, on one thread and on two, in the same run. The peer is littlecms'
// own 8-bit transform (TYPE_BGRA_8, in place, its default optimisation) over the same
// decoded picture, one thread: what converting with it would add instead.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/loader.h"
#include "platform/files.h"

namespace {

const char* const kPictures[] = {"p12_4000x3000_420.jpg", "p12_4000x3000_444.jpg"};

cmsHPROFILE adobe_rgb() {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.19921875);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  const cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  return p;
}

// The photograph with the profile in one APP2 segment after its start marker.
std::vector<std::uint8_t> tagged(const std::string& name) {
  std::vector<std::uint8_t> jpeg;
  if (!platform::read_file(std::string(VELDRAN_BENCH_PICTURES) + "/" + name, SIZE_MAX, jpeg) ||
      jpeg.size() < 2) {
    return {};
  }
  const cmsHPROFILE p = adobe_rgb();
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(p, nullptr, &size);
  std::vector<std::uint8_t> profile(size);
  cmsSaveProfileToMem(p, profile.data(), &size);
  cmsCloseProfile(p);
  const std::size_t length = 2 + 14 + profile.size();
  std::vector<std::uint8_t> out = {0xFF,
                                   0xD8,
                                   0xFF,
                                   0xE2,
                                   static_cast<std::uint8_t>(length >> 8),
                                   static_cast<std::uint8_t>(length & 0xFF)};
  const std::string icc("ICC_PROFILE", 12);
  out.insert(out.end(), icc.begin(), icc.end());
  out.push_back(1);
  out.push_back(1);
  out.insert(out.end(), profile.begin(), profile.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

struct Shared {
  std::vector<std::vector<std::uint8_t>> files;
  img::ImageStore store;
  std::unique_ptr<formats::JpegDecoder> one = std::make_unique<formats::JpegDecoder>();
  std::unique_ptr<formats::JpegDecoder> two = std::make_unique<formats::JpegDecoder>();
};

Shared& shared() {
  static Shared s = [] {
    Shared x;
    x.one->set_threads(1);
    x.two->set_threads(2);
    std::string error;
    if (!x.store.allocate(4096, 4096, error)) std::abort();
    for (std::int64_t i = 0; i < std::int64_t{4096} * 4096; i += 1024) x.store.working().px[i] = 0;
    for (const char* name : kPictures) x.files.push_back(tagged(name));
    return x;
  }();
  return s;
}

void load(benchmark::State& state, int picture, bool colour, int threads) {
  Shared& s = shared();
  s.store.manage_colour = colour;
  bench::load_every_iteration(state, s.files[picture], s.store, threads == 2 ? *s.two : *s.one);
}

// littlecms' transform over the decoded picture (decoded again, untimed, every iteration).
void littlecms(benchmark::State& state, int picture) {
  Shared& s = shared();
  s.store.manage_colour = false;
  const cmsHPROFILE in = adobe_rgb();
  const cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  const cmsHTRANSFORM t =
      cmsCreateTransform(in, TYPE_BGRA_8, srgb, TYPE_BGRA_8, INTENT_RELATIVE_COLORIMETRIC,
                         cmsFLAGS_BLACKPOINTCOMPENSATION);
  for (auto _ : state) {
    state.PauseTiming();
    formats::load_picture_bytes(s.files[picture], s.store, *s.one);
    state.ResumeTiming();
    for (std::int32_t y = 0; y < s.store.height; ++y) {
      img::Pixel* row = s.store.working().row(y);
      cmsDoTransform(t, row, row, static_cast<cmsUInt32Number>(s.store.width));
    }
    benchmark::DoNotOptimize(s.store.working().px[0]);
  }
  bench::set_rate(state, std::int64_t{s.store.width} * s.store.height);
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(in);
}

std::string key(const char* who, int picture) {
  return std::string(who) + "/" + kPictures[picture] + "/real_time";
}

}  // namespace

int main(int argc, char** argv) {
  const int count = static_cast<int>(std::size(kPictures));
  for (int p = 0; p < count; ++p) {
    for (const int threads : {1, 2}) {
      const std::string t = threads == 2 ? "_2t" : "";
      benchmark::RegisterBenchmark(("off" + t + "/" + kPictures[p]).c_str(), load, p, false,
                                   threads)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("on" + t + "/" + kPictures[p]).c_str(), load, p, true, threads)
          ->UseRealTime();
    }
    benchmark::RegisterBenchmark((std::string("littlecms/") + kPictures[p]).c_str(), littlecms, p)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  bench::MedianReporter reporter("MP/s", 1.0);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Milliseconds for the 12 MP picture from the median rates.
  const auto ms = [&](const std::string& k) {
    const double rate = reporter.median(k);
    return rate > 0 ? 12.0 / rate * 1000 : 0.0;
  };
  std::printf("\n%-24s %9s %9s %8s %9s %9s %8s %12s\n", "picture (ms)", "off", "on", "added",
              "off 2t", "on 2t", "added", "littlecms");
  for (int p = 0; p < count; ++p) {
    const double off = ms(key("off", p)), on = ms(key("on", p));
    const double off2 = ms(key("off_2t", p)), on2 = ms(key("on_2t", p));
    std::printf("%-24s %9.1f %9.1f %7.1f%% %9.1f %9.1f %7.1f%% %12.1f\n", kPictures[p], off, on,
                off > 0 ? (on - off) / off * 100 : 0.0, off2, on2,
                off2 > 0 ? (on2 - off2) / off2 * 100 : 0.0, ms(key("littlecms", p)));
  }
  benchmark::Shutdown();
  return 0;
}
