#pragma once

// What a wait can sleep on besides the window's messages: a descriptor that polls
// readable.
using WakeHandle = int;
inline constexpr WakeHandle kNoWake = -1;
