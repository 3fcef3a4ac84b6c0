// What the emulated DOS and BIOS answer to the multitasker probes, by the
// environment the node is to look as if it ran under. Each environment is
// named once, in kMultitaskers, which the command line parses and its help
// is made from.
#pragma once

#include <array>
#include <string_view>

#include "host/abi/registers.h"

namespace nodehost {

enum class Multitasker { None, General, Windows, Os2, DesqView, TopView, TaskView, DoubleDos };

struct MultitaskerName {
  std::string_view name;
  Multitasker value;
  std::string_view meaning;
};

inline constexpr std::array<MultitaskerName, 8> kMultitaskers = {{
    {"none", Multitasker::None, "plain DOS 6: no probe answers"},
    {"general", Multitasker::General,
     "an environment that releases time slices (interrupt 0x2F, 0x1680)"},
    {"windows", Multitasker::Windows,
     "Windows 3.1 enhanced mode (0x2F, 0x160A), which also releases slices"},
    {"os2", Multitasker::Os2, "an OS/2 2 DOS session: DOS version 20, and releases slices"},
    {"desqview", Multitasker::DesqView,
     "DESQview 2 (DOS 0x2B \"DESQ\", and 0x15/0x1022 answering 0x0A01)"},
    {"topview", Multitasker::TopView, "TopView (0x15/0x1022 answering its version)"},
    {"taskview", Multitasker::TaskView, "TaskView (0x15/0x1022 answering 1)"},
    {"doubledos", Multitasker::DoubleDos, "DoubleDOS (DOS 0xE4 answering 1)"},
}};

// DOS (interrupt 0x21), the multiplex interrupt (0x2F) and the system
// services (0x15) as that environment answers them; registers a call does not
// answer stay as they are.
void answer_dos(Multitasker environment, RegisterBlock& r);
void answer_multiplex(Multitasker environment, RegisterBlock& r);
void answer_system_services(Multitasker environment, RegisterBlock& r);

}  // namespace nodehost
