/*
 * Defines the state shared with the USB worker and its start values: the worker first binds the
 * library, both results start pending, and an archive read counts as wanted.
 */
#include "core/device/usb/usb_shared.h"

namespace vyz {

std::atomic<uint8_t> UsbState{usBindLibrary};
char DeviceIdText[64] = {};
std::atomic<uint8_t*> ScreenBuffer{nullptr};
std::atomic<int32_t> ScreenDataSize{0};
std::atomic<int32_t> DataReadResult{usbResultPending};
std::atomic<int32_t> ScreenReadResult{usbResultPending};
std::atomic<bool> UsbWorkerRunning{false};
std::atomic<bool> ArchiveReadWanted{true};
std::atomic<int> UsbArchiveSearch{0};

void WithdrawScreenSearch() {
    uint8_t expected = usReadScreen;
    // The state moves to idle only from usReadScreen, so a worker in an archive state is left
    // alone.
    UsbState.compare_exchange_strong(expected, usIdle);
}

} // namespace vyz
