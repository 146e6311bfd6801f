#pragma once

// clang-format off: windows.h first
#include <windows.h>
// clang-format on

// The image a static control shows, and the owner of every bitmap that comes with it. A
// static control of the system's own look (Common Controls 6) keeps a copy of a 32-bit
// bitmap and hands that copy back at the next STM_SETIMAGE, for the caller to delete; an
// older one hands back the caller's own bitmap. Either way, a window that shows picture
// after picture for days must delete both its previous bitmap and whatever comes back.
class ShownImage {
  public:
    explicit ShownImage(HWND control) : m_control(control) {}
    ~ShownImage();
    ShownImage(const ShownImage&) = delete;
    ShownImage& operator=(const ShownImage&) = delete;

    // Shows `bitmap`, which is this owner's from now on; the one shown before is deleted,
    // and so is what the control hands back unless it is `bitmap` itself.
    void show(HBITMAP bitmap);
    // Takes the image out of the control (before the control is destroyed) and deletes it.
    void clear();
    // The bitmap shown now, as it was given; null when none is.
    HBITMAP bitmap() const { return m_bitmap; }

  private:
    HWND m_control;
    HBITMAP m_bitmap = nullptr;
};
