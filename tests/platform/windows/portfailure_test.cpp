// The serial port over a made-up device whose calls fail on demand, as drivers answer once
// their adapter has been pulled out: which failures make the port gone, that no operation
// is waited for without a bound, how a port is closed, and how a device that comes back
// is opened again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "win32serialport.h"

namespace {

// A device that answers every call at once. Reads and writes go pending; each ends as the
// test says (by default at once, without error). Every call is written down.
class MadeUpDevice : public CommCalls {
  public:
    // How the next started read or write ends.
    struct Ending {
        bool ends = true;  // on its own
        DWORD error = 0;   // with this error (0: done)
        // When false, cancel() leaves the operation pending, so every later wait() on it times
        // out: a driver that does not even answer a cancel.
        bool endsWhenCancelled = true;
    };

    std::vector<std::string> calls;
    // An entry stays in force until the test removes it. Keys must match the logged text exactly,
    // so a failing setMask needs its number, as in "setMask 0". open, cancel, wait, result and
    // pause do not look here.
    std::map<std::string, DWORD> failing;  // call name -> the error it fails with at once
    // Each open takes one error off the front; once the queue is empty, opens succeed.
    std::deque<DWORD> openErrors;          // the next opens fail with these, in turn
    // Copied into an operation when it starts, so a change affects later reads and writes but not
    // one already pending. It is not reset after use.
    Ending nextEnding;
    // Reported as it stands by clearError; reads and purges do not lower it.
    DWORD queued = 0;
    DCB state{};
    // Under Win32 rules these values make a read return at once with whatever has arrived, so they
    // are a setting that an open has to replace.
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 0};

    HANDLE open(const wchar_t*) override {
        calls.push_back("open");
        if (!openErrors.empty()) {
            SetLastError(openErrors.front());
            openErrors.pop_front();
            return INVALID_HANDLE_VALUE;
        }
        return kDevice;
    }
    BOOL close(HANDLE) override { return record("close"); }
    BOOL getState(HANDLE, DCB* dcb) override {
        *dcb = state;
        return record("getState");
    }
    BOOL setState(HANDLE, DCB* dcb) override {
        state = *dcb;
        return record("setState");
    }
    BOOL setTimeouts(HANDLE, COMMTIMEOUTS* set) override {
        timeouts = *set;
        return record("setTimeouts");
    }
    // The mask becomes part of the logged name, so a test can tell the call that stops event
    // waiting (mask 0) from one that starts it.
    BOOL setMask(HANDLE, DWORD mask) override { return record("setMask " + std::to_string(mask)); }
    BOOL setupQueues(HANDLE, DWORD, DWORD) override { return record("setupQueues"); }
    BOOL purge(HANDLE, DWORD) override { return record("purge"); }
    BOOL clearError(HANDLE, DWORD* errors, COMSTAT* status) override {
        *errors = 0;
        *status = COMSTAT{};
        status->cbInQue = queued;
        return record("clearError");
    }
    BOOL escape(HANDLE, DWORD) override { return record("escape"); }
    BOOL read(HANDLE, void*, DWORD count, DWORD*, OVERLAPPED* overlapped) override {
        return start("read", count, overlapped);
    }
    BOOL write(HANDLE, const void*, DWORD count, DWORD*, OVERLAPPED* overlapped) override {
        return start("write", count, overlapped);
    }
    // An operation that has already ended keeps its own result, as when a real cancel comes too
    // late. Otherwise it ends with ERROR_OPERATION_ABORTED and no bytes, unless its ending says
    // that cancelling has no effect.
    BOOL cancel(HANDLE, OVERLAPPED* overlapped) override {
        calls.push_back("cancel");
        Operation& operation = m_operations[overlapped->hEvent];
        if (!operation.ended && operation.ending.endsWhenCancelled) {
            operation.ended = true;
            operation.ending.error = ERROR_OPERATION_ABORTED;
            operation.done = 0;
        }
        return TRUE;
    }
    // Answers from the operation's state without sleeping and ignores the time given, so a wait
    // that would run to its bound times out at once and the tests stay fast.
    DWORD wait(HANDLE event, DWORD) override {
        const auto found = m_operations.find(event);
        return found != m_operations.end() && found->second.ended ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    BOOL result(HANDLE, OVERLAPPED* overlapped, DWORD* done) override {
        const Operation& operation = m_operations[overlapped->hEvent];
        *done = operation.done;
        if (operation.ending.error != 0) {
            SetLastError(operation.ending.error);
            return FALSE;
        }
        return TRUE;
    }
    // Logged but not slept, so a test can count the pauses between tries without spending the
    // time.
    void pause(DWORD) override { calls.push_back("pause"); }

    // Ends the pending operation on this event as a driver would.
    void end(HANDLE event, DWORD error) {
        Operation& operation = m_operations[event];
        operation.ended = true;
        operation.ending.error = error;
    }

    std::size_t count(const std::string& call) const {
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }

  private:
    // Any value but INVALID_HANDLE_VALUE would do: the handle is not passed to Windows, and the
    // calls of this class ignore it.
    static inline const HANDLE kDevice = reinterpret_cast<HANDLE>(0x4D);

    struct Operation {
        Ending ending;
        bool ended = false;
        DWORD done = 0;
    };

    // Logs the call before looking for a failure, so failed calls count too. The error is set just
    // before returning, where the port expects to find it with GetLastError.
    BOOL record(const std::string& call) {
        calls.push_back(call);
        if (const auto found = failing.find(call); found != failing.end()) {
            SetLastError(found->second);
            return FALSE;
        }
        return TRUE;
    }

    // A call "failing" with ERROR_IO_PENDING is one that has started, as ever.
    BOOL start(const std::string& call, DWORD count, OVERLAPPED* overlapped) {
        if (!record(call) && GetLastError() != ERROR_IO_PENDING) {
            return FALSE;
        }
        Operation& operation = m_operations[overlapped->hEvent];
        // A new operation replaces the earlier one on the same event. A one-byte write that ends
        // at once is stored as ended with 1 byte done; one that stays pending is stored with 0.
        operation = Operation{nextEnding, nextEnding.ends, nextEnding.ends ? count : 0};
        // Even an operation that has already ended is reported as pending, so the port has to go
        // through wait() and result() to learn how it went.
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }

    // Keyed by the event in the OVERLAPPED, which is also what wait() and end() are given.
    std::map<HANDLE, Operation> m_operations;
};

class PortFailureTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_port.open("COM2")); }

    // Declared before the port that uses it, so it is destroyed after the port and can still
    // answer the calls of the port's destructor.
    MadeUpDevice m_device;
    Win32SerialPort m_port{{}, m_device};
};

