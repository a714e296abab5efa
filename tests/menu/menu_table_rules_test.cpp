// The menu table's rules catch bad rows at compile time: each hand-made row below breaks one
// rule and keeps the others, so the table's own assertions name the rule a bad row breaks.
// Everything here is checked as the file compiles.
#include "core/menu_table_rules.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

using core::Kind;
using core::MenuItem;
using core::Panel;
namespace rules = core::table_rules;

enum class Rule { kWidth, kHotkey, kArgument };
constexpr std::array kRules = {Rule::kWidth, Rule::kHotkey, Rule::kArgument};

constexpr bool holds(Rule rule, const MenuItem& item, int panel) {
  switch (rule) {
    case Rule::kWidth:
      return rules::width_ok(item, panel);
    case Rule::kHotkey:
      return rules::hotkey_ok(item, panel);
    case Rule::kArgument:
      return rules::argument_ok(item, panel);
  }
  return false;
}

constexpr std::uint8_t command(core::Command c) {
  return static_cast<std::uint8_t>(c);
}

struct BadRow {
  Rule broken;
  int panel;
  MenuItem item;
};

using enum Kind;
using enum Rule;
using namespace core::panel_id;

constexpr BadRow kBadRows[] = {
    {kWidth, kEdit, {"reSize image   ", 's', 16, kOpener, kResize}},
    {kWidth, kEdit, {"reSize image     ", 's', 16, kOpener, kResize}},
    {kWidth, kEdit, {"reSize image    ", 's', 8, kOpener, kResize}},
    {kWidth, kEdit, {"reSize\timage    ", 's', 16, kOpener, kResize}},
    {kWidth, kEdit, {"reSize im\xc3\xa4ge   ", 's', 16, kOpener, kResize}},  // 15 characters
    {kWidth, kMenuBar, {"  File          ", 'f', 16, kOpener, kFile}},
    {kWidth, kMenuBar, {"  File   more   ", 'f', 8, kOpener, kFile}},

    {kHotkey, kEdit, {"reSize image    ", 'r', 16, kOpener, kResize}},
    {kHotkey, kEdit, {"reSize image    ", 'S', 16, kOpener, kResize}},
    {kHotkey, kEdit, {"reSize image    ", 0, 16, kOpener, kResize}},
    {kHotkey, kEdit, {"resize image    ", 's', 16, kOpener, kResize}},
    {kHotkey, kEdit, {"reSize Image    ", 's', 16, kOpener, kResize}},
    {kHotkey, kFile, {"---- close -----", 'c', 16, kCommand, command(core::Command::kClose)}},
    {kHotkey, kFile, {"---- Close -----", '-', 16, kCommand, command(core::Command::kClose)}},
    {kHotkey, kResize, {"....confirm.....", '-', 16, kCommand, command(core::Command::kConfirm)}},
    {kHotkey, kFile, {"width           ", 'w', 16, kShownValue, core::slot::kWidth}},
    {kHotkey, kFile, {"Current image   ", 0, 16, kLabel, 0}},

    {kArgument, kFile, {"current image   ", 0, 16, kLabel, core::slot::kHeight}},
    {kArgument, kEdit, {"Rotate image    ", 'r', 16, kOpener, core::kPanelCount}},
    {kArgument, kEdit, {"Rotate image    ", 'r', 16, kOpener, kMenuBar}},
    {kArgument, kColorSpace, {"color Space     ", 's', 16, kOpener, kColorSpace}},
    {kArgument, kEdit, {"[_] crop Tool   ", 't', 16, kCheckBox, 2}},
    {kArgument, kFile, {" Open           ", 'o', 16, kCommand, core::kCommandCount}},
    {kArgument, kColorPalette, {"Pal size        ", 'p', 16, kEditedValue, 14}},
    {kArgument, kView, {"aspect          ", 0, 16, kShownValue, core::slot::kAngle + 1}},
};

// The first row judged otherwise than expected (a rule it keeps rejected, or the rule it
// breaks passed), or -1.
constexpr int first_misjudged_row() {
  for (std::size_t i = 0; i < std::size(kBadRows); ++i) {
    const BadRow& r = kBadRows[i];
    for (const Rule rule : kRules) {
      if (holds(rule, r.item, r.panel) != (rule != r.broken)) return static_cast<int>(i);
    }
  }
  return -1;
}
constexpr int kMisjudgedRow = first_misjudged_row();
static_assert(kMisjudgedRow == -1);

// A small table: the third panel is out of its place, and its last row has no capital to
// mark its hotkey, which another row already has.
constexpr MenuItem kTitles[] = {
    {"  File          ", 'f', 8, kOpener, kFile},
    {"  Edit          ", 'e', 8, kOpener, kEdit},
};
constexpr MenuItem kDistinctKeys[] = {
    {"---- close -----", '-', 16, kCommand, command(core::Command::kClose)},
    {"flip X          ", 'x', 16, kCommand, command(core::Command::kFlipX)},
    {"current image   ", 0, 16, kLabel, 0},
    {"current image   ", 0, 16, kLabel, 0},
};
constexpr MenuItem kSharedKey[] = {
    {"---- close -----", '-', 16, kCommand, command(core::Command::kClose)},
    {"flip X          ", 'x', 16, kCommand, command(core::Command::kFlipX)},
    {"flip x          ", 'x', 16, kCommand, command(core::Command::kFlipY)},
};
constexpr std::array<Panel, 3> kTable = {{
    {kMenuBar, 2, 2, kTitles},
    {kFile, 2, 4, kDistinctKeys},
    {kView, 2, 4, kSharedKey},
}};

static_assert(rules::first_bad_row(kTable, rules::width_ok) == rules::kNoBadRow);
static_assert(rules::first_bad_row(kTable, rules::argument_ok) == rules::kNoBadRow);
static_assert(rules::first_bad_row(kTable, rules::hotkey_ok) == 202);
static_assert(rules::first_bad_panel(kTable, rules::in_place) == 2);
static_assert(rules::first_bad_panel(kTable, rules::hotkeys_distinct) == 2);

}  // namespace
