/*
 * Answers the interrupt calls by which DOS programs find out which multitasker they run under.
 * Each function serves one interrupt, receives the environment with the call and keeps no state.
 * It overwrites just the registers that carry an answer, so an unanswered probe returns with its
 * registers unchanged.
 */
#include "nodehost/dos/multitasker.h"

#include "host/abi/registers.h"

namespace nodehost {
namespace {

constexpr uint8_t kPlainDosVersion = 6;
constexpr uint8_t kOs2DosVersion = 20;
constexpr uint16_t kTopViewVersion = 0x0100;
constexpr uint16_t kDesqViewVersion = 0x0A01;

bool releases_time_slices(Multitasker e) {
  return e == Multitasker::General || e == Multitasker::Windows || e == Multitasker::Os2 ||
         e == Multitasker::DesqView;
}

}  // namespace

void answer_dos(Multitasker e, RegisterBlock& r) {
  switch (pex_high_byte(r.ax)) {
    case 0x30:  // get version: AL major, AH minor
      // Plain DOS reports 6.22, so AX becomes 0x1606; OS/2 reports 20.00, so AX becomes 0x0014.
      r.ax = pex_with_low_byte(r.ax, e == Multitasker::Os2 ? kOs2DosVersion : kPlainDosVersion);
      r.ax = pex_with_high_byte(r.ax, e == Multitasker::Os2 ? 0 : 22);
      return;
    case 0x2B:  // set date: DOS refuses the "DESQ" date with AL = 0xFF
      // CX and DX hold the letters DE and SQ in ASCII. Other dates are refused too, so this call
      // sets no clock.
      r.ax = pex_with_low_byte(
          r.ax, e == Multitasker::DesqView && r.cx == 0x4445 && r.dx == 0x5351 ? 0 : 0xFF);
      return;
    case 0xE4:  // unknown to DOS; DoubleDOS answers
      r.ax = pex_with_low_byte(r.ax, e == Multitasker::DoubleDos ? 1 : 0);
      return;
    default:
      return;
  }
}

void answer_multiplex(Multitasker e, RegisterBlock& r) {
  if (r.ax == 0x160A && e == Multitasker::Windows) {
    r.ax = 0;
    // Major version 3 in BH and minor 10 in BL.
    r.bx = 0x030A;
    r.cx = 3;  // enhanced mode
  } else if (r.ax == 0x1680 && releases_time_slices(e)) {
    // AL = 0 says the slice was released; elsewhere AL keeps its 0x80, which means unsupported.
    r.ax = pex_with_low_byte(r.ax, 0);
  }
}

void answer_system_services(Multitasker e, RegisterBlock& r) {
  if (r.ax != 0x1022) return;
  switch (e) {
    case Multitasker::TopView:
      r.bx = kTopViewVersion;
      return;
    case Multitasker::TaskView:
      r.bx = 1;
      return;
    case Multitasker::DesqView:
      r.bx = kDesqViewVersion;
      return;
    default:
      return;
  }
}

}  // namespace nodehost
