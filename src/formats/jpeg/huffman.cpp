/*
 * Checks a Huffman table's counts and builds what decoding needs: the canonical codes, the
 * per-length code ranges that decode_symbol searches past the lookahead, and the two lookahead
 * tables. build_huffman_table runs the acceptance check before it generates codes, so its call to
 * generate_codes cannot fail.
 */
#include "formats/jpeg/huffman.h"

namespace formats::jpeg {

bool generate_codes(const std::array<std::uint8_t, 16>& counts, std::uint16_t* codes) {
  std::uint32_t code = 0;
  int n = 0;
  for (int length = 1; length <= 16; ++length) {
    const std::uint32_t count = counts[length - 1];
    // Refuses when this length's codes would run past its 2^length values. For counts of 2 at
    // length 1 and 1 at length 2, the code reaches 2 and shifts to 4, and 4 + 1 > 4 refuses.
    if (code + count > (1u << length)) return false;
    for (std::uint32_t i = 0; i < count; ++i) codes[n++] = static_cast<std::uint16_t>(code++);
    code <<= 1;
  }
  return true;
}

bool huffman_counts_accepted(const std::array<std::uint8_t, 16>& counts) {
  std::uint32_t code = 0;
  int total = 0;
  for (int length = 1; length <= 16; ++length) {
    const std::uint32_t count = counts[length - 1];
    if (code + count > (1u << length)) return false;
    code = (code + count) << 1;
    total += static_cast<int>(count);
  }
  return total <= kMaxSymbols;
}

bool build_huffman_table(HuffmanTable& table) {
  // Cleared first, so a refused table is never marked built over stale lookups.
  table.built = false;
  int total = 0;
  for (const std::uint8_t c : table.counts) total += c;
  if (total != table.symbol_count || !huffman_counts_accepted(table.counts)) return false;
  generate_codes(table.counts, table.codes.data());

  table.fast.fill(0);
  int n = 0;
  std::int32_t code = 0;
  for (int length = 1; length <= 16; ++length) {
    const int count = table.counts[length - 1];
    table.first[length] = code;
    table.limit[length] = code + count;
    table.offset[length] = n;
    for (int i = 0; i < count; ++i, ++n, ++code) {
      if (length > kLookaheadBits) continue;
      // Every lookahead pattern that starts with this code decodes to it.
      const int spread = kLookaheadBits - length;
      // A code of length L fills the 2^(10 - L) entries whose first L bits are that code: length
      // 3, code 5 fills entries 640 to 767. A filled entry is never 0, as the length is at least
      // 1.
      const int base = code << spread;
      for (int k = 0; k < (1 << spread); ++k) {
        table.fast[base + k] = static_cast<std::uint16_t>((length << 8) | table.symbols[n]);
      }
    }
    code <<= 1;
  }

  // Symbol and value together, for short codes followed by few value bits.
  for (int look = 0; look < (1 << kLookaheadBits); ++look) {
    table.fast_ac[look] = 0;
    const std::uint16_t entry = table.fast[look];
    if (entry == 0) continue;
    const int length = entry >> 8;
    const int symbol = entry & 0xFF;
    const int size = symbol & 15;
    if (length + size > kLookaheadBits) continue;
    int value = 0;
    if (size > 0) {
      // The value bits sit just after the code and are extended as in receive_value: size 3 with
      // bits 010 gives 2 - 7 = -5, taking length + 3 bits.
      const int m = (look >> (kLookaheadBits - length - size)) & ((1 << size) - 1);
      value = (m >> (size - 1)) != 0 ? m : m - ((1 << size) - 1);
    }
    table.fast_ac[look] = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << 16) |
                          (symbol << 8) | (length + size);
  }
  table.built = true;
  return true;
}

}  // namespace formats::jpeg
