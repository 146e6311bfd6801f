#pragma once

// clang-format off: windows.h first
#include <windows.h>
// clang-format on

#include <functional>
#include <vector>

#include "controlids.h"
#include "portlisting.h"

// The menu a right-click opens on a port button: a small window of its own holding a
// list, owned by the form.
//
// Not a system popup menu: TrackPopupMenu runs a loop of its own until the menu closes,
// and a measurement's waits, which run inside the handler of START, would stand still
// all that time (no request sent, the reply wait running out). This one is an ordinary
// window whose messages any loop handles, the measurement's waits included.
//
// A click on an entry, or Enter, chooses it; Escape, or a click anywhere else, closes the
// menu and changes nothing. The list (a list box) answers LB_GETCOUNT and LB_GETTEXT like
// any other.
class PortMenu {
  public:
    using Choice = std::function<void(const PortMenuEntry&)>;

    PortMenu(HWND owner, HFONT font);
    ~PortMenu();
    PortMenu(const PortMenu&) = delete;
    PortMenu& operator=(const PortMenu&) = delete;

    // Opens the menu with its top left corner at `at` (screen), kept on the screen; one
    // already open is closed first. `choice` runs once the menu has closed.
    void open(POINT at, std::vector<PortMenuEntry> entries, Choice choice);
    void close();
    bool isOpen() const { return m_window != nullptr; }

  private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK listProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR self);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void measure(MEASUREITEMSTRUCT& item) const;
    void draw(const DRAWITEMSTRUCT& item) const;
    // Closes the menu, then runs the choice of the entry, when it is one to choose.
    void choose(int index);
    int textHeight() const;

    HWND m_owner;
    HFONT m_font;
    HWND m_window = nullptr;
    HWND m_list = nullptr;
    std::vector<PortMenuEntry> m_entries;
    Choice m_choice;
};
