#include "logsession.h"

#include <iostream>

#include "datepattern.h"
#include "exitstatus.h"
#include "parrecord.h"
#include "settingsfile.h"

namespace {

// The interval the window would start with: the stored one when it is in range, else 10.
std::uint16_t storedInterval(const std::filesystem::path& dataFolder) {
    const auto record = loadSettingsFile(settingsFilePath(dataFolder));
    if (record && samplingTimeStored(*record)) {
        return decodeSamplingTime(*record);
    }
    return kDefaultSamplingTime;
}

int fail(int status, const std::string& message) {
    // One write per line: the log's second way out may write from a thread of its own.
    std::cerr << ("qm74 --log: " + message + '\n') << std::flush;
    return status;
}

}  // namespace

int runLogSession(const std::vector<std::string>& args, const std::filesystem::path& dataFolder,
                  LogSystem& system, const std::function<LocalTime()>& clock) {
    const LogCommand command = parseLogOptions(args, system.portNames(), &system.copy());
    if (command.help) {
        std::cout << logUsage(system.copy().usage());
        return kExitOk;
    }
    if (!command.options) {
        return fail(kExitUsage, command.error + " (qm74 --log --help shows the usage)");
    }
    const LogOptions& options = *command.options;

    system.watchStops();

    // The file is checked and locked before the port is touched: a refused file never
    // moves the unit's lines.
    LogFile out;
    const LogFile::Result opened = options.out.empty() ? out.useStandardOutput()
                                   : hasDateFields(options.out)
                                       ? out.openDated(options.out, clock())
                                       : out.open(options.out);
    // The file of the moment: a dated name moves on at midnight.
    const auto outName = [&out] {
        return out.name().empty() ? std::string("standard output") : out.name();
    };
    switch (opened) {
        case LogFile::Result::Ready:
            break;
        case LogFile::Result::Foreign:
            return fail(kExitUsage, out.name() +
                                        " is not a log of this program (its first line is "
                                        "not the header); give another file");
        case LogFile::Result::Utf16:
            return fail(kExitUsage, out.name() +
                                        " is UTF-16 text, not a log of this program; give "
                                        "another file");
        case LogFile::Result::Junk:
            return fail(kExitUsage, out.name() +
                                        " does not end in a row of this program's log (its "
                                        "last line is neither a row nor the header); give "
                                        "another file");
        case LogFile::Result::InUse:
            return fail(kExitFailure, out.name() + " is in use by another run");
        case LogFile::Result::Failed:
            return fail(kExitFailure, "cannot write " + outName() + ": " + out.error());
    }

    int copyStatus = kExitFailure;
    if (!system.copy().start(options, copyStatus)) {
        out.abandon();
        return copyStatus;
    }

    // An end before the first sample is said in one line and is at once: no wait for the
    // second way out, no count of samples.
    const auto endBeforeTheFirstSample = [&] {
        out.abandon();
        system.copy().abandon();
    };
    SerialPort& port = system.port();
    if (!port.open(options.port)) {
        endBeforeTheFirstSample();
        return kExitFailure;  // the port has said why, in one line
    }
    if (!out.begin()) {
        endBeforeTheFirstSample();
        return out.readerGone()
                   ? kExitOk
                   : fail(kExitFailure, "cannot write " + outName() + ": " + out.error());
    }

    const std::uint16_t samplingTime = options.interval.value_or(storedInterval(dataFolder));
    LogState state;
    LogRun* running = nullptr;
    const std::unique_ptr<LogPump> pump = system.makePump(state, out, [&running] {
        if (running != nullptr) {
            running->stop();
        }
    });
    if (!pump->failure().empty()) {
        endBeforeTheFirstSample();
        return fail(kExitFailure, pump->failure());
    }
    // The CSV first: the second way out gets what the file has, with the row's number as
    // the file may have raised it.
    const auto rows = [&](SampleRow& row) {
        if (!out.writeRow(row)) {
            return false;
        }
        system.copy().sample(row, options.port);
        return true;
    };
    // Time-outs and reception errors go to standard error too; the port's comings and
    // goings only to the second way out.
    const auto problems = [&](const LocalTime& time, MeasurementEvent event) {
        if (event == MeasurementEvent::NoReply || event == MeasurementEvent::NoSyncByte) {
            std::cerr << (isoTime(time) + ' ' + std::string(eventName(event)) + '\n') << std::flush;
        }
        system.copy().event(time, event);
    };
    LogRun run(state, port, *pump, rows, problems, clock);
    running = &run;

    const bool written = run.run(samplingTime, options.samples, out.nextSample());
    // The port and the file are free before the second way out is closed, which may take a
    // while.
    port.close();
    out.close();
    system.released();
    if (!pump->failure().empty()) {
        return fail(kExitFailure, pump->failure());
    }
    // A reader that has gone (`qm74 --log COM1 | head`) ends the run as a stop does.
    if (!written && !out.readerGone()) {
        return fail(kExitFailure, "cannot write " + outName() + ": " + out.error());
    }
    return kExitOk;
}
