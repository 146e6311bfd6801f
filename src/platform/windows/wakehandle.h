#pragma once

// What a wait can sleep on besides the window's messages: an event object (a HANDLE,
// spelt void* so that this header does not need <windows.h>).
using WakeHandle = void*;
inline constexpr WakeHandle kNoWake = nullptr;
