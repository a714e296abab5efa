#include "formats/loader.h"

#include "formats/format_table.h"
#include "platform/files.h"

namespace formats {

LoadResult load_picture(const std::string& path, img::ImageStore& store, JpegDecoder& jpeg,
                        platform::FileIdentity* read) {
  const platform::MappedFile file(path);
  if (!file.ok()) return {platform::Status::kUnrecognizedFile, false, false};
  if (read != nullptr) *read = file.identity();
  return load_mapped(file, store, jpeg);
}

LoadResult load_mapped(const platform::MappedFile& file, img::ImageStore& store,
                       JpegDecoder& jpeg) {
  LoadResult result = load_picture_bytes(file.bytes(), store, jpeg);
  // Zeros where the file lost its end, or bytes from two versions of it: not the picture.
  if (!file.intact() && (result.picture_touched || result.name_taken)) {
    result.message = platform::Status::kPictureDamaged;
    result.fault = LoadFault::kFileChanged;
  }
  return result;
}

LoadResult load_picture_bytes(std::span<const std::uint8_t> bytes, img::ImageStore& store,
                              JpegDecoder& jpeg) {
  const Format* format = format_of(bytes);
  if (format == nullptr) return {platform::Status::kUnrecognizedFile, false, false};
  return format->read(bytes, store, jpeg);
}

}  // namespace formats
