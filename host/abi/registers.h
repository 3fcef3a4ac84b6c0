/* The register block of a software interrupt: four 16-bit registers and four
 * spare words. The byte registers are the low and high halves of a word: AL is
 * byte 0 of the block, AH byte 1, ... DH byte 7. */
#ifndef HOST_ABI_REGISTERS_H
#define HOST_ABI_REGISTERS_H

#include <assert.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RegisterBlock {
  uint16_t ax, bx, cx, dx;
  uint16_t spare[4];
} RegisterBlock;

static_assert(sizeof(RegisterBlock) == 16, "a register block is eight words");

/* The byte halves of a register word: pex_low_byte(r.ax) is AL,
 * pex_high_byte(r.ax) is AH; r.ax = pex_with_low_byte(r.ax, 7) sets AL. */
static inline uint8_t pex_low_byte(uint16_t word) {
  return (uint8_t)(word & 0xFFu);
}
static inline uint8_t pex_high_byte(uint16_t word) {
  return (uint8_t)(word >> 8);
}
static inline uint16_t pex_with_low_byte(uint16_t word, uint8_t value) {
  return (uint16_t)((word & 0xFF00u) | value);
}
static inline uint16_t pex_with_high_byte(uint16_t word, uint8_t value) {
  return (uint16_t)((word & 0x00FFu) | (uint16_t)(value << 8));
}

#ifdef __cplusplus
}
#endif

#endif
