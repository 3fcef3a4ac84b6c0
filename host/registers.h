// The byte registers of a RegisterBlock (host/abi/registers.h), read and set by
// name: AL is the low half of AX, AH its high half, and so on to DH.
#pragma once

#include <cstdint>

#include "host/abi/registers.h"

namespace host {

// For 0x2211 this gives 0x11, and high_byte gives 0x22.
inline uint8_t low_byte(uint16_t word) {
  return pex_low_byte(word);
}
inline uint8_t high_byte(uint16_t word) {
  return pex_high_byte(word);
}
// The helper returns a new word, which is stored back through the reference; the high half stays
// as it was.
inline void set_low_byte(uint16_t& word, uint8_t value) {
  word = pex_with_low_byte(word, value);
}
// Keeps the low half, so the two halves of a word can be set in either order: 0x0011 with 0x22
// becomes 0x2211.
inline void set_high_byte(uint16_t& word, uint8_t value) {
  word = pex_with_high_byte(word, value);
}

// Read from the word at each call, so a later change to AX shows here too.
inline uint8_t al(const RegisterBlock& r) {
  return low_byte(r.ax);
}
inline uint8_t ah(const RegisterBlock& r) {
  return high_byte(r.ax);
}
inline uint8_t bl(const RegisterBlock& r) {
  return low_byte(r.bx);
}
inline uint8_t bh(const RegisterBlock& r) {
  return high_byte(r.bx);
}
inline uint8_t cl(const RegisterBlock& r) {
  return low_byte(r.cx);
}
inline uint8_t ch(const RegisterBlock& r) {
  return high_byte(r.cx);
}
inline uint8_t dl(const RegisterBlock& r) {
  return low_byte(r.dx);
}
inline uint8_t dh(const RegisterBlock& r) {
  return high_byte(r.dx);
}

// Changes the caller's block in place. host_interrupt and host_dos_call pass one block as both
// input and output, so inputs are set before the call and results read after it.
inline void set_al(RegisterBlock& r, uint8_t value) {
  set_low_byte(r.ax, value);
}
inline void set_ah(RegisterBlock& r, uint8_t value) {
  set_high_byte(r.ax, value);
}
inline void set_bl(RegisterBlock& r, uint8_t value) {
  set_low_byte(r.bx, value);
}
inline void set_bh(RegisterBlock& r, uint8_t value) {
  set_high_byte(r.bx, value);
}
inline void set_cl(RegisterBlock& r, uint8_t value) {
  set_low_byte(r.cx, value);
}
inline void set_ch(RegisterBlock& r, uint8_t value) {
  set_high_byte(r.cx, value);
}
inline void set_dl(RegisterBlock& r, uint8_t value) {
  set_low_byte(r.dx, value);
}
inline void set_dh(RegisterBlock& r, uint8_t value) {
  set_high_byte(r.dx, value);
}

}  // namespace host
