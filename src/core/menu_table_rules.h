// The rules every row of the menu table keeps, as constant expressions: menu_table.cpp
// asserts each of them over the whole table, so a row that breaks one does not build.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

#include "core/menu_table.h"

namespace core::table_rules {

constexpr std::size_t kLabelLength = 16;
constexpr int kEntryWidth = 16;  // a drop-down entry shows its whole label
constexpr int kTitleWidth = 8;   // a menu-bar title shows the first 8 characters

constexpr bool is_capital(char c) {
  return c >= 'A' && c <= 'Z';
}

// The label is 16 printable ASCII characters (one text cell each); a drop-down entry is 16
// cells wide, a title 8, and the part of a title's label beyond its width is blank.
constexpr bool width_ok(const MenuItem& item, int panel) {
  if (item.label.size() != kLabelLength) return false;
  if (!std::ranges::all_of(item.label, [](char c) { return c >= ' ' && c <= '~'; })) return false;
  if (panel != panel_id::kMenuBar) return item.width == kEntryWidth;
  return item.width == kTitleWidth &&
         std::ranges::all_of(item.label.substr(kTitleWidth), [](char c) { return c == ' '; });
}

// The hotkey is '-' for the close entry and '.' for confirm, none (0) for labels and shown
// values, and otherwise the lower case of the one capital letter that marks it in the label;
// a label without a letter hotkey has no capital. The same in every panel.
constexpr bool hotkey_ok(const MenuItem& item, int /*panel*/) {
  const auto capitals = std::ranges::count_if(item.label, is_capital);
  const bool is_command = item.kind == Kind::kCommand;
  if (is_command && item.argument == static_cast<std::uint8_t>(Command::kClose)) {
    return item.hotkey == '-' && item.label.front() == '-' && capitals == 0;
  }
  if (is_command && item.argument == static_cast<std::uint8_t>(Command::kConfirm)) {
    return item.hotkey == '.' && item.label.front() == '.' && capitals == 0;
  }
  if (item.kind == Kind::kLabel || item.kind == Kind::kShownValue) {
    return item.hotkey == 0 && capitals == 0;
  }
  if (capitals != 1) return false;
  const char capital = *std::ranges::find_if(item.label, is_capital);
  return item.hotkey == capital - 'A' + 'a';
}

// The argument is in range for the kind: another drop-down for an opener, an option bit that
// exists for a check box, a command, a value slot, and 0 for a label.
constexpr bool argument_ok(const MenuItem& item, int panel) {
  const int a = item.argument;
  switch (item.kind) {
    case Kind::kLabel:
      return a == 0;
    case Kind::kOpener:
      return a > panel_id::kMenuBar && a < kPanelCount && a != panel;
    case Kind::kCheckBox:
      return std::ranges::find(option::kAll, a) != option::kAll.end();
    case Kind::kCommand:
      return a < kCommandCount;
    case Kind::kShownValue:
    case Kind::kEditedValue:
      return std::ranges::find(slot::kAll, a) != slot::kAll.end();
  }
  return false;
}

constexpr int kNoBadRow = -1;

// The first row of the table that breaks `rule(item, panel)`, as 100 x panel + row, or
// kNoBadRow; a failed assertion shows the number.
template <typename Rule>
constexpr int first_bad_row(std::span<const Panel> panels, Rule rule) {
  for (std::size_t p = 0; p < panels.size(); ++p) {
    const std::span<const MenuItem> items = panels[p].items;
    for (std::size_t row = 0; row < items.size(); ++row) {
      if (!rule(items[row], static_cast<int>(p))) return static_cast<int>(100 * p + row);
    }
  }
  return kNoBadRow;
}

// Panel p is at index p of the table.
constexpr bool in_place(const Panel& panel, int index) {
  return panel.number == index;
}

// No two entries of a panel share a hotkey: a key would only ever reach the first.
constexpr bool hotkeys_distinct(const Panel& panel, int /*index*/) {
  const std::span<const MenuItem> items = panel.items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (std::size_t j = i + 1; j < items.size(); ++j) {
      if (items[i].hotkey != 0 && items[i].hotkey == items[j].hotkey) return false;
    }
  }
  return true;
}

// The first panel that breaks `rule(panel, index)`, or kNoBadRow.
template <typename Rule>
constexpr int first_bad_panel(std::span<const Panel> panels, Rule rule) {
  for (std::size_t p = 0; p < panels.size(); ++p) {
    if (!rule(panels[p], static_cast<int>(p))) return static_cast<int>(p);
  }
  return kNoBadRow;
}

}  // namespace core::table_rules
