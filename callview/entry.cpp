/*
 * Hands viewer_main to PEX_ENTRY as the routine the plugin starts in.
 */
#include "callview/viewer.h"
#include "host/plugin.h"

PEX_ENTRY(callview::viewer_main);
