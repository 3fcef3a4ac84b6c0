// What the emulated DOS and BIOS answer to the multitasker probes, by the
// environment the node is to look as if it ran under:
//   none       plain DOS 6: no probe answers
//   general    an environment that releases time slices (interrupt 0x2F, 0x1680)
//   windows    Windows 3.1 enhanced mode (0x2F, 0x160A), which also releases slices
//   os2        an OS/2 2 DOS session: DOS version 20, and releases slices
//   desqview   DESQview 2 (DOS 0x2B "DESQ", and 0x15/0x1022 answering 0x0A01)
//   topview    TopView (0x15/0x1022 answering its version)
//   taskview   TaskView (0x15/0x1022 answering 1)
//   doubledos  DoubleDOS (DOS 0xE4 answering 1)
#pragma once

#include <optional>
#include <string_view>

#include "host/abi/registers.h"

namespace nodehost {

enum class Multitasker { None, General, Windows, Os2, DesqView, TopView, TaskView, DoubleDos };

std::optional<Multitasker> multitasker_named(std::string_view name);

// DOS (interrupt 0x21), the multiplex interrupt (0x2F) and the system
// services (0x15) as that environment answers them; registers a call does not
// answer stay as they are.
void answer_dos(Multitasker environment, RegisterBlock& r);
void answer_multiplex(Multitasker environment, RegisterBlock& r);
void answer_system_services(Multitasker environment, RegisterBlock& r);

}  // namespace nodehost
