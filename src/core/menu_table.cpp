/*
 * Defines every menu panel as a constant table of rows. Each row holds a 16-character label, a
 * hotkey, a width, a kind and a byte argument whose meaning follows the kind: the panel an opener
 * opens, an option bit, a command number or a value slot. kPanels places each panel at the index
 * of its number, and panel() returns a panel by that number. Static assertions run the rules from
 * menu_table_rules over every row and panel at compile time, so a table edit that breaks one stops
 * the build.
 */
#include "core/menu_table.h"

#include <array>

#include "core/menu_table_rules.h"

namespace core {
namespace {

// The argument field is a byte, so a Command is stored as its numeric value; argument_ok checks it
// is in range for a command.
constexpr std::uint8_t command(Command c) {
  return static_cast<std::uint8_t>(c);
}

// The menu bar's titles have width 8 and each opens a drop-down; a title's hotkey is the lower
// case of the one capital letter in its label.
constexpr MenuItem kMenuBar[] = {
    {"  File          ", 'f', 8, Kind::kOpener, panel_id::kFile},
    {"  Edit          ", 'e', 8, Kind::kOpener, panel_id::kEdit},
    {"  View          ", 'v', 8, Kind::kOpener, panel_id::kView},
    {" Colors         ", 'c', 8, Kind::kOpener, panel_id::kColors},
};

// Every drop-down begins with a close row whose hotkey is '-'. The last rows here show the current
// width and height from value slots and take no hotkey.
constexpr MenuItem kFile[] = {
    {"---- close -----", '-', 16, Kind::kCommand, command(Command::kClose)},
    {" Open           ", 'o', 16, Kind::kCommand, command(Command::kOpen)},
    {" Save           ", 's', 16, Kind::kCommand, command(Command::kSave)},
    {" save as Bmp 24 ", 'b', 16, Kind::kCommand, command(Command::kSaveAs24)},
    {" save as bMp 15 ", 'm', 16, Kind::kCommand, command(Command::kSaveAs15)},
    {" save as bmP 8  ", 'p', 16, Kind::kCommand, command(Command::kSaveAs8)},
    {" Quit           ", 'q', 16, Kind::kCommand, command(Command::kQuit)},
    {"current image   ", 0, 16, Kind::kLabel, 0},
    {"width           ", 0, 16, Kind::kShownValue, slot::kWidth},
    {"height          ", 0, 16, Kind::kShownValue, slot::kHeight},
};

// The crop tool row toggles option::kCropTool, which crop_tool.cpp tests before acting. Rotate and
// reSize open further panels rather than running a command.
constexpr MenuItem kEdit[] = {
    {"---- close -----", '-', 16, Kind::kCommand, command(Command::kClose)},
    {"[_] crop Tool   ", 't', 16, Kind::kCheckBox, option::kCropTool},
    {"flip X          ", 'x', 16, Kind::kCommand, command(Command::kFlipX)},
    {"flip Y          ", 'y', 16, Kind::kCommand, command(Command::kFlipY)},
    {"Benchmark       ", 'b', 16, Kind::kCommand, command(Command::kBenchmark)},
    {"Rotate image    ", 'r', 16, Kind::kOpener, panel_id::kRotate},
    {"reSize image    ", 's', 16, Kind::kOpener, panel_id::kResize},
};

// The four shown values only display their slots; the checkbox rows toggle options and the other
// rows run commands.
constexpr MenuItem kView[] = {
    {"---- close -----", '-', 16, Kind::kCommand, command(Command::kClose)},
    {"aspect          ", 0, 16, Kind::kShownValue, slot::kAspect},
    {"scaling         ", 0, 16, Kind::kShownValue, slot::kScaling},
    {"h offset        ", 0, 16, Kind::kShownValue, slot::kHOffset},
    {"v offset        ", 0, 16, Kind::kShownValue, slot::kVOffset},
    {"Original size   ", 'o', 16, Kind::kCommand, command(Command::kOriginalSize)},
    {"[_] locK view   ", 'k', 16, Kind::kCheckBox, option::kLockView},
    {"Fit to screen   ", 'f', 16, Kind::kCommand, command(Command::kFitToScreen)},
    {"[_] Automatic   ", 'a', 16, Kind::kCheckBox, option::kAutomatic},
    {" resize on load ", 0, 16, Kind::kLabel, 0},
};

// Edited values take a hotkey and change their slot; color Space and color Palette open further
// panels at column 19.
constexpr MenuItem kColors[] = {
    {"---- close -----", '-', 16, Kind::kCommand, command(Command::kClose)},
    {"[_] adJust color", 'j', 16, Kind::kCheckBox, option::kAdjustColor},
    {"Contrast        ", 'c', 16, Kind::kEditedValue, slot::kContrast},
    {"brigHt          ", 'h', 16, Kind::kEditedValue, slot::kBrightness},
    {"Red add         ", 'r', 16, Kind::kEditedValue, slot::kRedAdd},
    {"Green add       ", 'g', 16, Kind::kEditedValue, slot::kGreenAdd},
    {"Blue add        ", 'b', 16, Kind::kEditedValue, slot::kBlueAdd},
    {"color Space     ", 's', 16, Kind::kOpener, panel_id::kColorSpace},
    {"color Palette   ", 'p', 16, Kind::kOpener, panel_id::kColorPalette},
};

// The angle is edited first and then applied by the confirm row, whose hotkey is '.'.
constexpr MenuItem kRotate[] = {
    {"---- close -----", '-', 16, Kind::kCommand, command(Command::kClose)},
    {"Angle           ", 'a', 16, Kind::kEditedValue, slot::kAngle},
    {"....confirm.....", '.', 16, Kind::kCommand, command(Command::kConfirm)},
};

// Repeats the File panel's width and height rows, so the current size shows beside the new one
// being edited.
constexpr MenuItem kResize[] = {
    {"---- close -----", '-', 16, Kind::kCommand, command(Command::kClose)},
    {"current image   ", 0, 16, Kind::kLabel, 0},
    {"width           ", 0, 16, Kind::kShownValue, slot::kWidth},
    {"height          ", 0, 16, Kind::kShownValue, slot::kHeight},
    {"nEw x           ", 'e', 16, Kind::kEditedValue, slot::kNewX},
    {"neW y           ", 'w', 16, Kind::kEditedValue, slot::kNewY},
    {"....confirm.....", '.', 16, Kind::kCommand, command(Command::kConfirm)},
};

// The two label rows form one caption split over two lines, with the per-component level values
// below it.
constexpr MenuItem kColorSpace[] = {
    {"---- close -----", '-', 16, Kind::kCommand, command(Command::kClose)},
    {"[_] adJust depth", 'j', 16, Kind::kCheckBox, option::kAdjustDepth},
    {"# of levels for ", 0, 16, Kind::kLabel, 0},
    {" each component ", 0, 16, Kind::kLabel, 0},
    {"Red             ", 'r', 16, Kind::kEditedValue, slot::kRedLevels},
    {"Green           ", 'g', 16, Kind::kEditedValue, slot::kGreenLevels},
    {"Blue            ", 'b', 16, Kind::kEditedValue, slot::kBlueLevels},
    {"[_] Intensty bit", 'i', 16, Kind::kCheckBox, option::kIntensityBit},
    {"[_] greYscale   ", 'y', 16, Kind::kCheckBox, option::kGreyscale},
    {"[_] Dithering   ", 'd', 16, Kind::kCheckBox, option::kDithering},
    {"[_] Floyd/steinb", 'f', 16, Kind::kCheckBox, option::kFloydSteinberg},
};

// The palette size, the palette count and the zone width and height are edited values; the label
// row above the zone values takes no hotkey.
constexpr MenuItem kColorPalette[] = {
    {"---- close -----", '-', 16, Kind::kCommand, command(Command::kClose)},
    {"[_] Use palette ", 'u', 16, Kind::kCheckBox, option::kUsePalette},
    {"Pal size        ", 'p', 16, Kind::kEditedValue, slot::kPalSize},
    {"[_] Multipalette", 'm', 16, Kind::kCheckBox, option::kMultipalette},
    {"# of palS       ", 's', 16, Kind::kEditedValue, slot::kPalettes},
    {"pal zone size   ", 0, 16, Kind::kLabel, 0},
    {"Width           ", 'w', 16, Kind::kEditedValue, slot::kZoneWidth},
    {"Height          ", 'h', 16, Kind::kEditedValue, slot::kZoneHeight},
};

// Shows four value slots and has no other rows besides close.
constexpr MenuItem kDebug[] = {
    {"---- close -----", '-', 16, Kind::kCommand, command(Command::kClose)},
    {"debug 1         ", 0, 16, Kind::kShownValue, slot::kDebug1},
    {"debug 2         ", 0, 16, Kind::kShownValue, slot::kDebug2},
    {"debug 3         ", 0, 16, Kind::kShownValue, slot::kDebug3},
    {"debug 4         ", 0, 16, Kind::kShownValue, slot::kDebug4},
};

// The menu bar's items sit at their own columns; its home cell is that of the first title.
constexpr std::array<Panel, kPanelCount> kPanels = {{
    {panel_id::kMenuBar, 2, 2, kMenuBar},
    {panel_id::kFile, 2, 4, kFile},
    {panel_id::kEdit, 2, 4, kEdit},
    {panel_id::kView, 2, 4, kView},
    {panel_id::kColors, 2, 4, kColors},
    {panel_id::kRotate, 19, 4, kRotate},
    {panel_id::kResize, 19, 4, kResize},
    {panel_id::kColorSpace, 19, 4, kColorSpace},
    {panel_id::kColorPalette, 19, 4, kColorPalette},
    {panel_id::kDebug, 2, 4, kDebug},
}};

// Each rule over every row: a row that breaks one fails the build, and the note below the
// failed assertion gives the row as 100 x panel + index (the panel, for the panel rules).
namespace rules = table_rules;
// first_bad_row yields kNoBadRow when every row passes, otherwise 100 x panel + index. For
// example, 203 names row 3 of the panel at index 2.
constexpr int kBadWidth = rules::first_bad_row(kPanels, rules::width_ok);
static_assert(kBadWidth == rules::kNoBadRow,
              "a label is not 16 printable characters, or its width is not 16 (8 on the menu bar, "
              "the rest blank)");
// Rows without a hotkey are the labels and shown values, which the rule requires to have none.
constexpr int kBadHotkey = rules::first_bad_row(kPanels, rules::hotkey_ok);
static_assert(kBadHotkey == rules::kNoBadRow,
              "a hotkey is not the lower case of its label's one capital letter ('-' to close, "
              "'.' to confirm, none for labels and shown values)");
// What counts as in range depends on the row's kind, since the same byte names a panel, an option
// bit, a command or a slot.
constexpr int kBadArgument = rules::first_bad_row(kPanels, rules::argument_ok);
static_assert(kBadArgument == rules::kNoBadRow,
              "an argument is out of range for its kind (panel, option bit, command, value slot)");
// This rule is what lets panel() index kPanels directly by a panel's number.
constexpr int kBadPlace = rules::first_bad_panel(kPanels, rules::in_place);
static_assert(kBadPlace == rules::kNoBadRow, "a panel is not at the index of its number");
// A letter must be unique only within a panel; 'b' serves in File, Edit and Colors alike.
constexpr int kSharedHotkey = rules::first_bad_panel(kPanels, rules::hotkeys_distinct);
static_assert(kSharedHotkey == rules::kNoBadRow, "two entries of a panel share a hotkey");

}  // namespace

// There is no range check, so p must be a panel number in 0..kPanelCount - 1, which equals its
// index by the rule above.
const Panel& panel(int p) {
  return kPanels[static_cast<std::size_t>(p)];
}

}  // namespace core
