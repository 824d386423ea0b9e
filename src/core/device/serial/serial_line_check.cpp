/*
 * Tells whether an instrument answers on the modem lines. With RTS on and DTR off, CTS must be on
 * and DSR off; then, with RTS off and DTR on, CTS must drop.
 */
#include "core/device/serial/serial_line_check.h"

#include "core/device/serial/comm.h"

namespace vyz {

namespace {
constexpr int kCts = 1, kDsr = 2;
}

bool CheckInstrumentLines(TThreadComm& comm, const std::function<void(int)>& sleepMs) {
    comm.SetRTSState(true);
    comm.SetDTRState(false);
    sleepMs(100);
    sleepMs(100);
    const bool answered = comm.GetModemState(kCts) && !comm.GetModemState(kDsr);
    comm.SetRTSState(false);
    comm.SetDTRState(true);
    if (!answered) return false;
    sleepMs(100);
    sleepMs(100);
    return !comm.GetModemState(kCts);
}

} // namespace vyz