// ---- which failures make the port gone

struct ErrorCase {
    const char* name;
    DWORD error;
    bool gone;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class FailureTest : public testing::TestWithParam<ErrorCase> {};

// The port is used as a measurement does; the one call fails with the row's error.
TEST_P(FailureTest, AnyFailureButAHarmlessOneMakesThePortGone) {
    const ErrorCase& row = GetParam();
    // The call is the key put into the device's failing map; use is what makes the port issue that
    // call. Lambdas without captures convert to the plain function pointer.
    struct Step {
        const char* call;
        void (*use)(Win32SerialPort&);
    };
    const Step steps[] = {
        {"write",
         [](Win32SerialPort& port) {
             const std::uint8_t request = 1;
             port.write(&request, 1);
         }},
        {"clearError", [](Win32SerialPort& port) { static_cast<void>(port.queuedCount()); }},
        {"read",
         [](Win32SerialPort& port) {  // the reply read behind the wake
             static_cast<void>(port.replyWake());
         }},
        {"read",
         [](Win32SerialPort& port) {  // a read of what is queued
             std::uint8_t bytes[3];
             static_cast<void>(port.read(bytes, sizeof bytes));
         }},
    };
    for (const Step& step : steps) {
        // Each step gets its own device and port, since a step that makes the port gone also
        // closes it.
        MadeUpDevice device;
        device.queued = 3;
        Win32SerialPort port({}, device);
        ASSERT_TRUE(port.open("COM2"));
        // Set only after the open, so that the failure falls on the step and not on opening.
        device.failing[step.call] = row.error;
        step.use(port);
        EXPECT_EQ(port.hasGone(), row.gone) << step.call;
        EXPECT_EQ(port.isOpen(), !row.gone) << step.call;
        // A gone port closes its handle itself, and once. The count is taken while the port still
        // lives, so a close by its destructor cannot hide a missing one.
        EXPECT_EQ(device.count("close"), row.gone ? 1u : 0u) << step.call;
    }
}

// Every row runs through all four steps. The last four errors are the harmless ones;
// ERROR_INVALID_FUNCTION stands for codes without special treatment, which also count as gone. For
// a read or write, ERROR_IO_PENDING simply starts the operation.
INSTANTIATE_TEST_SUITE_P(
    Errors, FailureTest,
    testing::Values(ErrorCase{"access denied (5)", ERROR_ACCESS_DENIED, true},
                    ErrorCase{"invalid handle (6)", ERROR_INVALID_HANDLE, true},
                    ErrorCase{"bad command (22)", ERROR_BAD_COMMAND, true},
                    ErrorCase{"general failure (31)", ERROR_GEN_FAILURE, true},
                    ErrorCase{"device does not exist (55)", ERROR_DEV_NOT_EXIST, true},
                    ErrorCase{"no such device (433)", kErrorNoSuchDevice, true},
                    ErrorCase{"operation aborted (995)", ERROR_OPERATION_ABORTED, true},
                    ErrorCase{"device not connected (1167)", ERROR_DEVICE_NOT_CONNECTED, true},
                    ErrorCase{"a code no list names (1)", ERROR_INVALID_FUNCTION, true},
                    ErrorCase{"still under way (997)", ERROR_IO_PENDING, false},
                    ErrorCase{"not ended yet (996)", ERROR_IO_INCOMPLETE, false},
                    ErrorCase{"more data (234)", ERROR_MORE_DATA, false},
                    ErrorCase{"a setting refused (87)", ERROR_INVALID_PARAMETER, false}),
    [](const testing::TestParamInfo<ErrorCase>& info) {
        std::string name;
        for (const char c : std::string(info.param.name)) {
            // Test names may hold only letters, digits and underscores: "access denied (5)"
            // becomes "accessdenied5". The cast is needed because isalnum is undefined for
            // negative char values.
            if (std::isalnum(static_cast<unsigned char>(c))) {
                name += c;
            }
        }
        return name;
    });

// The reply read ends by itself with an abort nobody asked for (a removal, or a state left
// aborting on errors): gone. Ended by the port's own purge, it is no failure.
TEST_F(PortFailureTest, AReplyReadAbortedByTheDriverIsGoneAndOneCancelledByAPurgeIsNot) {
    // Keeps the reply read pending, so the purge has something to cancel.
    m_device.nextEnding.ends = false;
    const HANDLE wake = m_port.replyWake();
    m_port.purgeInput();
    EXPECT_EQ(m_device.count("cancel"), 1u);
    EXPECT_FALSE(m_port.hasGone());

    // The wake is the same event after the purge, so the handle taken above still names the reply
    // read when the test ends it below.
    ASSERT_EQ(m_port.replyWake(), wake);
    m_device.end(wake, ERROR_OPERATION_ABORTED);
    // The abort is noticed here, at the next use of the port: the count comes back empty rather
    // than as 0, which would mean an open port with nothing queued.
    EXPECT_EQ(m_port.queuedCount(), std::nullopt);
    EXPECT_TRUE(m_port.hasGone());
    EXPECT_EQ(m_port.replyWake(), kNoWake);
}

// ---- no wait without a bound

TEST_F(PortFailureTest, AWriteThatNeverEndsMakesThePortGone) {
    // Ends neither by itself nor when cancelled; the write must still return.
    m_device.nextEnding = {false, 0, false};
    const std::uint8_t request = 1;
    m_port.write(&request, 1);
    EXPECT_TRUE(m_port.hasGone());
    EXPECT_FALSE(m_port.isOpen());
    // The next open writes through fresh memory.
    m_device.nextEnding = {};
    // Takes no name: the port reopens the one it was last opened with.
    ASSERT_TRUE(m_port.reopen());
    m_port.write(&request, 1);
    EXPECT_FALSE(m_port.hasGone());
}

TEST_F(PortFailureTest, AReplyReadThatNotEvenItsCancellingEndsMakesThePortGone) {
    m_device.nextEnding = {false, 0, false};
    static_cast<void>(m_port.replyWake());
    // The purge has to cancel the pending read first; as the cancel does not end it, the port
    // gives up here.
    m_port.purgeInput();
    EXPECT_TRUE(m_port.hasGone());
    EXPECT_FALSE(m_port.isOpen());
}

// ---- closing

TEST_F(PortFailureTest, ClosingStopsTheEventWaitAndCancelsThePendingReadFirst) {
    m_device.nextEnding.ends = false;
    static_cast<void>(m_port.replyWake());
    // Drops the calls made by opening and by starting the read, so the list below holds those of
    // close() alone.
    m_device.calls.clear();
    m_port.close();
    // The order matters: a pending read still uses its buffer and OVERLAPPED, so it has to be
    // cancelled before the handle goes. The whole list is compared, so any extra call in close()
    // fails the test.
    EXPECT_EQ(m_device.calls, (std::vector<std::string>{"setMask 0", "cancel", "close"}));
}

// ---- opening

TEST_F(PortFailureTest, EveryOpenSetsTheTimeOutsAndClearsTheHandshakesLeftOnTheDevice) {
    // The fixture has already opened the port, so it is closed first and the device is then
    // changed as another program might leave it.
    m_port.close();
    m_device.timeouts = COMMTIMEOUTS{MAXDWORD, MAXDWORD, 100, MAXDWORD, 50};
    m_device.state.fOutxCtsFlow = TRUE;
    m_device.state.fOutX = TRUE;
    m_device.state.fAbortOnError = TRUE;
    m_device.state.fRtsControl = RTS_CONTROL_HANDSHAKE;
    ASSERT_TRUE(m_port.open("COM2"));
    // With all five values at zero Win32 applies no time-outs: a read ends when all the bytes it
    // asked for are there, not after a gap or a total time.
    EXPECT_EQ(m_device.timeouts.ReadIntervalTimeout, 0u);
    EXPECT_EQ(m_device.timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(m_device.timeouts.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(m_device.timeouts.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(m_device.timeouts.WriteTotalTimeoutConstant, 0u);
    EXPECT_FALSE(m_device.state.fOutxCtsFlow);
    EXPECT_FALSE(m_device.state.fOutX);
    EXPECT_FALSE(m_device.state.fAbortOnError);
    EXPECT_EQ(m_device.state.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
}

// The adapter goes, is away for a pass, then is back but refuses the first opens while its
// driver settles: one reopen gets through them. A port another program holds is not
// waited for at every pass.
TEST_F(PortFailureTest, APortThatComesBackIsOpenedThroughItsFirstRefusals) {
    m_device.failing["clearError"] = ERROR_DEVICE_NOT_CONNECTED;
    EXPECT_EQ(m_port.queuedCount(), std::nullopt);
    ASSERT_TRUE(m_port.hasGone());
    m_device.failing.clear();

    // Only one refusal is queued, so a second try would succeed. That reopen fails shows that a
    // missing port is not tried again within one call.
    m_device.openErrors = {ERROR_FILE_NOT_FOUND};
    EXPECT_FALSE(m_port.reopen());
    EXPECT_TRUE(m_port.hasGone());

    m_device.calls.clear();
    m_device.openErrors = {ERROR_ACCESS_DENIED, kErrorNoSuchDevice, ERROR_ACCESS_DENIED};
    EXPECT_TRUE(m_port.reopen());
    EXPECT_FALSE(m_port.hasGone());
    // Three refusals and then a success make four opens, with one pause after each refusal.
    EXPECT_EQ(m_device.count("open"), 4u);
    EXPECT_EQ(m_device.count("pause"), 3u);
}

TEST_F(PortFailureTest, APortHeldByAnotherProgramIsTriedForAMomentOnlyOnce) {
    m_device.failing["write"] = ERROR_GEN_FAILURE;
    const std::uint8_t request = 1;
    m_port.write(&request, 1);
    ASSERT_TRUE(m_port.hasGone());

    m_device.calls.clear();
    // Far more refusals than one reopen may use up: with fewer than 20 tries, more than 80 remain
    // for the second reopen.
    m_device.openErrors.assign(100, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(m_port.reopen());
    const std::size_t firstTries = m_device.count("open");
    EXPECT_GT(firstTries, 1u);
    EXPECT_LT(firstTries, 20u);

    m_device.calls.clear();
    EXPECT_FALSE(m_port.reopen());
    // The whole log is compared: a single open and no pause, so repeated passes over a held port
    // cost no waiting.
    EXPECT_EQ(m_device.calls, std::vector<std::string>{"open"});
    EXPECT_TRUE(m_port.hasGone());
}

// ---- the device state an open leaves

struct StateCase {
    const char* name;
    void (*leave)(DCB&);  // what another program left on the device
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class RawLineStateTest : public testing::TestWithParam<StateCase> {};

TEST_P(RawLineStateTest, NoHandshakeIsLeftAndTheLineFormatIsKept) {
    DCB device{};
    device.DCBlength = sizeof device;
    // A format unlike the common 8 data bits, no parity, 1 stop bit, so that a function filling in
    // defaults instead of keeping the values would be caught.
    device.BaudRate = 9600;
    device.ByteSize = 7;
    device.Parity = EVENPARITY;
    device.StopBits = TWOSTOPBITS;
    device.fDtrControl = DTR_CONTROL_DISABLE;
    device.fRtsControl = RTS_CONTROL_ENABLE;
    // Runs last, so the row's setting overrides the plain state built above.
    GetParam().leave(device);

    const DCB raw = rawLineState(device);
    EXPECT_TRUE(raw.fBinary);
    EXPECT_FALSE(raw.fOutxCtsFlow);
    EXPECT_FALSE(raw.fOutxDsrFlow);
    EXPECT_FALSE(raw.fDsrSensitivity);
    EXPECT_FALSE(raw.fOutX);
    EXPECT_FALSE(raw.fInX);
    EXPECT_TRUE(raw.fTXContinueOnXoff);
    EXPECT_FALSE(raw.fErrorChar);
    EXPECT_FALSE(raw.fNull);
    EXPECT_FALSE(raw.fAbortOnError);
    // The control lines are checked for what they must not be; whether they end up enabled or
    // disabled is left open here.
    EXPECT_NE(raw.fDtrControl, static_cast<DWORD>(DTR_CONTROL_HANDSHAKE));
    EXPECT_NE(raw.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE));
    EXPECT_NE(raw.fRtsControl, static_cast<DWORD>(RTS_CONTROL_TOGGLE));
    EXPECT_EQ(raw.BaudRate, 9600u);
    EXPECT_EQ(raw.ByteSize, 7);
    EXPECT_EQ(raw.Parity, EVENPARITY);
    EXPECT_EQ(raw.StopBits, TWOSTOPBITS);
}

// The first row changes nothing, yet still demands work: the zeroed DCB has fBinary and
// fTXContinueOnXoff off, and both must come out on.
INSTANTIATE_TEST_SUITE_P(
    LeftByAnotherProgram, RawLineStateTest,
    testing::Values(
        StateCase{"nothing", [](DCB&) {}},
        StateCase{"CTS flow", [](DCB& d) { d.fOutxCtsFlow = TRUE; }},
        StateCase{"DSR flow", [](DCB& d) { d.fOutxDsrFlow = TRUE; }},
        StateCase{"DSR sensitivity", [](DCB& d) { d.fDsrSensitivity = TRUE; }},
        StateCase{"XON/XOFF out", [](DCB& d) { d.fOutX = TRUE; }},
        StateCase{"XON/XOFF in", [](DCB& d) { d.fInX = TRUE; }},
        StateCase{"output held at XOFF", [](DCB& d) { d.fTXContinueOnXoff = FALSE; }},
        StateCase{"DTR handshake", [](DCB& d) { d.fDtrControl = DTR_CONTROL_HANDSHAKE; }},
        StateCase{"RTS handshake", [](DCB& d) { d.fRtsControl = RTS_CONTROL_HANDSHAKE; }},
        StateCase{"RTS toggle", [](DCB& d) { d.fRtsControl = RTS_CONTROL_TOGGLE; }},
        StateCase{"abort on error", [](DCB& d) { d.fAbortOnError = TRUE; }},
        StateCase{"error character", [](DCB& d) { d.fErrorChar = TRUE; }},
        StateCase{"nulls dropped", [](DCB& d) { d.fNull = TRUE; }},
        StateCase{"not binary", [](DCB& d) { d.fBinary = FALSE; }},
        StateCase{"everything at once",
                  [](DCB& d) {
                      // All of these are set together, so clearing one must not depend on the
                      // others being off.
                      d.fOutxCtsFlow = d.fOutxDsrFlow = d.fDsrSensitivity = TRUE;
                      d.fOutX = d.fInX = d.fAbortOnError = d.fErrorChar = d.fNull = TRUE;
                      d.fDtrControl = DTR_CONTROL_HANDSHAKE;
                      d.fRtsControl = RTS_CONTROL_HANDSHAKE;
                  }}),
    [](const testing::TestParamInfo<StateCase>& info) { return std::to_string(info.index); });

}  // namespace
