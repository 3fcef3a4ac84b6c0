// SAUCE, the 128-byte record at the end of an ANSI art file that tells a
// viewer what the file is: behind the file's bytes, an end-of-file byte 0x1A,
// then the record. Numbers are little-endian; texts are padded with blanks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "calllog/call_record.h"

namespace nodehost {

struct SauceRecord {
  char id[5];                // 0   "SAUCE"
  char version[2];           // 5   "00"
  char title[35];            // 7
  char author[20];           // 42
  char group[20];            // 62
  char date[8];              // 82  CCYYMMDD
  calllog::LeU32 file_size;  // 90  bytes before the end-of-file byte
  uint8_t data_type;         // 94  1: character art
  uint8_t file_type;         // 95  1: ANSI
  calllog::LeU16 columns;    // 96  TInfo1
  calllog::LeU16 lines;      // 98  TInfo2
  calllog::LeU16 tinfo3;     // 100
  calllog::LeU16 tinfo4;     // 102
  uint8_t comments;          // 104 comment lines before the record
  uint8_t flags;             // 105 ANSI flags
  char font[22];             // 106 TInfoS: the font, NUL-padded
};
static_assert(sizeof(SauceRecord) == 128);
static_assert(offsetof(SauceRecord, date) == 82);
static_assert(offsetof(SauceRecord, file_size) == 90);
static_assert(offsetof(SauceRecord, columns) == 96);
static_assert(offsetof(SauceRecord, flags) == 105);
static_assert(offsetof(SauceRecord, font) == 106);

// The end-of-file byte and the record for an 80-column ANSI file of
// `file_size` bytes and `lines` lines, made on `date` ("CCYYMMDD").
std::string sauce_trailer(size_t file_size, uint16_t lines, std::string_view date,
                          std::string_view title);

// An .ANS bulletin of the ansi form's bytes (lines ending in CRLF), drawn as
// an 80-column screen draws it, with its SAUCE record. A line that fills all
// 80 columns goes out without its CRLF: the screen's own wrap ends it, where
// a CRLF after it would draw an empty line in a viewer that wraps at once
// (ansilove), while a terminal that holds the wrap (xterm, tmux) draws the
// same lines either way. The record counts the lines drawn.
std::string ansi_bulletin(std::string_view ansi, std::string_view date, std::string_view title);

}  // namespace nodehost
