// The caller's user record: a byte block in the host's own layout, owned by the
// host and reached through HostVariables::user_record. Numbers in it are
// little-endian and may sit at odd offsets; texts are NUL-terminated CP437.
// These are the fields the plug-ins know; the host may keep more in the block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

inline constexpr size_t kUserName = 0x04;  // 36-byte text: the caller's name
inline constexpr size_t kUserNameSize = 36;
inline constexpr size_t kUserAlias = 0x28;  // 36-byte text: the caller's alias
inline constexpr size_t kUserAliasSize = 36;
inline constexpr size_t kUserWord = 0x60;  // 16-bit word copied into the caller log
inline constexpr size_t kUserText = 0x62;  // text copied into the caller log
inline constexpr size_t kUserTextSize = 52;
inline constexpr size_t kUserLocation = 0x96;  // text: the caller's location
inline constexpr size_t kUserLocationSize = 50;
inline constexpr size_t kUserGuardedWord = 0x230;  // 16-bit word the recorder restores
inline constexpr size_t kUserKbDownTotal = 0x240;  // 32-bit running total of KB downloaded
inline constexpr size_t kUserKbUpTotal = 0x248;    // 32-bit running total of KB uploaded
inline constexpr size_t kUserFlags = 0x260;        // 32-bit user flags
inline constexpr uint32_t kUserFlagAlias = 0x800;  // bit 11: log this caller by alias
inline constexpr size_t kUserGuardCopy = 0x3A9;    // 16-bit logon copy of the guarded word
inline constexpr size_t kUserRecordSize = 0x400;   // the block the stand-in host hands out

static_assert(kUserLocation + kUserLocationSize <= kUserGuardedWord);
static_assert(kUserGuardCopy + 2 <= kUserRecordSize);

}  // namespace host
