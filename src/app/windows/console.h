#pragma once

#include <ostream>
#include <sstream>
#include <string>

// Writes UTF-8 text to the standard output or error the program was given, else to the
// console of the program that started it (a window program has none of its own); nothing
// when there is neither.
void writeOut(const std::string& text);
void writeError(const std::string& text);

// A stream whose text goes to writeError() at each flush: the publisher's lines, each
// written and flushed whole by one thread at a time.
class ErrorStream : public std::ostream {
  public:
    ErrorStream() : std::ostream(&m_buffer) {}

  private:
    class Buffer : public std::stringbuf {
      protected:
        int sync() override;
    };
    Buffer m_buffer;
};
