#pragma once

#include <functional>

// The program's one acoustic signal, the desktop's default bell.
void MessageBeep();

// Beeps sounded so far, for tests that count them.
int beepCount();

// Replaces the bell with another sink (tests keep the bell quiet); null restores it.
void setBeepSink(std::function<void()> sink);
