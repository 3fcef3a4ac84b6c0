/* Little-endian loads and stores at any byte offset, aligned or not. Every
 * multi-byte number the host and the plug-ins exchange in a byte block (the
 * caller's user record, a caller log record) goes through these. */
#ifndef HOST_ABI_BYTES_H
#define HOST_ABI_BYTES_H

#include <stdint.h>

static inline uint16_t pex_load_le16(const uint8_t* p) {
  return (uint16_t)(p[0] | p[1] << 8);
}

static inline uint32_t pex_load_le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static inline void pex_store_le16(uint8_t* p, uint16_t value) {
  p[0] = (uint8_t)value;
  p[1] = (uint8_t)(value >> 8);
}

static inline void pex_store_le32(uint8_t* p, uint32_t value) {
  p[0] = (uint8_t)value;
  p[1] = (uint8_t)(value >> 8);
  p[2] = (uint8_t)(value >> 16);
  p[3] = (uint8_t)(value >> 24);
}

#endif
