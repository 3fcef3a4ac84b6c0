/*
 * Makes recorder_main the entry through which the host starts the plug-in.
 */
#include "callrec/recorder.h"
#include "host/plugin.h"

PEX_ENTRY(callrec::recorder_main);
