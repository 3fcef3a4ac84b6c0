// The multitasker notice: at every start the viewer finds out which
// multitasking environment the node runs under and names it in a small box on
// the sysop's local screen, for one pause of the host; then the screen under
// the box comes back as it was.
#pragma once

#include <cstdint>

namespace callview {

enum MultitaskerType : uint16_t {
  kNoMultitasker = 0,
  kGeneralMultitasker = 1,  // answers the time-slice release call
  kWindows = 2,
  kOs2 = 3,
  kDesqView = 4,
  kTopView = 5,
  kTaskView = 6,
  kDoubleDos = 7,
};

extern uint16_t multitasker_type;

void detect_multitasker();
void show_multitasker_notice();
// A box with `text` at column and row (from 1), kept for `pause` counts of host_pause.
void local_popup(uint16_t column, uint16_t row, uint32_t pause, const char* text);

}  // namespace callview
