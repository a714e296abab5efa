#include "image/view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/view_controls.h"

namespace img {

namespace {

// Everything a scroll needs besides the view itself.
struct Screen {
  ConstPicture source;
  Picture back;
  ComposeWorkspace& workspace;
};

void compose_span(const ViewState& view, const Screen& s, Rect span) {
  compose(s.source, view.display_width, view.display_height, span, s.back.plane, view.h_offset,
          view.v_offset, s.workspace);
}

void zero_columns(Pixel* row, std::int64_t from, std::int64_t to, std::int32_t width) {
  from = std::max<std::int64_t>(from, 0);
  to = std::min<std::int64_t>(to, width - 1);
  if (from <= to) std::fill(row + from, row + to + 1, Pixel{0});
}

// Moves the picture's rows sideways to the requested h offset and composes the columns that
// come into view (and the one beside them).
void scroll_horizontal(ViewState& view, const Screen& s) {
  const std::int32_t width = s.back.width, height = s.back.height;
  const std::int64_t dx = std::int64_t{view.h_offset} - view.requested_h;
  std::int64_t c0 = std::max(view.requested_h, 0);
  std::int64_t c1 =
      std::min<std::int64_t>(std::int64_t{view.requested_h} + view.display_width - 1, width - 1);
  const std::int64_t r0 = std::max(view.v_offset, 0);
  const std::int64_t r1 =
      std::min<std::int64_t>(std::int64_t{view.v_offset} + view.display_height - 1, height - 1);
  bool needs_compose = false;
  if (dx > 0 && c1 + dx > width - 1) {
    c1 = width - 1 - dx;
    needs_compose = true;
  }
  if (dx < 0 && c0 + dx < 0) {
    c0 = -dx;
    needs_compose = true;
  }
  for (std::int64_t r = r0; r <= r1; ++r) {
    Pixel* row = s.back.plane.row(static_cast<std::int32_t>(r));
    if (c0 <= c1) std::memmove(row + c0, row + c0 + dx, std::size_t(c1 - c0 + 1) * sizeof(Pixel));
    if (dx > 0) {
      zero_columns(row, c1 + 1, width - 1, width);
    } else {
      zero_columns(row, 0, c0 - 1, width);
    }
  }
  view.h_offset = view.requested_h;
  if (!needs_compose) return;
  Rect span = visible_span(view, width, height);
  // The strip is clipped to the visible span: a move wider than the picture's visible part
  // composes all of it, never columns off the screen.
  if (dx > 0) span.x0 = static_cast<std::int32_t>(std::max<std::int64_t>(span.x1 - dx, span.x0));
  if (dx < 0) span.x1 = static_cast<std::int32_t>(std::min<std::int64_t>(span.x0 - dx, span.x1));
  compose_span(view, s, span);
}

// The same up and down, run after the horizontal move, within the picture's new columns.
void scroll_vertical(ViewState& view, const Screen& s) {
  const std::int32_t width = s.back.width, height = s.back.height;
  const std::int64_t dy = std::int64_t{view.v_offset} - view.requested_v;
  const std::int64_t c0 = std::max(view.h_offset, 0);
  const std::int64_t c1 =
      std::min<std::int64_t>(std::int64_t{view.h_offset} + view.display_width - 1, width - 1);
  std::int64_t r0 = std::max(view.requested_v, 0);
  std::int64_t r1 =
      std::min<std::int64_t>(std::int64_t{view.requested_v} + view.display_height - 1, height - 1);
  bool needs_compose = false;
  if (dy > 0 && r1 + dy > height - 1) {
    r1 = height - 1 - dy;
    needs_compose = true;
  }
  if (dy < 0 && r0 + dy < 0) {
    r0 = -dy;
    needs_compose = true;
  }
  if (c0 <= c1) {
    const std::size_t bytes = std::size_t(c1 - c0 + 1) * sizeof(Pixel);
    auto row = [&](std::int64_t r) { return s.back.plane.row(static_cast<std::int32_t>(r)) + c0; };
    if (dy > 0) {
      for (std::int64_t r = r0; r <= r1; ++r) std::memcpy(row(r), row(r + dy), bytes);
      for (std::int64_t r = std::max<std::int64_t>(r1 + 1, 0); r < height; ++r) {
        std::memset(row(r), 0, bytes);
      }
    } else {
      if (dy < 0) {
        for (std::int64_t r = r1; r >= r0; --r) std::memcpy(row(r), row(r + dy), bytes);
      }
      for (std::int64_t r = std::min<std::int64_t>(r0 - 1, height - 1); r >= 0; --r) {
        std::memset(row(r), 0, bytes);
      }
    }
  }
  view.v_offset = view.requested_v;
  if (!needs_compose) return;
  Rect span = visible_span(view, width, height);
  if (dy > 0) span.y0 = static_cast<std::int32_t>(std::max<std::int64_t>(span.y1 - dy, span.y0));
  if (dy < 0) span.y1 = static_cast<std::int32_t>(std::min<std::int64_t>(span.y0 - dy, span.y1));
  compose_span(view, s, span);
}

}  // namespace

std::int32_t to_display_size(double size) {
  const double rounded = std::nearbyint(size);  // the default mode: nearest, halves to even
  if (!(rounded > 0)) return 0;                 // also not a number
  if (rounded >= kMaxDisplaySize) return kMaxDisplaySize;
  return static_cast<std::int32_t>(rounded);
}

void update_display_size(ViewState& view, std::int32_t image_w, std::int32_t image_h) {
  const double scaling = view.scaling;
  view.display_width =
      to_display_size(static_cast<double>(image_w) * scaling * double{view.aspect});
  view.display_height = to_display_size(static_cast<double>(image_h) * scaling);
}

Rect visible_span(const ViewState& view, std::int32_t screen_w, std::int32_t screen_h) {
  const std::int64_t h = view.h_offset, v = view.v_offset;
  Rect s;
  s.x0 = static_cast<std::int32_t>(std::max<std::int64_t>(0, -h));
  s.y0 = static_cast<std::int32_t>(std::max<std::int64_t>(0, -v));
  s.x1 =
      static_cast<std::int32_t>(std::min<std::int64_t>(screen_w - 1 - h, view.display_width - 1));
  s.y1 =
      static_cast<std::int32_t>(std::min<std::int64_t>(screen_h - 1 - v, view.display_height - 1));
  return s;
}

Rect displayed_part(const ViewState& view, std::int32_t image_w, std::int32_t image_h, Rect part) {
  if (part.empty() || view.display_width < 1 || view.display_height < 1) return {};
  const AxisFactors fx = axis_factors(image_w, view.display_width);
  const AxisFactors fy = axis_factors(image_h, view.display_height);
  // Displayed pixel X covers [X step, (X + 1) step) in 1/512 source pixels: it meets source
  // pixels x0 … x1 when X step < (x1 + 1) 512 and (X + 1) step > x0 512.
  auto axis = [](std::int64_t step, std::int32_t p0, std::int32_t p1, std::int32_t display,
                 std::int32_t& d0, std::int32_t& d1) {
    if (step < 1) {
      d0 = 0;
      d1 = display - 1;
      return;
    }
    d0 = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{p0} * 512 / step, display));
    d1 = static_cast<std::int32_t>(
        std::min<std::int64_t>(((std::int64_t{p1} + 1) * 512 - 1) / step, display - 1));
  };
  Rect r;
  axis(fx.step, part.x0, part.x1, view.display_width, r.x0, r.x1);
  axis(fy.step, part.y0, part.y1, view.display_height, r.y0, r.y1);
  return r;
}

