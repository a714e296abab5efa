// Scan decoding of a single-scan frame: Huffman symbols and values, coefficient blocks with
// DC prediction, and the MCU walk with restarts.
#include "formats/jpeg/entropy.h"

namespace formats::jpeg {
namespace {

// Decodes one block's coefficients into `out`, dequantised, with their natural positions.
[[gnu::always_inline]] inline bool decode_block(BitReader& bits, const Tables& tables,
                                                Component& component, const std::uint32_t* steps,
                                                BlockCoefs& out) {
  bits.refill();
  // A DC symbol is the size of the difference that follows it: the AC look-up, run zero.
  std::int32_t diff = 0;
  const int dc_symbol = decode_ac(bits, tables.huffman[component.dc_table], diff);
  if (dc_symbol < 0) {
    out.count = 0;
    return false;
  }
  component.predictor = static_cast<std::int16_t>(component.predictor + diff);
  const auto dc =
      static_cast<std::int16_t>(static_cast<std::int32_t>(steps[0] & 0xFFFF) * component.predictor);
  // The DC coefficient is always listed first, even when zero; so is every AC coefficient
  // received, zeros included: they add nothing to the sum.
  out.value[0] = dc;
  out.pos[0] = 0;
  int count = 1;

  const HuffmanTable& ac = tables.huffman[component.ac_table];
  bool ok = true;
  for (int p = 1;;) {
    bits.refill();
    std::int32_t value = 0;
    const int rs = decode_ac(bits, ac, value);
    if (rs <= 0) {  // end of block, or no code matched
      ok = rs == 0;
      break;
    }
    p += rs >> 4;
    // Past position 63 the steps are zero and what is written there is refused below.
    const std::uint32_t step = steps[p];
    out.value[count] = static_cast<std::int16_t>(static_cast<std::int32_t>(step & 0xFFFF) *
                                                 static_cast<std::int16_t>(value));
    out.pos[count] = static_cast<std::uint8_t>(step >> 16);
    ++count;
    if (++p >= 64) {  // the last coefficient, or a run past it that has nowhere to go
      ok = p == 64;
      break;
    }
  }
  out.count = count;
  return ok;
}

void leave_out(BlockCoefs* mcu, int blocks) {
  for (int b = 0; b < blocks; ++b) mcu[b].count = 0;
}

[[gnu::always_inline]] inline int decode_mcus_body(ScanState& state, BlockCoefs* out, int mcus) {
  // Local copies keep the reader in registers while the blocks go to memory.
  BitReader bits = state.bits;
  Restarts restarts = state.restarts;
  const Tables& tables = *state.tables;
  int done = 0;
  for (; done < mcus; ++done, out += state.blocks) {
    const Restarts::Step step = restarts.before_mcu(bits);
    if (step != Restarts::Step::kDecode) [[unlikely]] {
      if (step == Restarts::Step::kStop) break;
      if (step == Restarts::Step::kLeaveOut) {
        leave_out(out, state.blocks);
        continue;
      }
      for (Component& c : state.tables->components) c.predictor = 0;
    }
    bool ok = true;
    for (int b = 0; b < state.blocks && ok; ++b) {
      ok = decode_block(bits, tables, *state.of[b], state.steps[b].data(), out[b]);
    }
    // An MCU that needed bits from beyond its data is damaged, or the file is cut short.
    if (!ok || bits.overran()) [[unlikely]] {
      if (!restarts.damaged_mcu(bits)) break;
      leave_out(out, state.blocks);
    }
  }
  state.bits = bits;
  state.restarts = restarts;
  return done;
}

#if defined(__x86_64__) || defined(__i386__)
// Shifts by a register count without the fixed count register.
__attribute__((target("bmi,bmi2"))) int decode_mcus_bmi2(ScanState& state, BlockCoefs* out,
                                                         int mcus) {
  return decode_mcus_body(state, out, mcus);
}
#endif

}  // namespace

int decode_mcus_generic(ScanState& state, BlockCoefs* out, int mcus) {
  return decode_mcus_body(state, out, mcus);
}

RowDecoder select_row_decoder() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("bmi2")) return decode_mcus_bmi2;
#endif
  return decode_mcus_generic;
}

}  // namespace formats::jpeg
