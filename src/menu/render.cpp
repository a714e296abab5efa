/*
 * Draws the text interface over the screen: the current-file line, the benchmark frame rate, each
 * open entry with its colour, selection bar, check mark and value field, and the status, progress
 * and crop-size lines. prepare_menus runs first in a present and settles the selection that
 * draw_entry highlights. format_value turns a slot's value into at most seven characters, which
 * draw_entry right-aligns in the field that value_field_column places at the entry's right end.
 * Colours are chosen by name through app.colour and packed by the screen.
 */
#include "menu/render.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/crop_tool.h"
#include "platform/screen.h"
#include "platform/status.h"
#include "platform/utf8.h"

namespace menu {

namespace {

// format_value never returns more than this many characters, so the padding in draw_entry is never
// negative.
constexpr std::size_t kValueLength = 7;  // characters of a formatted value, sign and point included
constexpr std::size_t kShownNameLength = 24;
constexpr int kStatusRow = 23;
constexpr int kCropSizeRow = 24;

using core::Colour;

Colour text_colour(Kind kind) {
  switch (kind) {
    case Kind::kOpener:
      return Colour::kLightBlue;
    case Kind::kCheckBox:
      return Colour::kLightGreen;
    case Kind::kCommand:
      return Colour::kLightRed;
    case Kind::kLabel:
    case Kind::kShownValue:
    case Kind::kEditedValue:
      return Colour::kGrey;
  }
  // Reached only by a value outside the listed enumerators.
  return Colour::kGrey;
}

// The rounded ends of the selection bar: four one-pixel lines on each side, each shorter
// than the one inside it by a pixel at top and bottom.
void draw_selection_caps(const core::App& app, const OpenEntry& e, std::uint32_t colour) {
  // Pixel bounds of the entry: cells are 8 pixels wide and row_height tall, with rows and columns
  // counted from 1. An entry at column 3 and width 10 has left 16 and right 96, so its caps fall
  // at x 15 down to 12 and at 96 up to 99.
  const int h = app.screen_record.row_height;
  const int left = (e.column - 1) * 8;
  const int right = left + e.width * 8;
  const int top = (e.row - 1) * h;
  const int bottom = e.row * h - 1;
  for (int k = 0; k < 4; ++k) {
    app.screen.line(left - 1 - k, top + k, left - 1 - k, bottom - k, colour);
    app.screen.line(right + k, top + k, right + k, bottom - k, colour);
  }
}

void draw_entry(const core::App& app, int index) {
  platform::Screen& s = app.screen;
  const OpenEntry& e = app.menus.entry(index);
  const MenuItem& item = *e.item;

  const std::uint32_t foreground = app.colour(text_colour(item.kind));
  std::uint32_t background = app.colour(Colour::kBlack);
  if (index == app.menus.state.selected_entry) {
    background = app.colour(Colour::kLightGrey);
    draw_selection_caps(app, e, background);
  }
  s.set_colours(foreground, background);
  s.locate(e.row, e.column);
  s.print(item.label.substr(0, e.width));

  // The X goes in the label's second column, and only while the option named by the item's
  // argument is set.
  if (item.kind == Kind::kCheckBox && app.menus.option(item.argument)) {
    s.locate(e.row, e.column + 1);
    s.print("X");
  }
  if (item.kind == Kind::kShownValue || item.kind == Kind::kEditedValue) {
    // Edited values sit on the same dark-blue field that edit_one types into; shown values keep
    // the entry's colours.
    if (item.kind == Kind::kEditedValue)
      s.set_colours(app.colour(Colour::kLightGrey), app.colour(Colour::kDarkBlue));
    const std::string text = format_value(app.menus.value_as_real(item.argument));
    // Right-aligned, so "12" becomes five spaces then "12".
    const std::string field = std::string(kValueLength - text.size(), ' ') + text;
    s.locate(e.row, value_field_column(e));
    s.print(field);
  }
}

}  // namespace

std::string format_value(float value) {
  // Single precision throughout: digits are cut from the real as it is held, never rounded.
  float limit = 10000000.0f;
  std::string text;
  // A negative value spends one character on the sign, so its limit drops to 1000000 and six
  // digits remain.
  if (value < 0.0f) {
    value = -value;
    limit = 1000000.0f;
    text = "-";
  }
  // At 10000000 and above, seven digits no longer fit; this also catches -1000000 and below.
  if (value >= limit) return "big num";
  bool started = false;
  for (;;) {
    // limit is exactly 1 once the integer digits are done. A whole number stops here, so 12 gives
    // "12". Otherwise the point follows, and a value below 1 starts with the point and no leading
    // 0.
    if (limit == 1.0f) {
      if (value == 0.0f) break;
      text += '.';
      started = true;
      if (text.size() == kValueLength) break;
    }
    limit = limit / 10.0f;
    if (value >= limit) started = true;
    // Leading zeros are skipped until the first nonzero digit; after that every place prints,
    // zeros included.
    if (!started) continue;
    int digit = 0;
    // Each digit comes from repeated subtraction, cutting the digits instead of rounding them.
    while (value >= limit) {
      value = value - limit;
      ++digit;
    }
    text += static_cast<char>('0' + digit);
    // After the point, digits keep coming until the text reaches seven characters, so 1234567
    // fills the field with no point.
    if (text.size() == kValueLength) break;
  }
  // Nothing was printed only when the value is zero.
  if (!started) text += '0';
  return text;
}

void prepare_menus(core::App& app) {
  Menus& menus = app.menus;
  // Counted here once for every present; draw_menus divides this count by the elapsed time.
  if (app.frame.interaction_mode == core::InteractionMode::kBenchmark)
    app.frame.frame_counter += 1.0;
  // Auto-select: a panel that has the focus always shows a selection.
  MenuState& st = menus.state;
  if (st.active_panel != -1 && st.selected_entry == -1) {
    const int first = menus.first_entry_of_panel(st.active_panel);
    // A focused panel with no entries loses the focus instead of keeping an invalid selection.
    if (first >= 0) {
      st.selected_entry = static_cast<std::int16_t>(first);
    } else {
      st.active_panel = -1;
    }
  }
}

void draw_menus(const core::App& app) {
  platform::Screen& s = app.screen;
  const Menus& menus = app.menus;

  s.set_colours(app.colour(Colour::kLightGreen), app.colour(Colour::kBlack));
  s.locate(1, 3);
  s.print("current file: " +
          std::string(platform::first_characters(app.current_name, kShownNameLength)));

  const core::FrameState& f = app.frame;
  if (f.interaction_mode == core::InteractionMode::kBenchmark) {
    const double now = s.timer();
    // Keeps the division to a positive elapsed time.
    if (now > f.benchmark_start) {
      s.locate(3, 3);
      s.print("FPS (R-click to end) " +
              platform::format_number(f.frame_counter / (now - f.benchmark_start)));
    }
  }

  for (int i = 0; i < menus.count(); ++i) draw_entry(app, i);
}

void draw_status_line(const core::App& app) {
  platform::Screen& s = app.screen;
  s.set_colours(app.colour(Colour::kLightGreen), app.colour(Colour::kBlack));
  const std::string frame = core::animation_status(app);
  if (!frame.empty()) {
    // Placed just past the message area so that a message of up to kMessageWidth characters cannot
    // overwrite it.
    s.locate(kStatusRow, platform::kMessageWidth + 2);
    s.print(frame);
  }
  const Status m = app.menus.state.status_message;
  // With no message, the message area is left as it was.
  if (m == Status::kNone) return;
  s.locate(kStatusRow, 1);
  s.print(platform::message_text(m));
}

void draw_work_progress(const core::App& app, int permille) {
  platform::Screen& s = app.screen;
  s.set_colours(app.colour(Colour::kLightGreen), app.colour(Colour::kBlack));
  char done[16] = "";
  // 425 permille prints " 42%", anything above 1000 prints 100%, and a negative value leaves
  // "Working, Esc stops".
  if (permille >= 0) std::snprintf(done, sizeof done, " %d%%", std::min(permille, 1000) / 10);
  std::string text = std::string("Working") + done + ", Esc stops";
  // Padded or cut to the message width, so it covers any longer text drawn in the same place.
  text.resize(platform::kMessageWidth, ' ');
  s.locate(kStatusRow, 1);
  s.print(text);
}

void draw_crop_size(const core::App& app) {
  const img::PixelRect r = core::crop_selection(app);
  // Draws nothing for an empty selection, or when the screen has fewer than 24 text rows.
  if (r.w < 1 || app.screen_record.text_rows < kCropSizeRow) return;
  platform::Screen& s = app.screen;
  s.set_colours(app.colour(Colour::kLightGreen), app.colour(Colour::kBlack));
  s.locate(kCropSizeRow, 1);
  s.print("crop " + std::to_string(r.w) + " x " + std::to_string(r.h) + " at " +
          std::to_string(r.x) + "," + std::to_string(r.y));
}

}  // namespace menu
