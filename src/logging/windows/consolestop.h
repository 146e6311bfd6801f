#pragma once

#include <windows.h>

// How the log is asked to end from its console: Ctrl+C, Ctrl+Break, and the console
// closing (or the user logging off, the machine shutting down). While an object of this
// class lives, each of them only sets an event, and the run's own waits watch it and end
// as they would on their own, between rows, the port closed and the file whole. A second
// Ctrl+C or Ctrl+Break takes the system's default way out at once, for a program stuck in
// a write. A console that closes ends the process as soon as released() says that the port
// and the file are free (the system waits 5 s at most). Ctrl+C ignored when the program
// started (a process group of its own) stays ignored, as the system has it. One object at
// a time.
class ConsoleStop {
  public:
    ConsoleStop();
    ~ConsoleStop();
    ConsoleStop(const ConsoleStop&) = delete;
    ConsoleStop& operator=(const ConsoleStop&) = delete;

    // Signalled once a stop has been asked for; null when no event could be had.
    HANDLE event() const { return m_stop; }
    // The port and the file are free.
    void released();

    // What the system calls on the console's event, on a thread of its own. TRUE: taken.
    static BOOL WINAPI onConsoleEvent(DWORD type);

  private:
    HANDLE m_stop = nullptr;
    HANDLE m_released = nullptr;
};
