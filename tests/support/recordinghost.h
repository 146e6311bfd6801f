/*
 * Stands in for the window while a measurement runs: reports are appended to lists or counted, and
 * questions are answered from fields the test can set beforehand. A request to end the program
 * becomes an exception, so control unwinds to the test and the process lives on.
 */
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "measurementhost.h"

// Thrown where the program would end.
struct ProgramEnded : std::runtime_error {
    explicit ProgramEnded(int s) : std::runtime_error("program ended"), status(s) {}
    int status;
};

// The window's side of a measurement, recorded.
class RecordingHost : public MeasurementHost {
public:
    void SetStatus(const std::string& text) override { statuses.push_back(text); }
    void Beep() override { ++beeps; }
    // Throws std::out_of_range for an option missing from the map, so a test that replaces the map
    // must keep each option asked for.
    bool IsChecked(Option option) const override { return options.at(option); }
    std::string SelectedPortName() const override { return portName; }
    void AddMonitorLine(const std::string& line) override { monitor.push_back(line); }
    void SaveScreenImage() override {
        ++saves;
        if (saveAction) {
            saveAction();
        }
    }
    void EndProgram(int status) override { throw ProgramEnded(status); }

    std::string status() const { return statuses.empty() ? std::string() : statuses.back(); }

    std::map<Option, bool> options{{Option::SioMonitor, false}, {Option::Ch1, true},
                                   {Option::Ch2, true},         {Option::LineMode, false},
                                   {Option::SingleSweep, true}, {Option::AutoSave, false}};
    std::string portName = "COM2";
    std::vector<std::string> statuses;
    std::vector<std::string> monitor;
    int beeps = 0;
    int saves = 0;
    std::function<void()> saveAction;
};
