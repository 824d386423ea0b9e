/*
 * Implements the platform interface for Linux terminals. PosixPlatform opens the node
 * non-blocking, takes an advisory flock plus TIOCEXCL for exclusive use, and sets VMIN and VTIME
 * to zero, so Read and Write loop over non-blocking calls and poll until the count is moved or the
 * deadline passes. Standard rates go through termios; others go through SetCustomBaudRate
 * afterwards. The event thread's calls pair a duplicated descriptor with an eventfd waker in one
 * two-entry poll, and input waiting uses an edge-triggered epoll instance waited on with ppoll.
 * ProbeSerialDevice classifies a node and never keeps it open.
 */
#include "core/device/serial/comm_platform.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace vyz {

// Rates without a Bxxx constant of their own (comm_platform_baud.cpp).
int SetCustomBaudRate(int fd, uint32_t baud);

namespace {

using Clock = std::chrono::steady_clock;

// Truncates to whole milliseconds and clamps at zero, so a deadline under 1 ms away counts as
// passed and ends the Read or Write loop.
int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Modem-line ioctls on a device without modem lines, such as a pseudo-terminal, fail with these
// codes; callers turn them into success with all lines off.
bool NoModemLines(int err) {
    return err == ENOTTY || err == EINVAL;
}

// B0 marks a rate with no constant of its own: 14400 falls to the default, so ApplyLine hands it
// to SetCustomBaudRate.
speed_t StandardSpeed(uint32_t baud) {
    switch (baud) {
    case 110:
        return B110;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B0;
    }
}

class PosixPlatform final : public CommPlatform {
public:
    int Open(const std::string& device, int& error) override {
        // O_NONBLOCK keeps the open from waiting on carrier and later reads and writes from
        // blocking; O_NOCTTY keeps the port from becoming this process's controlling terminal.
        const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = errno;
            return -1;
        }
        // flock keeps out every other program that asks (and our own second copy); TIOCEXCL
        // keeps out plain opens by other users. Root passes TIOCEXCL, not the lock.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // A lock held elsewhere is reported as EBUSY, as the interface promises, and the
            // descriptor is closed so no handle leaks.
            error = errno == EWOULDBLOCK ? EBUSY : errno;
            ::close(fd);
            return -1;
        }
        ::ioctl(fd, TIOCEXCL);
        return fd;
    }

    // Exclusive mode is dropped before the lock so the port is open to others once this returns.
    void Close(int handle) override {
        ::ioctl(handle, TIOCNXCL);
        ::flock(handle, LOCK_UN); // released now, even while the event thread's handle lingers
        ::close(handle);
    }

    bool IsTerminal(int handle) override {
        struct stat st {};
        return ::fstat(handle, &st) == 0 && S_ISCHR(st.st_mode) && ::isatty(handle) == 1;
    }

    // With VMIN and VTIME at zero, read returns at once with whatever is queued, leaving all
    // waiting to the poll loops in Read and Write.
    int ApplyTimeouts(int handle) override {
        termios t{};
        if (::tcgetattr(handle, &t) != 0) return errno;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        return ::tcsetattr(handle, TCSANOW, &t) == 0 ? 0 : errno;
    }

    // Starts from the port's current settings, so anything not set below, such as flow control
    // under the default choice, keeps its present value; nothing is written until tcsetattr.
    int ApplyLine(int handle, const CommLineSettings& line) override {
        termios t{};
        if (::tcgetattr(handle, &t) != 0) return errno;
        // A raw byte line: no echo, no line editing, no character translation.
        t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | INPCK | IGNPAR);
        t.c_oflag &= ~OPOST;
        t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= ~CSIZE;
        switch (line.dataBits) {
        case 5:
            t.c_cflag |= CS5;
            break;
        case 6:
            t.c_cflag |= CS6;
            break;
        case 7:
            t.c_cflag |= CS7;
            break;
        case 8:
            t.c_cflag |= CS8;
            break;
        default:
            // Returns before tcsetattr, so a refused size leaves the port untouched.
            return EINVAL; // no 4-bit characters on this platform
        }
        // Mark parity is CMSPAR with PARODD (parity bit always 1) and space parity is CMSPAR alone
        // (always 0).
        t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
        switch (line.parity) {
        case 1:
            t.c_cflag |= PARENB | PARODD;
            break;
        case 2:
            t.c_cflag |= PARENB;
            break;
        case 3:
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case 4:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
        }
        // IGNPAR and PARMRK were cleared above, so with checking on a byte with a parity error is
        // read as a single zero byte.
        if (line.parityCheck) t.c_iflag |= INPCK;
        // 1.5 stop bits is what the UART gives for CSTOPB with 5-bit characters.
        if (line.stopBits == 0)
            t.c_cflag &= ~CSTOPB;
        else
            t.c_cflag |= CSTOPB;
        // Values follow the TFlowControl order; 4 (default) leaves the port's flow settings as
        // they are.
        switch (line.flowControl) {
        case 0: // none
        case 2: // DTR/DSR handshake: the platform has none
            t.c_cflag &= ~CRTSCTS;
            t.c_iflag &= ~(IXON | IXOFF | IXANY);
            break;
        case 1:
            t.c_cflag |= CRTSCTS;
            t.c_iflag &= ~(IXON | IXOFF | IXANY);
            break;
        case 3:
            t.c_cflag &= ~CRTSCTS;
            t.c_iflag |= IXON | IXOFF;
            break;
        default:
            break; // keep what the port has
        }
        t.c_cc[VSTART] = line.xonChar;
        t.c_cc[VSTOP] = line.xoffChar;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        // For a custom rate tcsetattr applies everything but the speed, which the termios2 call
        // then sets.
        const speed_t speed = StandardSpeed(line.baud);
        if (speed != B0) {
            ::cfsetispeed(&t, speed);
            ::cfsetospeed(&t, speed);
        }
        if (::tcsetattr(handle, TCSANOW, &t) != 0) return errno;
        return speed == B0 ? SetCustomBaudRate(handle, line.baud) : 0;
    }

    // A zero or EAGAIN write falls to poll for writability until the deadline. Example: 1000 ms
    // allowed, 300 of 500 bytes accepted, then the queue stays full: the call returns 300 after
    // about a second. An error returns -errno only when nothing was moved.
    int Write(int handle, const uint8_t* data, int count, int timeoutMs) override {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        int done = 0;
        while (done < count) {
            const ssize_t n = ::write(handle, data + done, static_cast<size_t>(count - done));
            if (n > 0) {
                done += static_cast<int>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) return done > 0 ? done : -errno;
            const int left = RemainingMs(deadline);
            if (left == 0) break;
            pollfd p{handle, POLLOUT, 0};
            if (::poll(&p, 1, left) < 0 && errno != EINTR) break;
        }
        return done;
    }

    // With VMIN at zero an empty queue reads as 0 and is treated like EAGAIN, so the loop polls
    // for input until the count arrives or the deadline passes.
    int Read(int handle, uint8_t* data, int count, int timeoutMs) override {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        int done = 0;
        while (done < count) {
            const ssize_t n = ::read(handle, data + done, static_cast<size_t>(count - done));
            if (n > 0) {
                done += static_cast<int>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) return done > 0 ? done : -errno;
            const int left = RemainingMs(deadline);
            if (left == 0) break;
            pollfd p{handle, POLLIN, 0};
            if (::poll(&p, 1, left) < 0 && errno != EINTR) break;
        }
        return done;
    }

    int InQueue(int handle) override {
        int n = 0;
        return ::ioctl(handle, FIONREAD, &n) == 0 ? n : -1;
    }

    int OutQueue(int handle) override {
        int n = 0;
        return ::ioctl(handle, TIOCOUTQ, &n) == 0 ? n : -1;
    }

    // With neither flag set nothing is flushed.
    void Purge(int handle, bool input, bool output) override {
        if (input && output)
            ::tcflush(handle, TCIOFLUSH);
        else if (input)
            ::tcflush(handle, TCIFLUSH);
        else if (output)
            ::tcflush(handle, TCOFLUSH);
    }

    // The bits are cleared first, so a failing query or a port without lines reports every line
    // off.
    int ModemStatus(int handle, uint32_t& bits) override {
        bits = 0;
        int lines = 0;
        if (::ioctl(handle, TIOCMGET, &lines) != 0) return NoModemLines(errno) ? 0 : errno;
        if (lines & TIOCM_CTS) bits |= MS_CTS_ON;
        if (lines & TIOCM_DSR) bits |= MS_DSR_ON;
        if (lines & TIOCM_RNG) bits |= MS_RING_ON;
        if (lines & TIOCM_CAR) bits |= MS_RLSD_ON;
        return 0;
    }

    // TIOCMBIS and TIOCMBIC change only the named line and leave the others as they are.
    int SetModemControl(int handle, ModemControl line, bool on) override {
        int bit = line == ModemControl::Rts ? TIOCM_RTS : TIOCM_DTR;
        if (::ioctl(handle, on ? TIOCMBIS : TIOCMBIC, &bit) != 0)
            return NoModemLines(errno) ? 0 : errno;
        return 0;
    }

    int SetBreak(int handle, bool on) override {
        return ::ioctl(handle, on ? TIOCSBRK : TIOCCBRK) == 0 ? 0 : errno;
    }

    int SetTransmitStopped(int handle, bool stopped) override {
        return ::tcflow(handle, stopped ? TCOOFF : TCOON) == 0 ? 0 : errno;
    }

    // The driver's counts run since it opened the port; errors is the sum of framing, parity,
    // overrun and buffer-overrun counts, truncated to 32 bits.
    int ReadLineCounters(int handle, LineCounters& counters) override {
        counters = {};
        serial_icounter_struct c{};
        if (::ioctl(handle, TIOCGICOUNT, &c) != 0) return errno;
        counters.breaks = static_cast<uint32_t>(c.brk);
        counters.errors = static_cast<uint32_t>(c.frame + c.parity + c.overrun + c.buf_overrun);
        return 0;
    }

    // The duplicate shares the open file and its flock, which is why Close unlocks explicitly
    // before closing.
    int OpenWatch(int handle) override { return ::fcntl(handle, F_DUPFD_CLOEXEC, 0); }
    void CloseWatch(int watch) override { ::close(watch); }
    // Each Wake adds to the eventfd counter; one read in WaitEvent takes the whole count, so
    // several wakes end a single wait.
    int CreateWaker() override { return ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }
    void Wake(int waker) override {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(waker, &one, sizeof one);
    }
    void CloseWaker(int waker) override { ::close(waker); }

    // poll reports hang-up and error even with no requested events, so WaitGone can be seen while
    // input is not wanted. A poll error is reported as a timeout.
    int WaitEvent(int watch, bool wantInput, int waker, int timeoutMs) override {
        pollfd p[2] = {{waker, POLLIN, 0}, {watch, static_cast<short>(wantInput ? POLLIN : 0), 0}};
        const int n = ::poll(p, 2, timeoutMs);
        if (n <= 0) return WaitTimeout;
        int result = 0;
        if (p[0].revents) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t r = ::read(waker, &count, sizeof count);
            result |= WaitWoken;
        }
        if (p[1].revents & POLLIN) result |= WaitInput;
        if (p[1].revents & (POLLHUP | POLLERR | POLLNVAL)) result |= WaitGone;
        return result;
    }

    // Edge-triggered: the terminal wakes its waiters with every arrival, so a wait ends at the
    // next byte even while earlier ones are still unread.
    int OpenInputWaiter(int handle) override {
        // A failed epoll_create1 already yields -1, which the caller takes as no waiter.
        const int waiter = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event e{};
        e.events = EPOLLIN | EPOLLET;
        if (waiter >= 0 && ::epoll_ctl(waiter, EPOLL_CTL_ADD, handle, &e) != 0) {
            ::close(waiter);
            return -1;
        }
        return waiter;
    }
    void CloseInputWaiter(int waiter) override { ::close(waiter); }
    // A negative time-out becomes an immediate check. Example: 2500 us gives 0 s and 2500000 ns.
    // ppoll sees the epoll descriptor readable once an event is ready; epoll_wait with zero
    // time-out takes it, and with EPOLLET the next wake needs a new arrival.
    bool WaitForInput(int waiter, int64_t timeoutUs) override {
        // The waiter itself is waited for, to the microsecond; taking its event re-arms it.
        const int64_t us = std::max<int64_t>(timeoutUs, 0);
        const timespec timeout{static_cast<time_t>(us / 1000000),
                               static_cast<long>(us % 1000000) * 1000};
        pollfd p{waiter, POLLIN, 0};
        if (::ppoll(&p, 1, &timeout, nullptr) <= 0) return false;
        epoll_event e{};
        return ::epoll_wait(waiter, &e, 1, 0) > 0;
    }
};

} // namespace

