// Why a reader refused a file, beside the status message that the window shows: one reason
// per check, each with a short text that the converter prints under the message. Readers
// that have no reason to give, and every load that succeeds, leave kNone.
#pragma once

#include <cstdint>
#include <string_view>

namespace formats {

enum class LoadFault : std::uint8_t {
  kNone,
  kCutShort,               // the file ends inside a segment, a scan or a header
  kNoScan,                 // the end-of-image marker before any scan
  kSegmentLength,          // a segment length below the two bytes of the length itself
  kQuantisationTableId,    // in a table segment or a frame
  kHuffmanTableId,         // in a table segment or a scan
  kHuffmanTooManySymbols,  // more symbols than any table may hold
  kHuffmanOverSubscribed,  // more codes of some length than the shorter codes leave room for
  kLosslessFrame,          // a lossless frame, passed over
  kHierarchicalFrame,      // likewise a differential (hierarchical) frame
  kPrecision,              // samples of other than 8 bits
  kComponentCount,         // a frame of other than one, three or four components
  kComponentId,            // a component identifier the frame cannot have
  kComponentRepeated,      // one component twice in a frame or a scan
  kSampling,               // sampling factors the decoder does not handle
  kEmptyFrame,             // a frame of no rows or no columns
  kConditioning,           // arithmetic coding conditioning out of range
  kNoFrame,                // a scan before any frame header
  kSecondFrame,            // a frame header after the scans of a frame began
  kNoMemory,               // no memory for the coefficients of a scan-by-scan frame
  kTooManyScans,           // more scans than any encoder writes
  kScanComponentCount,     // a scan of no components, or of more than it may hold
  kSpectralSelection,      // a band the scan cannot have
  kApproximation,          // a bit position the scan cannot have
  kOutOfTurn,              // a coefficient scanned before its first scan, or twice
  kScanDamaged,            // entropy-coded data that no code matches, or that runs short
  kFileChanged,            // the file was cut short or written while it was read
  kBmpHeaderSize,          // an information header of a length no BMP has
  kBmpBitCount,            // bits per pixel that no BMP has
  kBmpCompression,         // a compression not known, or not for these bits per pixel
  kBmpDimensions,          // a width or height of no pixels, or the most negative height
  kBmpTooManyBytes,        // rows that need more bytes than a BMP file can hold
  kBmpPaletteCount,        // more palette entries than the pixels can index
  kBmpPixelOffset,         // pixels said to start inside the headers or the palette
  kBmpMasks,               // colour masks that are not runs of bits inside the pixel
  kBmpStream,              // a JPEG or PNG stream in place of the rows that is not one
};

constexpr std::string_view fault_text(LoadFault f) {
  switch (f) {
    case LoadFault::kNone:
      return "";
    case LoadFault::kFileChanged:
      return "the file changed while it was read";
    case LoadFault::kCutShort:
      return "the file is cut short";
    case LoadFault::kNoScan:
      return "the image ends before any scan";
    case LoadFault::kSegmentLength:
      return "segment length is below 2";
    case LoadFault::kQuantisationTableId:
      return "quantisation table id out of range";
    case LoadFault::kHuffmanTableId:
      return "Huffman table id out of range";
    case LoadFault::kHuffmanTooManySymbols:
      return "Huffman table has too many symbols";
    case LoadFault::kHuffmanOverSubscribed:
      return "Huffman table is over-subscribed";
    case LoadFault::kLosslessFrame:
      return "lossless frames are not supported";
    case LoadFault::kHierarchicalFrame:
      return "hierarchical frames are not supported";
    case LoadFault::kPrecision:
      return "only 8-bit samples are supported";
    case LoadFault::kComponentCount:
      return "component count is not supported";
    case LoadFault::kComponentId:
      return "component id out of range";
    case LoadFault::kComponentRepeated:
      return "a component is given twice";
    case LoadFault::kSampling:
      return "sampling is not supported";
    case LoadFault::kEmptyFrame:
      return "the frame has no pixels";
    case LoadFault::kConditioning:
      return "arithmetic conditioning out of range";
    case LoadFault::kNoFrame:
      return "no frame before the scan";
    case LoadFault::kSecondFrame:
      return "a second frame after the scans";
    case LoadFault::kNoMemory:
      return "no memory for the coefficients";
    case LoadFault::kTooManyScans:
      return "too many scans";
    case LoadFault::kScanComponentCount:
      return "scan component count out of range";
    case LoadFault::kSpectralSelection:
      return "spectral selection out of range";
    case LoadFault::kApproximation:
      return "successive approximation out of range";
    case LoadFault::kOutOfTurn:
      return "coefficient scanned out of turn";
    case LoadFault::kScanDamaged:
      return "scan data is damaged";
    case LoadFault::kBmpHeaderSize:
      return "BMP header size is not known";
    case LoadFault::kBmpBitCount:
      return "BMP bits per pixel not supported";
    case LoadFault::kBmpCompression:
      return "BMP compression not supported";
    case LoadFault::kBmpDimensions:
      return "BMP width or height out of range";
    case LoadFault::kBmpTooManyBytes:
      return "BMP rows larger than any file";
    case LoadFault::kBmpPaletteCount:
      return "BMP palette larger than the pixels index";
    case LoadFault::kBmpPixelOffset:
      return "BMP pixels start inside the header or palette";
    case LoadFault::kBmpMasks:
      return "BMP colour masks not usable";
    case LoadFault::kBmpStream:
      return "BMP stream is not the JPEG or PNG it names";
  }
  return "";
}

}  // namespace formats
