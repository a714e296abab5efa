// Saving picks the file format by the name: PNG for a name ending ".png" in any letter
// case, BMP for every other name.
#pragma once

#include <string>
#include <string_view>

#include "formats/save_extras.h"
#include "image/plane.h"
#include "platform/files.h"
#include "platform/status.h"

namespace formats {

bool names_png(std::string_view path);

// save_png or save_bmp by the name, with their arguments.
platform::Status save_picture(const std::string& path, int depth, img::ConstPicture picture,
                              const SaveExtras& extras,
                              const platform::BeforeReplace& before_replace = {});

}  // namespace formats
