/*
 * Loads libusb 0.1 at run time into a table of function pointers, finds the instrument among the
 * devices the library lists, and opens, configures and claims it. It then moves bulk data through
 * it, logging each transfer. When the instrument is not opened, it looks through bus device files
 * the library skipped to tell the operator whether access rights are at fault, and spaces that
 * message out in time. mutex_ guards the library, the table and the device handle; sinkMutex_
 * guards the message sink and the last search text. InitLibUsb must succeed before FindDevice can
 * open anything, and transfers return -ENODEV until a device is open.
 */
#include "core/device/usb/libusb_transport.h"

#include "core/platform/usb_log.h"
#include "core/record/text_pair.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <usb.h>

namespace vyz {

// Created with new and bound to a reference, so no destructor runs for it at program exit.
TLibUsb& LibUSB = *new TLibUsb;
// Time of the last failed search, shared by all searches; FindDevice uses it to keep a run of
// failures from repeating their message.
std::atomic<uint32_t> LastSearchTick{0};

// Milliseconds of the steady clock cut to 32 bits, so the value wraps after about 49.7 days.
uint32_t TickCount() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The 25 entry points the Linux library exports, stored and resolved in this order.
struct TLibUsb::Api {
    // The field order must match EntryPointNames entry by entry: InitLibUsb fills this struct as
    // an array of pointers, slot i from the name at index i.
    int (*usb_bulk_read)(usb_dev_handle*, int, char*, int, int);
    int (*usb_bulk_write)(usb_dev_handle*, int, const char*, int, int);
    int (*usb_claim_interface)(usb_dev_handle*, int);
    int (*usb_clear_halt)(usb_dev_handle*, unsigned int);
    int (*usb_close)(usb_dev_handle*);
    int (*usb_control_msg)(usb_dev_handle*, int, int, int, int, char*, int, int);
    struct usb_device* (*usb_device)(usb_dev_handle*);
    int (*usb_find_busses)();
    int (*usb_find_devices)();
    struct usb_bus* (*usb_get_busses)();
    int (*usb_get_descriptor)(usb_dev_handle*, unsigned char, unsigned char, void*, int);
    int (*usb_get_descriptor_by_endpoint)(usb_dev_handle*, int, unsigned char, unsigned char, void*,
                                          int);
    int (*usb_get_string)(usb_dev_handle*, int, int, char*, size_t);
    int (*usb_get_string_simple)(usb_dev_handle*, int, char*, size_t);
    void (*usb_init)();
    int (*usb_interrupt_read)(usb_dev_handle*, int, char*, int, int);
    int (*usb_interrupt_write)(usb_dev_handle*, int, const char*, int, int);
    usb_dev_handle* (*usb_open)(struct usb_device*);
    int (*usb_release_interface)(usb_dev_handle*, int);
    int (*usb_reset)(usb_dev_handle*);
    int (*usb_resetep)(usb_dev_handle*, unsigned int);
    int (*usb_set_altinterface)(usb_dev_handle*, int);
    int (*usb_set_configuration)(usb_dev_handle*, int);
    void (*usb_set_debug)(int);
    char* (*usb_strerror)();
};

namespace {

constexpr const char* EntryPointNames[] = {
    "usb_bulk_read",
    "usb_bulk_write",
    "usb_claim_interface",
    "usb_clear_halt",
    "usb_close",
    "usb_control_msg",
    "usb_device",
    "usb_find_busses",
    "usb_find_devices",
    "usb_get_busses",
    "usb_get_descriptor",
    "usb_get_descriptor_by_endpoint",
    "usb_get_string",
    "usb_get_string_simple",
    "usb_init",
    "usb_interrupt_read",
    "usb_interrupt_write",
    "usb_open",
    "usb_release_interface",
    "usb_reset",
    "usb_resetep",
    "usb_set_altinterface",
    "usb_set_configuration",
    "usb_set_debug",
    "usb_strerror",
};
// Checks the count and that the struct has no padding; it cannot catch two fields swapped against
// their names.
static_assert(sizeof(TLibUsb::Api) == std::size(EntryPointNames) * sizeof(void*));

const TextPair NotConnectedText{
    "Прибор не подключен к шине USB или выключен. Включите прибор, подключите его к шине USB и "
    "перезапустите программу",
    "The device is not connected to the USB bus or off. Turn on the device, connect it to the USB "
    "bus, and restart the program"};

// The instrument could not be opened for writing: on Linux nearly always the rights on its device
// node. What grants them comes after the first sentence.
const TextPair NoAccessText{"Нет доступа к прибору на шине USB. ",
                            "No access to the device on the USB bus. "};
// The %s takes the device file path; FindDevice formats it into a 512-byte buffer, so a longer
// result is cut short.
const TextPair UnreadableText{
    "Прибор на шине USB не найден, но этому пользователю запрещено читать файл устройства %s: "
    "если это прибор, к нему нет доступа. ",
    "No instrument is listed on the USB bus, but this user may not read the device file %s: if "
    "it is the instrument, there is no access to it. "};
const TextPair AccessGrantText{
    "Доступ пользователю за компьютером (uaccess) даёт правило udev 60-vyz1.rules: оно входит в "
    "пакет программы (/usr/lib/udev/rules.d); иначе скопируйте его из папки packaging/udev "
    "программы в /etc/udev/rules.d/ и выполните \"sudo udevadm control --reload\". Другой путь - "
    "правило с GROUP=\"plugdev\", MODE=\"0660\" для членов группы plugdev. Затем отключите прибор "
    "от USB и подключите снова",
    "The udev rule 60-vyz1.rules grants it to the user at the computer (uaccess): it comes with "
    "the program's package (/usr/lib/udev/rules.d); otherwise copy it from the program's "
    "packaging/udev folder to /etc/udev/rules.d/ and run \"sudo udevadm control --reload\". "
    "Alternatively a rule with GROUP=\"plugdev\", MODE=\"0660\" grants it to the members of the "
    "plugdev group. Then unplug the device and plug it in again"};

struct ErrorRow {
    int errnoValue;
    const char* ru;
    const char* en; // null: the Russian text serves both languages
};

// Looked up by the negated errno, since the codes handled here are negative errno values, as
// isAccessRefusal and transfer's -ENODEV show.
const ErrorRow ErrorTable[] = {
    {EPERM, "LibUsb: Операция запрещена", "LibUsb: Operation not permitted"},
    {ENOENT, "LibUsb: Нет такого файла или папки",
     "LibUsb: No entry, ENOFILE, no such file or directory"},
    {ESRCH, "LibUsb: Нет такого процесса", "LibUsb: No such process"},
    {EINTR, "LibUsb: Прерванный вызов функции", "LibUsb: Interrupted function call"},
    {EIO, "LibUsb: Ошибка ввода/вывода", "LibUsb: I/O error"},
    {ENXIO, "LibUsb: Нет такого устройства или адреса", "LibUsb: No such device or address"},
    {E2BIG, "LibUsb: Слишком длинный список аргументов", "LibUsb: Arg list too long"},
    {ENOEXEC, "LibUsb: Ошибка формата", "LibUsb: Exec format error"},
    {EBADF, "LibUsb: Неверный дескриптор", "LibUsb: Bad file descriptor"},
    {ECHILD, "LibUsb: Нет порожденных процессов", "LibUsb: No child processes"},
    {EAGAIN, "LibUsb: Ресурс временно недоступен", "LibUsb: Resource temporarily unavailable"},
    {ENOMEM, "LibUsb: Не хватает места", "LibUsb: Not enough space"},
    {EACCES, "LibUsb: Доступ запрещен", "LibUsb: Permission denied"},
    {EFAULT, "LibUsb: Неверный адрес", "LibUsb: Bad address"},
    {EBUSY, "LibUsb: strerror reports \"Resource device\"", nullptr},
    {EEXIST, "LibUsb: Файл существует", "LibUsb: File exists"},
    {EXDEV, "LibUsb: Неправильная ссылка", "LibUsb: Improper link (cross-device link?)"},
    {ENODEV, "LibUsb: Нет такого устройства", "LibUsb: No such device"},
    {ENOTDIR, "LibUsb: Нет такой папки", "LibUsb: Not a directory"},
    {EISDIR, "LibUsb: Is a directory", nullptr},
    {EINVAL, "LibUsb: Неправильный аргумент", "LibUsb: Invalid argument"},
    {ENFILE, "LibUsb: Слишком много открытых файлов в системе",
     "LibUsb: Too many open files in system"},
    {EMFILE, "LibUsb: Слишком много открытых файлов", "LibUsb: Too many open files"},
    {ENOTTY, "LibUsb: Неправильная операция ввода/вывода",
     "LibUsb: Inappropriate I/O control operation"},
    {EFBIG, "LibUsb: Файл слишком велик", "LibUsb: File too large"},
    {ENOSPC, "LibUsb: Нет свободного места на устройстве", "LibUsb: No space left on device"},
    {ESPIPE, "LibUsb: Invalid seek (seek on a pipe?)", nullptr},
    {EROFS, "LibUsb: Файловая система только для чтения", "LibUsb: Read-only file system"},
    {EMLINK, "LibUsb: Слишком много ссылок", "LibUsb: Too many links"},
    {EPIPE, "LibUsb: Обрыв в канале", "LibUsb: Broken pipe"},
    {EDOM, "LibUsb: Domain error (math functions)", nullptr},
    {ERANGE, "LibUsb: Результат слишком велик (или мал)",
     "LibUsb: Result too large (possibly too small)"},
    {ENAMETOOLONG, "LibUsb: Слишком длинное имя файла", "LibUsb: Filename too long"},
    {ENOTEMPTY, "LibUsb: Папка не пуста", "LibUsb: Directory not empty"},
    {ETIMEDOUT, "LibUsb: Тайм-аут", "LibUsb: Time-out"},
};

// A refusal for lack of rights. Debian's libusb 0.1 returns a handle from usb_open even when the
// device node may not be written (it falls back to a read-only handle) or not opened at all (a
// handle without a file); the refusal shows at the first request on it, as EPERM from usbfs for a
// read-only handle, EBADF for none, EACCES for a handle whose rights were dropped. Every later
// request on such a handle is refused the same way, so configuration and claim tell it.
bool isAccessRefusal(int result) {
    return result == -EPERM || result == -EBADF || result == -EACCES;
}

// A match needs the product id and any one of the listed vendor ids.
bool isInstrument(const usb_device_descriptor& d) {
    if (d.idProduct != InstrumentProductId) return false;
    for (uint16_t vendor : InstrumentVendorIds)
        if (d.idVendor == vendor) return true;
    return false;
}

// " (01 FE)": the first byte and up to three more that lie within the requested length.
std::string dump(const uint8_t* bytes, int length) {
    // Bytes 01 FE with length 2 give " (01 FE)", and length 0 gives " ()"; each piece is at most
    // three characters, which hex[4] holds with its terminator.
    std::string text = " (";
    char hex[4];
    for (int i = 0; i < length && i < 4; ++i) {
        std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += hex;
    }
    return text + ")";
}

// The folder the library reads the bus from, chosen as libusb 0.1 chooses it.
std::string BusTreeRoot() {
    if (const char* path = std::getenv("USB_DEVFS_PATH"); path && *path) return path;
    struct stat st {};
    return ::stat("/dev/bus/usb", &st) == 0 ? "/dev/bus/usb" : "/proc/bus/usb";
}

bool AllDigits(const char* name) {
    // Empty names are rejected, and the check keeps ".", ".." and any non-numeric entry out of the
    // walk.
    if (!*name) return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9') return false;
    return true;
}

std::string FileLine(const std::string& path) {
    // A file that cannot be opened, or is empty, gives an empty string.
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// For the system's own device tree, sysfs tells which device has a bus and device number: true
// for the instrument, false for another device, nullopt when it cannot say.
std::optional<bool> SysfsShowsInstrument(const std::string& root, int bus, int device) {
    if (root != "/dev/bus/usb") return std::nullopt;
    DIR* dir = ::opendir("/sys/bus/usb/devices");
    if (!dir) return std::nullopt;
    std::optional<bool> answer;
    while (dirent* e = ::readdir(dir)) {
        const std::string base = std::string("/sys/bus/usb/devices/") + e->d_name + "/";
        // An entry without busnum or devnum reads as 0 through atoi, so it never matches a nonzero
        // bus or device number.
        if (std::atoi(FileLine(base + "busnum").c_str()) != bus ||
            std::atoi(FileLine(base + "devnum").c_str()) != device)
            continue;
        usb_device_descriptor d{};
        // The leading "0" keeps stoul from throwing on an empty file, which then parses as 0;
        // "abcd" becomes "0abcd" and still gives 0xABCD.
        d.idVendor =
            static_cast<uint16_t>(std::stoul("0" + FileLine(base + "idVendor"), nullptr, 16));
        d.idProduct =
            static_cast<uint16_t>(std::stoul("0" + FileLine(base + "idProduct"), nullptr, 16));
        // The first entry with matching numbers decides; when none matches, the answer stays
        // nullopt.
        answer = isInstrument(d);
        break;
    }
    ::closedir(dir);
    return answer;
}

// A device file of the bus that the library's search did not list: it skips, without a word, a
// file this user may not read, so the instrument behind it would look absent.
struct UnreadableNode {
    std::string path;
    bool instrument = false; // sysfs shows it is the instrument
};
// Takes any numeric node under the bus tree that the library's list lacks as one the library
// skipped. Nodes that sysfs shows as another device are passed over. Among the rest, a node sysfs
// confirms as the instrument replaces an unconfirmed find; otherwise the first one found is kept.
std::optional<UnreadableNode> FindUnlistedNode(const std::set<std::string>& listed) {
    const std::string root = BusTreeRoot();
    std::optional<UnreadableNode> found;
    DIR* buses = ::opendir(root.c_str());
    if (!buses) return found;
    while (dirent* b = ::readdir(buses)) {
        if (!AllDigits(b->d_name)) continue;
        DIR* devices = ::opendir((root + "/" + b->d_name).c_str());
        if (!devices) continue;
        while (dirent* d = ::readdir(devices)) {
            const std::string name = std::string(b->d_name) + "/" + d->d_name;
            // Names take the form "bus/device" from the directory entries, the same form
            // FindDevice builds from the library's dirname and filename.
            if (!AllDigits(d->d_name) || listed.count(name)) continue;
            const std::optional<bool> instrument =
                SysfsShowsInstrument(root, std::atoi(b->d_name), std::atoi(d->d_name));
            if (instrument == false) continue;
            // Here instrument is either true or empty, since false was skipped above, so
            // has_value() records whether sysfs confirmed the instrument.
            if (!found || (instrument && !found->instrument))
                found = {root + "/" + name, instrument.has_value()};
        }
        ::closedir(devices);
    }
    ::closedir(buses);
    return found;
}

} // namespace

// Value-initialized, so every entry point stays null until InitLibUsb resolves it.
TLibUsb::TLibUsb() : api_(new Api{}) {}

void TLibUsb::SetPlainMessageSink(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(sinkMutex_);
    sink_ = std::move(sink);
}

std::string TLibUsb::SearchText() const {
    std::lock_guard lock(sinkMutex_);
    return searchText_;
}

// The sink is copied under sinkMutex_ and called without it, so a sink may call
// SetPlainMessageSink or SearchText without deadlocking.
void TLibUsb::plainMessage(const std::string& text) {
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard lock(sinkMutex_);
        sink = sink_;
    }
    if (sink) sink(text);
}

// Returns 0 when the library was already loaded or is now loaded and initialized, 1 when dlopen
// fails, and 2 when any entry point is missing. On 2 the table is cleared and the library closed,
// so no partly filled table stays behind.
int TLibUsb::InitLibUsb() {
    std::lock_guard lock(mutex_);
    AddLogUSB("=============================");
    AddLogUSB("=    Initialize LibUsb      =");
    AddLogUSB("=============================");
    if (library_.load()) return 0;
    AddLogUSB(std::string("LoadLibrary(\"") + LibUsbFileName + "\");");
    void* library = ::dlopen(LibUsbFileName, RTLD_NOW | RTLD_LOCAL);
    if (!library) return 1;
    AddLogUSB("LibUsb loaded!");
    AddLogUSB("Library initialize...");
    // Writes the struct as a flat array of void pointers, relying on the layout the static_assert
    // checks.
    void** slots = reinterpret_cast<void**>(api_);
    for (size_t i = 0; i < std::size(EntryPointNames); ++i) {
        slots[i] = ::dlsym(library, EntryPointNames[i]);
        if (!slots[i]) {
            *api_ = Api{};
            ::dlclose(library);
            return 2;
        }
    }
    // library_ is set only after every pointer resolves, so the methods here that test it never
    // reach a null entry point.
    library_ = library;
    api_->usb_init();
    AddLogUSB("Library initialized!");
    return 0;
}

// Returns 0 with an open handle, or UsbAbsent, UsbRefused or UsbUnreadable. All bus access runs
// under mutex_, while the stored search text and the operator message are handled after mutex_ is
// released.
int TLibUsb::FindDevice() {
    std::string message; // shown after the lock is released
    int result = UsbAbsent;
    std::string text; // what the operator is told of this search
    {
        std::lock_guard lock(mutex_);
        if (!library_.load()) return UsbAbsent;
        AddLogUSB("Find buses and devices...");
        // Each call returns how many buses or devices changed since the last call; when both are
        // zero and a handle is open, the search keeps that handle.
        const int busChanges = api_->usb_find_busses();
        const int deviceChanges = api_->usb_find_devices();
        AddLogUSB("Buses and devices found!");
        AddLogUSB("Device search...");
        struct usb_device* found = nullptr;
        std::set<std::string> listed; // "bus/device", as the device files are named
        for (usb_bus* bus = api_->usb_get_busses(); bus; bus = bus->next)
            for (struct usb_device* dev = bus->devices; dev; dev = dev->next) {
                listed.insert(std::string(bus->dirname) + "/" + dev->filename);
                if (!found && isInstrument(dev->descriptor)) found = dev;
            }
        // This early return leaves LastSearchTick and the stored search text as they were.
        if (found && busChanges == 0 && deviceChanges == 0 && device_.load()) return 0;
        closeDeviceLocked(); // a handle from before a change on the bus is stale
        if (found) {
            usb_dev_handle* handle = api_->usb_open(found);
            bool refused = !handle;
            if (handle) {
                // Both steps are tried even when the first fails. Only a refusal for lack of
                // rights closes the handle; other errors keep it and become the message, with the
                // claim's text winning when both fail.
                const int configured = api_->usb_set_configuration(handle, InstrumentConfiguration);
                const int claimed = api_->usb_claim_interface(handle, InstrumentInterface);
                refused = isAccessRefusal(configured) || isAccessRefusal(claimed);
                if (refused) {
                    api_->usb_close(handle);
                } else {
                    if (configured < 0) message = ErrorText(configured);
                    if (claimed < 0) message = ErrorText(claimed);
                    device_ = handle;
                    AddLogUSB("Device found!");
                    result = 0;
                }
            }
            if (refused) {
                AddLogUSB("Device NOT opened!");
                result = UsbRefused;
                text = NoAccessText() + std::string(AccessGrantText());
            }
        } else if (const std::optional<UnreadableNode> node = FindUnlistedNode(listed)) {
            AddLogUSB("Device file not readable: " + node->path);
            // When sysfs confirms the node is the instrument, the result is the same refusal as a
            // failed open; otherwise the operator gets the path and the rights advice.
            if (node->instrument) {
                result = UsbRefused;
                text = NoAccessText() + std::string(AccessGrantText());
            } else {
                result = UsbUnreadable;
                char first[512];
                std::snprintf(first, sizeof first, UnreadableText(), node->path.c_str());
                text = first + std::string(AccessGrantText());
            }
        } else {
            text = NotConnectedText();
        }
        // The message is shown only when more than SearchQuietMs have passed since the last failed
        // search. Every failure restarts that count, so failures repeated faster than
        // SearchQuietMs stay silent after the first.
        if (result != 0) {
            const uint32_t now = TickCount();
            const uint32_t last = LastSearchTick.load();
            const uint32_t quiet = now >= last ? now - last : last - now;
            if (quiet > SearchQuietMs) {
                if (result == UsbAbsent) AddLogUSB("Device NOT found!");
                message = text;
            }
            LastSearchTick = now;
        }
    }
    // Only a failed search replaces the stored text; a success leaves the previous text for
    // SearchText.
    if (result != 0) {
        std::lock_guard lock(sinkMutex_);
        searchText_ = text;
    }
    // On success this can still carry a configure or claim error.
    if (!message.empty()) plainMessage(message);
    return result;
}

// Holds mutex_ for the whole transfer, up to TransferTimeoutMs, so a search or close waits for it.
// Returns the library's result, or -ENODEV when there is no device or library; the log calls it OK
// only when exactly length bytes moved.
int TLibUsb::transfer(bool write, uint8_t* bytes, int length) {
    std::lock_guard lock(mutex_);
    usb_dev_handle* handle = device_.load();
    int r = -ENODEV;
    if (handle && library_.load())
        r = write ? api_->usb_bulk_write(handle, EndpointOut, reinterpret_cast<const char*>(bytes),
                                         length, TransferTimeoutMs)
                  : api_->usb_bulk_read(handle, EndpointIn, reinterpret_cast<char*>(bytes), length,
                                        TransferTimeoutMs);
    std::string line = write ? "LibUsb WriteData(), " : "LibUsb ReadData(), ";
    line += std::to_string(length);
    if (r == length)
        line += " byte(s), OK" + dump(bytes, length);
    else
        line += " byte(s), ERROR " + ErrorText(r);
    AddLogUSB(line);
    return r;
}

int TLibUsb::WriteData(const uint8_t* bytes, int length) {
    // The cast lets one body serve both directions; on the write path the bytes are passed on only
    // as const char*.
    return transfer(true, const_cast<uint8_t*>(bytes), length);
}

int TLibUsb::ReadData(uint8_t* buffer, int length) {
    return transfer(false, buffer, length);
}

// Resets both endpoints when a device is open, ignores their results, and always returns 0.
int TLibUsb::ResetEndPoints() {
    std::lock_guard lock(mutex_);
    AddLogUSB("LibUsb EndPoint Reset");
    if (usb_dev_handle* handle = device_.load(); handle && library_.load()) {
        api_->usb_resetep(handle, EndpointIn);
        api_->usb_resetep(handle, EndpointOut);
    }
    return 0;
}

void TLibUsb::closeDeviceLocked() {
    // The handle is swapped for null before it is closed, so nothing later sees a closed handle;
    // every caller shown holds mutex_.
    if (usb_dev_handle* handle = device_.exchange(nullptr); handle && library_.load())
        api_->usb_close(handle);
}

void TLibUsb::CloseDevice() {
    std::lock_guard lock(mutex_);
    closeDeviceLocked();
    AddLogUSB("Device closed! (DeviceHandle=NULL)");
    AddLogUSB("--------------");
}

// The device is closed before the table is cleared and the library unloaded, since usb_close is
// one of the library's own functions.
void TLibUsb::closeLibraryLocked() {
    AddLogUSB("LibUsb close...");
    closeDeviceLocked();
    *api_ = Api{};
    if (void* library = library_.exchange(nullptr)) ::dlclose(library);
    AddLogUSB("LibUsb closed!");
    AddLogUSB("=============================");
}

void TLibUsb::CloseLibUsb() {
    std::lock_guard lock(mutex_);
    closeLibraryLocked();
}

// Returns false, with everything left open, when the lock is not won within bound.
bool TLibUsb::TryCloseAll(std::chrono::milliseconds bound) {
    // Polled rather than a timed lock: the other thread holds the lock for a whole transfer.
    const auto end = std::chrono::steady_clock::now() + bound;
    std::unique_lock lock(mutex_, std::try_to_lock);
    while (!lock.owns_lock()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.try_lock();
    }
    closeDeviceLocked();
    AddLogUSB("Device closed! (DeviceHandle=NULL)");
    AddLogUSB("--------------");
    // closeLibraryLocked closes the device again, which does nothing now that the handle is null.
    closeLibraryLocked();
    return true;
}

std::string TLibUsb::ErrorText(int code) {
    return ErrorText(code, LangIndex.load());
}

// Code 0 gives empty text. A negative errno found in the table gives its text, Russian when lang
// is 0 or the row has no English. Anything else gives "LibUsb: Error " followed by the number. For
// example, ErrorText(-EACCES, 1) gives "LibUsb: Permission denied".
std::string TLibUsb::ErrorText(int code, int lang) {
    if (code == 0) return {};
    for (const ErrorRow& row : ErrorTable)
        if (code == -row.errnoValue) return (lang == 0 || !row.en) ? row.ru : row.en;
    return "LibUsb: Error " + std::to_string(code);
}

} // namespace vyz