Rect view_update(ViewState& view, Redraw redraw, bool fit_first, ConstPicture source, Picture back,
                 ComposeWorkspace& workspace, Rect part) {
  if (redraw != Redraw::kFull && redraw != Redraw::kScroll && redraw != Redraw::kPart) return {};
  if (source.empty() || back.empty()) return {};
  const std::int32_t image_w = source.width, image_h = source.height;
  const std::int32_t screen_w = back.width, screen_h = back.height;
  view.requested_h = std::min(view.requested_h, screen_w - 1);
  view.requested_v = std::min(view.requested_v, screen_h - 1);
  if (fit_first && fit_to_screen(view, image_w, image_h, screen_w, screen_h))
    redraw = Redraw::kFull;
  const std::int32_t shown_w = view.display_width, shown_h = view.display_height;
  const std::int32_t shown_h_offset = view.h_offset, shown_v_offset = view.v_offset;
  update_display_size(view, image_w, image_h);
  // What is on screen can only be moved when it has the size to be shown; a scroll asked
  // for in the same pass as a zoom becomes a full redraw.
  if (view.display_width != shown_w || view.display_height != shown_h) redraw = Redraw::kFull;
  if (redraw == Redraw::kPart &&
      (view.requested_h != view.h_offset || view.requested_v != view.v_offset)) {
    redraw = Redraw::kFull;
  }
  // At least one column and one row of the picture stay on screen.
  if (std::int64_t{view.display_width} + view.requested_h < 1) {
    view.requested_h = 1 - view.display_width;
  }
  if (std::int64_t{view.display_height} + view.requested_v < 1) {
    view.requested_v = 1 - view.display_height;
  }
  const Screen s{source, back, workspace};
  const Rect whole{0, 0, screen_w - 1, screen_h - 1};
  if (redraw == Redraw::kPart) {
    // Within the picture's visible span, in screen pixels.
    const Rect visible = visible_span(view, screen_w, screen_h);
    Rect d = displayed_part(view, image_w, image_h, part);
    d = {std::max(d.x0, visible.x0), std::max(d.y0, visible.y0), std::min(d.x1, visible.x1),
         std::min(d.y1, visible.y1)};
    if (d.empty()) return {};
    compose_span(view, s, d);
    return {d.x0 + view.h_offset, d.y0 + view.v_offset, d.x1 + view.h_offset, d.y1 + view.v_offset};
  }
  if (redraw == Redraw::kScroll) {
    scroll_horizontal(view, s);
    scroll_vertical(view, s);
  }
  view.h_offset = view.requested_h;
  view.v_offset = view.requested_v;
  if (redraw == Redraw::kFull) {
    // Outside the picture the back buffer is black after every pass; a picture composed over
    // the same area (each animation frame) needs no clearing first.
    const bool same_area = view.display_width == shown_w && view.display_height == shown_h &&
                           view.h_offset == shown_h_offset && view.v_offset == shown_v_offset;
    if (!same_area) {
      for (std::int32_t r = 0; r < screen_h; ++r) {
        std::fill_n(back.plane.row(r), screen_w, Pixel{0});
      }
    }
    compose_span(view, s, visible_span(view, screen_w, screen_h));
  }
  return whole;
}

}  // namespace img
