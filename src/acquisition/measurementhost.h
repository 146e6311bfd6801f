#pragma once

#include <string>

#include "option.h"

// What the measurement needs from the window around it.
class MeasurementHost {
  public:
    virtual ~MeasurementHost() = default;

    virtual void SetStatus(const std::string& text) = 0;
    virtual void Beep() = 0;
    virtual bool IsChecked(Option option) const = 0;
    // "COM1".."COM7", of the selected port button.
    virtual std::string SelectedPortName() const = 0;
    virtual void AddMonitorLine(const std::string& line) = 0;
    // The automatic screen save; may throw when its file cannot be created.
    virtual void SaveScreenImage() = 0;
    // Ends the program with the status, as any other end: the caller returns at once.
    virtual void EndProgram(int status) = 0;
};
