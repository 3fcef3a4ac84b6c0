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

#ifdef __cplusplus
}
#endif

#endif
