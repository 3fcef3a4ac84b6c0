// What the plug-ins make of their own arguments, as the help of `view` and
// `call` says it (README.md quotes these texts word for word).
#pragma once

namespace nodehost {

// The literals join into one string, so each line brings its own line break and padding, and
// square brackets hold a default. Nothing here enforces the text: when the viewer reads its
// arguments differently, these words must follow.
inline constexpr char kViewerArgumentsHelp[] =
    "The viewer's own arguments follow --:\n"
    "  N                the first: the node whose calls are shown, 0 for all nodes\n"
    "  ONE, TWO, THREE  the calls of one, two or three days back [today's]\n"
    "  a number         the most records kept, newest first and newer days too,\n"
    "                   at most 327\n"
    "  /N=4             keep only node 4's records\n"
    "  L...             a last argument starting with L keeps local logons\n"
    "Letters count as written: one is not ONE, l is not L.\n"
    "Examples:\n"
    "  nodehost view --sysdir bbs -- 0 L            today's calls, local logons too\n"
    "  nodehost view --sysdir bbs -- 3 ONE          yesterday's calls on node 3\n"
    "  nodehost view --sysdir bbs -- 0 TWO /N=4 20  node 4's calls two days back,\n"
    "                                               among its 20 newest\n";

// Bit 11 counts from 0: 1 << 11 is 0x800. In the example CALLREC3 ends in 3, so Annie is logged;
// CALLREC2 would log Annie only with that bit set, and CALLREC1 would log Ann Example.
inline constexpr char kStartNameHelp[] =
    "The recorder's start name (--as) chooses the name it logs by its last\n"
    "character, when no argument follows after --:\n"
    "  1, 4, 7  the caller's name\n"
    "  2, 5, 8  the alias when the user flags have bit 11 (0x800) set, else the name\n"
    "  3, 6, 9  the alias\n"
    "Any other start name, or any argument after --, logs the name.\n"
    "Example: nodehost call --as CALLREC3 --name \"Ann Example\" --alias Annie\n";

}  // namespace nodehost
