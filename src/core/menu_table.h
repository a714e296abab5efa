// The constant menu table: every item of the menu bar (panel 0) and of the drop-downs
// (panels 1 to 9), with the panels' home cells. Every row keeps the rules of
// menu_table_rules.h, checked as the table compiles.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace core {

enum class Kind : std::uint8_t {
  kLabel = 0,
  kOpener = 1,
  kCheckBox = 2,
  kCommand = 3,
  kShownValue = 4,
  kEditedValue = 5,
};

enum class Command : std::uint8_t {
  kQuit = 0,
  kOpen = 1,
  kSave = 2,
  kSaveAs24 = 3,
  kClose = 4,
  kOriginalSize = 5,
  kFlipX = 6,
  kFlipY = 7,
  kBenchmark = 8,
  kConfirm = 9,
  kFitToScreen = 10,
  kSaveAs15 = 11,
  kSaveAs8 = 12,
};
constexpr int kCommandCount = 13;  // kQuit (0) to kSaveAs8 (12)

struct MenuItem {
  std::string_view label;  // exactly 16 characters, blank-padded
  char hotkey;             // 0 for none
  std::uint8_t width;
  Kind kind;
  std::uint8_t argument;  // panel, option bit, command number or value slot
};

struct Panel {
  std::uint8_t number;
  std::uint8_t home_column;
  std::uint8_t home_row;
  std::span<const MenuItem> items;
};

constexpr int kPanelCount = 10;  // 0 is the menu bar
constexpr int kMenuBarRow = 2;

// Panel p (0 to 9).
const Panel& panel(int p);

// Panel numbers: 0 is the menu bar, 1 to 9 the drop-downs.
namespace panel_id {
constexpr int kMenuBar = 0, kFile = 1, kEdit = 2, kView = 3, kColors = 4, kRotate = 5, kResize = 6,
              kColorSpace = 7, kColorPalette = 8, kDebug = 9;
}  // namespace panel_id

// Option bits.
namespace option {
constexpr int kLockView = 0, kCropTool = 1, kAdjustColor = 3, kDithering = 4, kFloydSteinberg = 5,
              kMultipalette = 6, kUsePalette = 7, kAdjustDepth = 8, kAutomatic = 9,
              kIntensityBit = 10, kGreyscale = 11;
inline constexpr std::array kAll = {kLockView,       kCropTool,     kAdjustColor, kDithering,
                                    kFloydSteinberg, kMultipalette, kUsePalette,  kAdjustDepth,
                                    kAutomatic,      kIntensityBit, kGreyscale};
}  // namespace option

// Value slots.
namespace slot {
constexpr int kWidth = 0, kHeight = 1, kHOffset = 2, kVOffset = 3, kNewX = 4, kNewY = 5,
              kContrast = 6, kBrightness = 7, kRedAdd = 8, kGreenAdd = 9, kBlueAdd = 10,
              kRedLevels = 11, kGreenLevels = 12, kBlueLevels = 13, kPalSize = 15, kPalettes = 16,
              kZoneWidth = 17, kZoneHeight = 18, kPalCount = 19, kDebug1 = 20, kDebug2 = 21,
              kDebug3 = 22, kDebug4 = 23, kFirstReal = 50, kAspect = 50, kScaling = 51, kAngle = 52;
inline constexpr std::array kAll = {
    kWidth,      kHeight,   kHOffset,   kVOffset,    kNewX,      kNewY,        kContrast,
    kBrightness, kRedAdd,   kGreenAdd,  kBlueAdd,    kRedLevels, kGreenLevels, kBlueLevels,
    kPalSize,    kPalettes, kZoneWidth, kZoneHeight, kPalCount,  kDebug1,      kDebug2,
    kDebug3,     kDebug4,   kAspect,    kScaling,    kAngle};
}  // namespace slot

}  // namespace core