// The local static is built once, on first call, and every caller shares that one instance.
std::shared_ptr<CommPlatform> PosixCommPlatform() {
    static const auto platform = std::make_shared<PosixPlatform>();
    return platform;
}

DeviceProbe ProbeSerialDevice(const std::string& path, bool needUart) {
    struct stat st {};
    // stat follows symbolic links, so a link to a character device is judged by its target.
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return DeviceProbe::Absent;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A port the user may not open (not in the dialout group) is there all the same: the
        // operator is told why it cannot be used rather than that it does not exist.
        if (errno == EACCES || errno == EPERM) return DeviceProbe::NoAccess;
        // A port its holder has put in exclusive mode refuses this open with EBUSY.
        return errno == EBUSY ? DeviceProbe::Busy : DeviceProbe::Absent;
    }
    DeviceProbe result = ::isatty(fd) == 1 ? DeviceProbe::Present : DeviceProbe::Absent;
    if (result == DeviceProbe::Present && needUart) {
        serial_struct info{};
        // A failing TIOCGSERIAL leaves the device present; only a driver that answers with
        // PORT_UNKNOWN marks it absent.
        if (::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type == PORT_UNKNOWN)
            result = DeviceProbe::Absent;
    }
    ::close(fd);
    return result;
}

} // namespace vyz
