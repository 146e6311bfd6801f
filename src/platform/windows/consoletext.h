#pragma once

#include <windows.h>

#include <streambuf>
#include <string>
#include <string_view>

// Writes UTF-8 text to a handle as its reader will see it: to a console as UTF-16 through
// WriteConsoleW, which it shows whatever its code page (932, 437 ...); to a file or a pipe
// as the UTF-8 bytes themselves. False when the write failed.
bool writeText(HANDLE handle, std::string_view text);

// Whether the handle is a console's screen.
bool isConsole(HANDLE handle);

// A stream buffer over a console's screen that writes through writeText() at each flush:
// put under std::cerr, a console program's error lines read right in its console. Files
// and pipes keep the run time's own buffer, and its bytes.
class ConsoleTextBuffer : public std::streambuf {
  public:
    explicit ConsoleTextBuffer(HANDLE console) : m_console(console) {}

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

  private:
    HANDLE m_console;
    std::string m_pending;
};
