#pragma once

// The program's one acoustic signal: the system's default sound (MessageBeep(MB_OK)).
void playBeep();
