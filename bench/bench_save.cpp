// Run with --benchmark_repetitions=N on a noisy machine: the table at the end takes the
// median of the repetitions. Times are CPU time, as the peers' are (a save's wait for the
// disk to confirm the file is left out of both; the wall-clock column shows it).
//
// Saving the 12-megapixel photograph: as a JPEG at quality 90, 4:2:0, against Pillow's
// save(quality=90) of the same picture (same library and settings underneath: our glue must
// not cost); as a WebP at quality 90 against cwebp -q 90; and the 4:4:4 photograph turned a
// quarter by moving its blocks against jpegtran -perfect -rotate 90. Each save writes a file
// through the file service's safe save; bench/save_peer.py times the peers in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/jpeg_writer.h"
#include "formats/loader.h"
#include "formats/webp.h"
#include "image/lineage.h"
#include "platform/files.h"

namespace {

const std::string kPhoto = VELDRAN_BENCH_PICTURES "/p12_4000x3000_444.jpg";

struct Shared {
  std::string folder;
  img::ImageStore store;
  std::unique_ptr<formats::JpegDecoder> decoder = std::make_unique<formats::JpegDecoder>();
  bool loaded = false;
};

Shared& shared() {
  static Shared s = [] {
    Shared x;
    char pattern[] = "/tmp/veldran-bench-save-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    x.folder = pattern;
    std::string error;
    if (!x.store.allocate(4096, 4096, error)) std::abort();
    x.loaded =
        formats::load_picture(kPhoto, x.store, *x.decoder).message == platform::Status::kFileLoaded;
    return x;
  }();
  return s;
}

using Save = platform::Status (*)(const std::string&, int, img::ConstPicture,
                                  const formats::SaveExtras&, const platform::BeforeReplace&);

void save(benchmark::State& state, Save writer, const std::string& name) {
  Shared& s = shared();
  if (!s.loaded) return state.SkipWithError("picture missing");
  const std::string out = s.folder + "/" + name;
  for (auto _ : state) {
    if (writer(out, 24, s.store.working_picture(), {.row_buffer = s.store.row_buffer()}, {}) !=
        platform::Status::kFileSaved) {
      return state.SkipWithError("save failed");
    }
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out));
}

// The picture as the window holds it after a quarter turn; the save moves the file's blocks.
void quarter_turn(benchmark::State& state) {
  Shared& s = shared();
  if (!s.loaded) return state.SkipWithError("picture missing");
  const platform::MappedFile file(kPhoto);
  img::Lineage lineage = img::file_lineage(1, s.store.width, s.store.height, img::kNoTurn);
  img::note_turn(lineage, img::kQuarterClockwise);
  const img::ConstPicture turned{s.store.working(), s.store.height, s.store.width};
  formats::SaveOutcome outcome;
  const formats::SaveExtras extras{
      .row_buffer = s.store.row_buffer(), .source = {&file, lineage}, .outcome = &outcome};
  const std::string out = s.folder + "/turned.jpg";
  for (auto _ : state) {
    if (formats::save_jpeg(out, 24, turned, extras) != platform::Status::kFileSaved ||
        !outcome.moved_blocks) {
      return state.SkipWithError("the blocks were not moved");
    }
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out));
}

// Prints as the console reporter does and keeps each iteration run's CPU and wall
// milliseconds and file size, for the medians of the table.
class SaveReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      Samples& s = samples_[r.run_name.str()];
      s.cpu.push_back(r.GetAdjustedCPUTime());
      s.wall.push_back(r.GetAdjustedRealTime());
      const auto it = r.counters.find("bytes");
      if (it != r.counters.end()) s.bytes.push_back(it->second.value);
    }
  }
  double cpu_ms(const std::string& name) { return median(samples_[name].cpu); }
  double wall_ms(const std::string& name) { return median(samples_[name].wall); }
  double bytes(const std::string& name) { return median(samples_[name].bytes); }

 private:
  struct Samples {
    std::vector<double> cpu, wall, bytes;
  };
  static double median(std::vector<double>& v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  std::map<std::string, Samples> samples_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("jpeg_q90_420", save, formats::save_jpeg, "out.jpg")
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("webp_q90", save, formats::save_webp, "out.webp")
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("jpeg_quarter_turn", quarter_turn)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  SaveReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // The peers, timed by the script in this same run.
  Shared& s = shared();
  const std::string peers = s.folder + "/peers.txt";
  std::system(
      ("/usr/bin/python3 " VELDRAN_SOURCE_DIR "/bench/save_peer.py " + s.folder + " > " + peers)
          .c_str());
  std::ifstream in(peers);
  std::map<std::string, std::pair<double, double>> peer;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string name;
    double ms = 0, size = 0;
    fields >> name >> ms >> size;
    peer[name] = {ms, size};
  }
  std::printf(
      "\n12 MP saves, CPU ms (median), wall ms with the disk flush, file size\n"
      "%-18s %8s %8s %8s %12s %8s %8s %7s %7s\n",
      "save", "cpu ms", "wall ms", "KiB", "peer", "peer ms", "KiB", "time", "size");
  const struct {
    const char* ours;
    const char* peer;
  } rows[] = {
      {"jpeg_q90_420", "pillow_jpeg"}, {"webp_q90", "cwebp"}, {"jpeg_quarter_turn", "jpegtran"}};
  for (const auto& r : rows) {
    const double ms = reporter.cpu_ms(r.ours);
    const double size = reporter.bytes(r.ours);
    const auto [peer_ms, peer_size] = peer[r.peer];
    std::printf("%-18s %8.1f %8.1f %8.0f %12s %8.1f %8.0f %6.2fx %6.3fx\n", r.ours, ms,
                reporter.wall_ms(r.ours), size / 1024, r.peer, peer_ms, peer_size / 1024,
                peer_ms > 0 ? ms / peer_ms : 0.0, peer_size > 0 ? size / peer_size : 0.0);
  }
  std::error_code ec;
  std::filesystem::remove_all(s.folder, ec);
  benchmark::Shutdown();
  return 0;
}
