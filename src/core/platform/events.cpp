/*
 * Auto-reset events: set() marks the event signalled and wakes one waiter, and a successful wait()
 * clears the signal, so each set() lets at most one wait through. CreateMyEvent picks a name
 * suffix by holding an exclusive flock on a lock file in EventLockDir, and the event keeps that
 * descriptor until it is destroyed.
 */
#include "core/platform/events.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace vyz {

AutoResetEvent::AutoResetEvent(bool initialState, std::string name, int lockFd)
    : signalled_(initialState), name_(std::move(name)), lockFd_(lockFd) {}

AutoResetEvent::~AutoResetEvent() {
    if (lockFd_ >= 0) ::close(lockFd_); // releases the suffix
}

void AutoResetEvent::set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    // The waiter is notified after the mutex is released, so the woken thread does not block again
    // on it.
    cv_.notify_one();
}

bool AutoResetEvent::wait(int ms) {
    std::unique_lock lock(mutex_);
    if (ms < 0)
        cv_.wait(lock, [this] { return signalled_; });
    else if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return signalled_; }))
        return false;
    // Clearing the flag here makes the event auto-reset: a second wait after one set() times out.
    signalled_ = false;
    return true;
}

std::string EventLockDir() {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/')
        return std::string(run) + "/vyz";
    return "/tmp/vyz-" + std::to_string(::getuid());
}

std::shared_ptr<AutoResetEvent> CreateMyEvent(const std::string& baseName, bool initialState) {
    const std::string dir = EventLockDir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::string name;
    for (int i = 0; i < 100; ++i) {
        name = baseName + std::to_string(i);
        const std::string lockPath = dir + "/" + name + ".lock";
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        // The lock is non-blocking, so a suffix held by another process is skipped at once; a kept
        // descriptor holds the lock while the event lives.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return std::make_shared<AutoResetEvent>(initialState, name, fd);
        ::close(fd);
    }
    return std::make_shared<AutoResetEvent>(initialState, name);
}

} // namespace vyz
