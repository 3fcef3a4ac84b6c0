/* The host's services table, handed to a plug-in's entry.
 *
 * The table starts with its version and its size; services are only ever added
 * at its end. Handles are 16-bit with -1 for failure, memory blocks are null
 * when there is none, texts are NUL-terminated CP437. A service the host
 * cannot carry out answers as it answers any failure.
 *
 * Numbers passed to the formatting services cross as PrintArg: every integer
 * as a 32-bit two's-complement value. A conversion without the `l` modifier
 * (%d, %i, %u) uses the low 16 bits, as a 16-bit host's printf reads an int;
 * %ld, %li and %lu use all 32. */
#ifndef HOST_ABI_SERVICES_H
#define HOST_ABI_SERVICES_H

#include <stdint.h>

#include "host/abi/registers.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kHostServicesVersion = 1 };

enum PrintArgKind { kPrintNumber = 0, kPrintText = 1 };

typedef struct PrintArg {
  uint32_t kind; /* PrintArgKind */
  int32_t number;
  const char* text;
} PrintArg;

/* A handler a plug-in installs; the host calls it once its event comes. */
typedef uint16_t (*PexHandler)(void);

enum { kEventHangUp = 7 }; /* the caller hung up */

/* DOS open modes: access in bits 0-2, sharing in bits 4-6. */
enum { kOpenReadDenyNone = 0x40, kOpenWriteDenyWrite = 0x21 };
/* Permission for created files: writable (a plain file); without it, read-only. */
enum { kCreateWritable = 0x80 };

enum SeekOrigin { kSeekStart = 0, kSeekCurrent = 1, kSeekEnd = 2 };

typedef struct HostServices {
  uint32_t version; /* kHostServicesVersion */
  uint32_t size;    /* sizeof(HostServices) as the host built it */

  /* The host's log: the text becomes one line. The level is 0 in every use. */
  void (*log)(uint16_t level, const char* text);
  /* Minutes the current caller has been on line in this call. */
  uint16_t (*minutes_online)(void);
  /* Once `event` comes, the host calls `handler`; 0, or -1 when it cannot. */
  int16_t (*install_handler)(uint16_t event, PexHandler handler, void* data_segment);

  void* (*mem_alloc)(uint16_t size); /* null when there is none */
  void (*mem_free)(void* block);

  /* printf into `buffer`, at most size - 1 characters and a NUL; answers the
   * length of the whole text, so a text that did not fit shows as size or
   * more; -1 when nothing could be written. */
  int16_t (*format_into)(char* buffer, uint16_t size, const char* format, const PrintArg* args,
                         uint16_t count);

  int16_t (*file_exists)(const char* path); /* 0 when the file is there */
  int16_t (*file_open)(const char* path, uint16_t mode);
  /* Creates the file, or cuts an existing one to nothing. */
  int16_t (*file_create)(const char* path, uint16_t permission);
  /* Opens the file, creating it when it is missing; never cuts it (DOS extended open). */
  int16_t (*file_open_or_create)(const char* path, uint16_t mode, uint16_t permission);
  int32_t (*file_read)(int16_t handle, void* buffer, uint16_t count); /* bytes read, -1 */
  /* Bytes written, -1. A count of 0 sets the file's length to the current position. */
  int32_t (*file_write)(int16_t handle, const void* buffer, uint16_t count);
  int32_t (*file_seek)(int16_t handle, int32_t offset, uint16_t origin); /* new position, -1 */
  int32_t (*file_length)(int16_t handle);                                /* -1 on failure */
  int16_t (*file_close)(int16_t handle);                                 /* 0, -1 */

  /* The caller's screen. Colour bytes 0x01-0x07 in printed texts set the
   * colour number of what follows, 0x0A ends the line, 0x0C clears the screen;
   * 0x17 takes no column and 0x09 ends a listing. Every other byte is a CP437
   * character. */
  void (*print)(const char* format, const PrintArg* args, uint16_t count);
  void (*set_colour)(uint8_t colour);
  /* Called once each, in this order, before the first line of a listing. */
  void (*prepare_stop_test)(void);
  void (*prepare_line_count)(void);
  /* One more line out; 0 when the caller chose at the page pause not to go on. */
  uint8_t (*count_line)(void);
  /* Nonzero when the caller has asked to stop the output. */
  uint8_t (*stop_requested)(void);
  void (*pause)(uint32_t count);

  /* Software interrupts: the block holds the registers going in and, after the
   * call, as the interrupt left them; `in` and `out` may be the same block. */
  void (*interrupt)(uint16_t number, const RegisterBlock* in, RegisterBlock* out);
  void (*dos_call)(const RegisterBlock* in, RegisterBlock* out);

  int16_t (*str_compare)(const char* a, const char* b); /* 0 when equal */
  int16_t (*is_digit)(int16_t c);                       /* nonzero for 0-9 */
  /* The leading decimal digits, up to the first other character, in 16 bits
   * (wrapping); no blank is skipped and no sign read. */
  int16_t (*decimal_value)(const char* text);
} HostServices;

#ifdef __cplusplus
}
#endif

#endif
