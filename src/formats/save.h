// Saving picks the file format by the name, any letter case, through the format table: a
// format the program writes by its ending (".jpg", ".png", ...), BMP for every other name.
#pragma once

#include <string>

#include "formats/save_extras.h"
#include "image/plane.h"
#include "platform/files.h"
#include "platform/status.h"

namespace formats {

// The writer the name picks (formats/format_table.h), with its arguments.
platform::Status save_picture(const std::string& path, int depth, img::ConstPicture picture,
                              const SaveExtras& extras,
                              const platform::BeforeReplace& before_replace = {});

// Whether the format the name picks holds palettised pictures only (at most 256 colours).
bool needs_palette(const std::string& path);

}  // namespace formats
