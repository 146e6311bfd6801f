#pragma once

struct ca_context;

// The program's one acoustic signal: the desktop's own "bell" sound from its sound theme,
// or the window system's bell when no sound can be played (no sound server or card, no
// theme, sounds switched off). The bell alone is silent on most desktops and absent
// under Wayland.
class DesktopBeep {
  public:
    DesktopBeep();
    ~DesktopBeep();
    DesktopBeep(const DesktopBeep&) = delete;
    DesktopBeep& operator=(const DesktopBeep&) = delete;

    void play();

  private:
    ca_context* m_context = nullptr;  // null when the sound library could not start or play
};
