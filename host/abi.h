// The plug-in boundary, as plain C types: what the host hands a plug-in and what
// a plug-in module exports.
//
// A module exports one symbol, `pex_entry` (a PexEntry). The host checks its
// abi_version, fills a HostServices table and a HostVariables block, and calls
// `start` with the argument count and vector; element 0 of the vector is the
// name under which the plug-in was started. `start` answers kPexDone (0): the
// plug-in is finished and may be unloaded; or kPexStayLoaded (0xFFFF): it stays
// loaded with its code and data, so that a handler it installed can be called.
//
// HostServices starts with its version and its size; services are only ever
// added at its end. Handles are 16-bit with -1 for failure, memory blocks are
// null when there is none, texts are NUL-terminated CP437.
//
// Numbers passed to the formatting service cross as PrintArg: every integer as
// a 32-bit two's-complement value. A conversion without the `l` modifier (%d,
// %i, %u) uses the low 16 bits, as a 16-bit host's printf reads an int; %ld,
// %li and %lu use all 32.
#pragma once

#include <cstdint>

extern "C" {

// Four 16-bit registers and four spare words. Byte registers are the low and
// high halves: AL is byte 0, AH byte 1, ... DH byte 7.
struct RegisterBlock {
  uint16_t ax, bx, cx, dx;
  uint16_t spare[4];

  uint8_t al() const { return low(ax); }
  uint8_t ah() const { return high(ax); }
  uint8_t bl() const { return low(bx); }
  uint8_t bh() const { return high(bx); }
  uint8_t cl() const { return low(cx); }
  uint8_t ch() const { return high(cx); }
  uint8_t dl() const { return low(dx); }
  uint8_t dh() const { return high(dx); }
  void set_al(uint8_t v) { ax = with_low(ax, v); }
  void set_ah(uint8_t v) { ax = with_high(ax, v); }
  void set_bl(uint8_t v) { bx = with_low(bx, v); }
  void set_bh(uint8_t v) { bx = with_high(bx, v); }
  void set_cl(uint8_t v) { cx = with_low(cx, v); }
  void set_ch(uint8_t v) { cx = with_high(cx, v); }
  void set_dl(uint8_t v) { dx = with_low(dx, v); }
  void set_dh(uint8_t v) { dx = with_high(dx, v); }

 private:
  static uint8_t low(uint16_t w) { return static_cast<uint8_t>(w); }
  static uint8_t high(uint16_t w) { return static_cast<uint8_t>(w >> 8); }
  static uint16_t with_low(uint16_t w, uint8_t v) {
    return static_cast<uint16_t>((w & 0xFF00) | v);
  }
  static uint16_t with_high(uint16_t w, uint8_t v) {
    return static_cast<uint16_t>((w & 0x00FF) | v << 8);
  }
};

// The host's variables. The host owns everything the pointers reach.
struct HostVariables {
  uint8_t* user_record;         // the caller's user record (host/user_record.h)
  const uint8_t* current_date;  // day 1-31, month 1-12, year in the host's byte (1900 + n)
  const uint8_t* logon_time;    // hour, minute, second of the caller's logon
  uint16_t node_number;         // this node
  const char* system_dir;       // the system directory as a DOS path ending in a backslash
  int32_t caller_baud;          // bits per second, 0 for a local logon
  uint16_t yell_count;          // yells (pages to the sysop) in this call
};

enum PrintArgKind : uint32_t { kPrintNumber = 0, kPrintText = 1 };

struct PrintArg {
  uint32_t kind;  // PrintArgKind
  int32_t number;
  const char* text;
};

typedef uint16_t (*PexHandler)(void);

inline constexpr uint16_t kPexDone = 0;
inline constexpr uint16_t kPexStayLoaded = 0xFFFF;
inline constexpr uint16_t kEventHangUp = 7;

// DOS open modes: access in bits 0-2, sharing in bits 4-6.
inline constexpr uint16_t kOpenReadDenyNone = 0x40;
inline constexpr uint16_t kOpenWriteDenyWrite = 0x21;
// Permission for created files: writable (a plain file); without it, read-only.
inline constexpr uint16_t kCreateWritable = 0x80;

enum SeekOrigin : uint16_t { kSeekStart = 0, kSeekCurrent = 1, kSeekEnd = 2 };

inline constexpr uint32_t kHostServicesVersion = 1;

struct HostServices {
  uint32_t version;  // kHostServicesVersion
  uint32_t size;     // sizeof(HostServices) as the host built it

  // The host's log: the text becomes one line. The level is 0 in every use.
  void (*log)(uint16_t level, const char* text);
  // Minutes the current caller has been on line in this call.
  uint16_t (*minutes_online)(void);
  // Once `event` comes, the host calls `handler` (kEventHangUp: the caller hung up).
  int16_t (*install_handler)(uint16_t event, PexHandler handler, void* data_segment);

  void* (*mem_alloc)(uint16_t size);  // null when there is none
  void (*mem_free)(void* block);

  // printf into `buffer`, at most size - 1 characters and a NUL; answers the
  // length of the whole text, so a text that did not fit shows as size or more.
  int16_t (*format_into)(char* buffer, uint16_t size, const char* format, const PrintArg* args,
                         uint16_t count);

  int16_t (*file_exists)(const char* path);  // 0 when the file is there
  int16_t (*file_open)(const char* path, uint16_t mode);
  // Creates the file, or cuts an existing one to nothing.
  int16_t (*file_create)(const char* path, uint16_t permission);
  // Opens the file, creating it when it is missing; never cuts it (DOS extended open).
  int16_t (*file_open_or_create)(const char* path, uint16_t mode, uint16_t permission);
  int32_t (*file_read)(int16_t handle, void* buffer, uint16_t count);  // bytes read, -1
  // Bytes written, -1. A count of 0 sets the file's length to the current position.
  int32_t (*file_write)(int16_t handle, const void* buffer, uint16_t count);
  int32_t (*file_seek)(int16_t handle, int32_t offset, uint16_t origin);  // new position, -1
  int32_t (*file_length)(int16_t handle);                                 // -1 on failure
  int16_t (*file_close)(int16_t handle);                                  // 0, -1

  // The caller's screen. Colour bytes 0x01-0x07 in printed texts set the colour
  // number of what follows, 0x0A ends the line, 0x0C clears the screen; 0x17
  // takes no column and 0x09 ends a listing. Every other byte is a CP437 character.
  void (*print)(const char* format, const PrintArg* args, uint16_t count);
  void (*set_colour)(uint8_t colour);
  // Called once each, in this order, before the first line of a listing.
  void (*prepare_stop_test)(void);
  void (*prepare_line_count)(void);
  // One more line out; 0 when the caller chose at the page pause not to go on.
  uint8_t (*count_line)(void);
  // Nonzero when the caller has asked to stop the output.
  uint8_t (*stop_requested)(void);
  void (*pause)(uint32_t count);

  // Software interrupts: the block holds the registers going in and, after the
  // call, as the interrupt left them; `in` and `out` may be the same block.
  void (*interrupt)(uint16_t number, const RegisterBlock* in, RegisterBlock* out);
  void (*dos_call)(const RegisterBlock* in, RegisterBlock* out);

  int16_t (*str_compare)(const char* a, const char* b);  // 0 when equal
  int16_t (*is_digit)(int16_t c);                        // nonzero for 0-9
  int16_t (*decimal_value)(const char* text);            // leading digits, 16 bits
};

struct PexEntry {
  uint32_t abi_version;  // kHostServicesVersion the module was built for
  uint16_t (*start)(const HostServices* services, HostVariables* variables, int16_t argc,
                    char** argv);
};

}  // extern "C"

inline constexpr const char* kPexEntrySymbol = "pex_entry";

static_assert(sizeof(RegisterBlock) == 16);
