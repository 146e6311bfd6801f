/*
 * Starts the sound and returns without waiting for its end, as MessageBeep plays asynchronously.
 */
#include "beep.h"

#include <windows.h>

void playBeep() { MessageBeep(MB_OK); }
