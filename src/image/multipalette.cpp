/*
 * Runs the multipalette stage. zone_layout fixes the palette and zone counts, and reserve carves
 * every working array out of one allocation. build_and_map drives the passes in a fixed order:
 * summarise the zones, group them by repeated splits, refine palettes and choices in turns, snap
 * the colours to keys, move them on the exact pixels, then snap again and map. Each pass starts
 * only if no stop has been asked, and the colour table and palette sizes are rebuilt from the
 * palettes at the end. keep_result and restore_result copy the table, the sizes and the zone
 * choices aside and back.
 */
#include "image/multipalette.h"

#include <algorithm>
#include <cstring>

#include "image/multipalette_work.h"
#include "image/palette.h"

namespace img {

namespace {

using multipalette::Colours;
using multipalette::PartScratch;
using multipalette::Sums;

constexpr std::int32_t kTable = 256;

// Rounds a component to the nearest multiple of 4, halves going up, and caps it at 252: 5 gives 4,
// 6 gives 8, and 255 would give 256, so it becomes 252.
std::int32_t to_key_level(std::int32_t v) {
  return std::min((v + 2) & ~3, 252);
}

// Moves every colour to the nearest key colour, drops repeats and sorts the colours by key,
// which fixes the order that decides between equally near colours.
void snap_to_keys(Colours& c) {
  std::uint32_t keys[multipalette::kMaxColours];
  for (std::int32_t j = 0; j < c.count; ++j) {
    keys[j] =
        colour_key(make_pixel(to_key_level(c.r[j]), to_key_level(c.g[j]), to_key_level(c.b[j])));
  }
  std::sort(keys, keys + c.count);
  // The count shrinks when two colours land on the same key, and the colours are rewritten in key
  // order from index 0.
  const std::int32_t n = static_cast<std::int32_t>(std::unique(keys, keys + c.count) - keys);
  for (std::int32_t j = 0; j < n; ++j) {
    const Pixel p = key_colour(keys[j]);
    c.set(j, red_of(p), green_of(p), blue_of(p));
  }
  c.count = n;
}

}  // namespace

ZoneLayout zone_layout(std::int32_t w, std::int32_t h, const ColourSettings& s) {
  ZoneLayout l;
  // k is limited first, then n is limited to 256 / k so that n x k table entries fit: k = 16 with
  // 20 palettes asked for gives n = 16.
  l.colours = std::clamp<std::int32_t>(s.pal_size, 1, kTable);
  l.palettes = std::clamp<std::int32_t>(s.palettes, 1, kTable / l.colours);
  l.zone_width = std::clamp<std::int32_t>(s.zone_width, 1, std::max(w, 1));
  l.zone_height = std::clamp<std::int32_t>(s.zone_height, 1, std::max(h, 1));
  if (w >= 1 && h >= 1) {
    // The zone counts round up, so a narrower last column or row of zones covers the remainder: w
    // = 100 with zone width 32 gives 4 zones across, the last one 4 pixels wide.
    l.zones_across = (w - 1) / l.zone_width + 1;
    l.zones_down = (h - 1) / l.zone_height + 1;
  }
  return l;
}

Multipalette::Multipalette() : work_(std::make_unique<Work>()) {}
Multipalette::~Multipalette() = default;

bool Multipalette::ok() const {
  return work_->memory.data() != nullptr;
}

void Multipalette::set_threads(int threads) {
  work_->runner.set_threads(threads);
}

bool Multipalette::reserve(std::int32_t max_width, std::int32_t max_height) {
  Work& w = *work_;
  if (max_width < 1 || max_height < 1 ||
      std::int64_t{max_width} * max_height > std::int64_t{1} << 31) {
    return false;
  }
  // Every per-zone array is sized by pixels. A zone holds at least one pixel, and zone_points_cap
  // never gives a zone more points than it has pixels.
  const auto pixels = static_cast<std::size_t>(max_width) * static_cast<std::size_t>(max_height);
  auto carve = [&](Carver& c) {
    w.point_colour = c.take<Pixel>(pixels + 8);
    w.point_weight = c.take<std::uint32_t>(pixels + 8);
    // One entry more than the zones, so zone_first[zones] can hold the end of the last zone's
    // points.
    w.zone_first = c.take<std::uint32_t>(pixels + 1);
    w.zone_palette = c.take<std::uint8_t>(pixels);
    w.zone_second = c.take<std::uint8_t>(pixels);
    w.zone_error = c.take<std::uint64_t>(pixels);
    w.zone_second_close = c.take<std::uint8_t>(pixels);
    w.zone_candidates = c.take<std::uint8_t>(pixels * multipalette::kCandidates);
    w.members = c.take<std::uint32_t>(pixels);
    w.member_first = c.take<std::uint32_t>(kTable + 1);
    w.palettes = c.take<Colours>(kTable);
    w.all_colours = c.take<Colours>(1);
    w.table = c.take<std::uint32_t>(kTable);
    w.palette_sizes = c.take<std::uint16_t>(kTable);
    // Each part of the runner gets its own scratch, so the two halves of a parallel job never
    // share buffers.
    for (PartScratch& s : w.parts) {
      s.zone_cells.carve(c, multipalette::kMaxZonePoints);
      s.zone_order = c.take<std::uint32_t>(multipalette::kMaxZonePoints);
      s.pool.carve(c, multipalette::kPoolCells);
      s.cell_r = c.take<std::int32_t>(multipalette::kPoolCells + 8);
      s.cell_g = c.take<std::int32_t>(multipalette::kPoolCells + 8);
      s.cell_b = c.take<std::int32_t>(multipalette::kPoolCells + 8);
      s.nearest = c.take<std::int32_t>(multipalette::kPoolCells + 8);
      s.order = c.take<std::int32_t>(multipalette::kPoolCells);
      s.boxes = c.take<multipalette::Box>(multipalette::kMaxColours);
      s.sums = c.take<Sums>(multipalette::kMaxColours);
      s.exact = c.take<Sums>(kTable);
    }
  };
  // The same carve runs twice: first with a null carver only to measure the bytes, then over the
  // allocated memory. Both passes must therefore ask for the same arrays in the same order.
  Carver measure(nullptr);
  carve(measure);
  if (!w.memory.allocate(measure.used())) return false;
  Carver real(w.memory.data());
  carve(real);
  w.max_width = max_width;
  w.max_height = max_height;
  w.kernels = &multipalette::kernels();
  return true;
}

std::int32_t Multipalette::build_and_map(Plane p, std::int32_t w, std::int32_t h,
                                         const ColourSettings& s, Progress* progress) {
  Work& k = *work_;
  if (!ok()) return 0;
  k.plane = p;
  // The picture is cut to the reserved size, since every array was sized for it.
  k.width = std::min(w, k.max_width);
  k.height = std::min(h, k.max_height);
  k.layout = zone_layout(k.width, k.height, s);
  k.zones = k.layout.zones_across * k.layout.zones_down;
  k.narrow =
      std::int64_t{k.layout.zone_width} * k.layout.zone_height <= multipalette::kNarrowWeight;
  // The table and sizes are cleared before the zone check, so a picture with no zones leaves an
  // empty result rather than the last run's.
  std::fill(k.table, k.table + kTable, 0u);
  std::fill(k.palette_sizes, k.palette_sizes + kTable, std::uint16_t{0});
  k.palette_count = 0;
  if (k.zones == 0) return 0;

  // Each step's share of a run's time, in thousandths, as measured with one-pixel zones; a
  // stop ends the run at the next checkpoint.
  k.progress = progress;
  // step sets the slice of progress the next pass reports into and says whether to run that pass.
  // After a stop, every later step returns false, so the remaining passes are skipped.
  auto step = [&k](std::int32_t from, std::int32_t to) {
    k.progress_from = from;
    k.progress_to = to;
    report_progress(k.progress, from);
    return !stop_requested(k.progress);
  };
  if (step(0, 250)) k.summarise();
  if (step(250, 350)) k.first_grouping();
  if (step(350, 450)) k.refine();
  if (step(450, 700)) {
    // Snapping here and again before mapping puts every colour on a key, because improve_on_pixels
    // moves colours to pixel means that lie off the keys.
    for (std::int32_t q = 0; q < k.palette_count; ++q) snap_to_keys(k.palettes[q]);
    k.improve_on_pixels();
  }
  if (step(700, 1000)) {
    for (std::int32_t q = 0; q < k.palette_count; ++q) snap_to_keys(k.palettes[q]);
    k.map_pixels();
  }
  // The progress is detached, so nothing reports into it after the run.
  k.progress = nullptr;
  if (stop_requested(progress)) return -1;
  report_progress(progress, 1000);

  std::int32_t colours = 0;
  // Palette q's colours fill the entries from q * k on. Entries past its count stay 0, and so do
  // the entries of palettes past palette_count, which can be fewer than n when no group could be
  // split.
  for (std::int32_t q = 0; q < k.palette_count; ++q) {
    const Colours& c = k.palettes[q];
    k.palette_sizes[q] = static_cast<std::uint16_t>(c.count);
    for (std::int32_t j = 0; j < c.count; ++j) {
      k.table[q * k.layout.colours + j] = colour_key(make_pixel(c.r[j], c.g[j], c.b[j]));
    }
    colours += c.count;
  }
  return colours;
}

// One palette for the whole picture, then the group with the largest error is split in two
// until there are n groups (or none can be split), on a regular sample of the zones.
void Multipalette::Work::first_grouping() {
  // Every zone starts in palette 0, and unsplittable marks left from an earlier run are cleared.
  std::fill(zone_palette, zone_palette + zones, std::uint8_t{0});
  std::fill(unsplittable, unsplittable + kTable, false);
  palette_count = 1;
  sample_step = 1;
  // The step grows until the grid of sampled zones holds at most kSampleZones. For 200 x 200
  // zones, step 1 gives 40000, step 2 gives 100 x 100, and step 3 gives 67 x 67 = 4489, which is
  // kept.
  while (std::int64_t{(layout.zones_across - 1) / sample_step + 1} *
             ((layout.zones_down - 1) / sample_step + 1) >
         multipalette::kSampleZones) {
    ++sample_step;
  }
  list_members();
  // All sampled zones are in palette 0, so member_first[1] is their count.
  const auto sample = static_cast<std::int32_t>(member_first[1]);
  build_palette(0, 0, members, sample, true);
  // Each part measures half of the sample under palette 0. zone_error is filled only for sampled
  // zones, and those are the only zones split_largest reads while sample_step is above 1.
  auto errors = [this, sample](int part) {
    const std::int32_t from = part == 0 ? 0 : sample / 2, to = part == 0 ? sample / 2 : sample;
    for (std::int32_t i = from; i < to; ++i) {
      const auto z = static_cast<std::int32_t>(members[i]);
      zone_error[z] = zone_error_under(z, 0);
    }
  };
  runner.run(errors);
  while (palette_count < layout.palettes && split_largest(palette_count)) {
  }
  // Later passes go over every zone again.
  sample_step = 1;
}

bool Multipalette::Work::split_largest(std::int32_t fresh) {
  // Errors are summed per palette over the sampled zones. The largest group is tried first, the
  // lower index among equals, and a group with zero error is never split.
  std::uint64_t error[kTable] = {};
  for_sampled_zones([&](std::int32_t z) { error[zone_palette[z]] += zone_error[z]; });
  for (;;) {
    std::int32_t g = -1;
    for (std::int32_t q = 0; q < palette_count; ++q) {
      if (!unsplittable[q] && error[q] > 0 && (g < 0 || error[q] > error[g])) g = q;
    }
    if (g < 0) return false;
    if (split_palette(g, fresh)) return true;
    // A group that cannot be split is marked and left out until the next first grouping; the loop
    // then tries the next largest.
    unsplittable[g] = true;
  }
}

// Palettes and choices in turns; a palette that no zone chose takes half of a large group.
void Multipalette::Work::refine() {
  for (int round = 0; round < multipalette::kRefineRounds; ++round) {
    // The first round compares each zone with every palette and notes its best few; later rounds
    // compare it only against those.
    assign_all(round == 0);
    list_members();
    for (std::int32_t q = 0; q < palette_count; ++q) {
      // An empty palette q is refilled by splitting the largest group into it. Once nothing can be
      // split, the remaining empty palettes stay empty.
      if (member_first[q] == member_first[q + 1] && !split_largest(q)) break;
    }
    // The splits moved zones, so the lists are made again before rebuilding.
    list_members();
    auto rebuild = [this](int part) {
      // The parts take alternate palettes, even and odd, and build each one from its current
      // colours.
      for (std::int32_t q = part; q < palette_count; q += 2) {
        const std::uint32_t first = member_first[q];
        build_palette(part, q, members + first,
                      static_cast<std::int32_t>(member_first[q + 1] - first), false);
      }
    };
    runner.run(rebuild);
  }
  // A last choice is made against the rebuilt palettes.
  assign_all(false);
}

ZonedPalettes Multipalette::result() const {
  const Work& k = *work_;
  ZonedPalettes r;
  r.layout = k.layout;
  if (!ok()) return r;
  r.table = {k.table, static_cast<std::size_t>(kTable)};
  // palette_sizes spans n entries even when fewer palettes were made; those entries read 0.
  r.palette_sizes = {k.palette_sizes, static_cast<std::size_t>(k.layout.palettes)};
  r.zone_palettes = {k.zone_palette, static_cast<std::size_t>(k.zones)};
  return r;
}

void Multipalette::keep_result() {
  Work& k = *work_;
  if (!ok()) return;
  Work::Kept& kept = k.kept;
  kept.layout = k.layout;
  kept.zones = k.zones;
  kept.table.assign(k.table, k.table + kTable);
  kept.palette_sizes.assign(k.palette_sizes, k.palette_sizes + kTable);
  kept.zone_palette.assign(k.zone_palette, k.zone_palette + k.zones);
}

void Multipalette::restore_result() {
  Work& k = *work_;
  const Work::Kept& kept = k.kept;
  // Nothing is restored until keep_result has run once, since the kept table is empty until then.
  if (!ok() || kept.table.size() != kTable) return;
  k.layout = kept.layout;
  k.zones = kept.zones;
  std::copy(kept.table.begin(), kept.table.end(), k.table);
  std::copy(kept.palette_sizes.begin(), kept.palette_sizes.end(), k.palette_sizes);
  std::copy(kept.zone_palette.begin(), kept.zone_palette.end(), k.zone_palette);
}

}  // namespace img
