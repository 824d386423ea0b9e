/*
 * Maps port numbers to device nodes through a table of name families under a settable root. It
 * lists the numbers whose nodes the platform probe accepts, and names a port's adapter by matching
 * its node against the resolved links in serial/by-id. Every path builder reads the one
 * function-local root string, so a test sets the root before listing or naming ports.
 */
#include "core/device/serial/serial_ports.h"

#include "core/device/serial/comm_platform.h"

#include <filesystem>
#include <regex>

namespace vyz {

int32_t PortNumbers[MaxListedPorts] = {};
int32_t PortCount = 0;

namespace {

std::string& DeviceRoot() {
    static std::string root = "/dev";
    return root;
}

struct DeviceFamily {
    const char* prefix;
    int first; // port number of device 0
    int count;
};
// Numbers run contiguously by family: 34 falls in ttyUSB (33..64) and gives ttyUSB1, while 100
// matches no family and yields an empty name.
constexpr DeviceFamily kFamilies[] = {
    {"ttyS", 1, 32}, {"ttyUSB", 33, 32}, {"ttyACM", 65, 32}, {"rfcomm", 97, 3}};

} // namespace

void SetSerialDeviceRoot(const std::string& folder) {
    DeviceRoot() = folder;
}
const std::string& SerialDeviceRoot() {
    return DeviceRoot();
}

std::string PortDeviceName(int number) {
    for (const DeviceFamily& f : kFamilies)
        if (number >= f.first && number < f.first + f.count)
            return f.prefix + std::to_string(number - f.first);
    return {};
}

std::string PortDevicePath(int number) {
    return SerialDeviceRoot() + "/" + PortDeviceName(number);
}

std::string PortAdapterName(int number) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path device = fs::canonical(PortDevicePath(number), ec);
    if (ec) return {};
    for (const auto& entry : fs::directory_iterator(SerialDeviceRoot() + "/serial/by-id", ec)) {
        std::error_code ec2;
        // Both sides are resolved to their final target, so a by-id link matches whatever relative
        // form it takes; an entry that fails to resolve is skipped.
        if (fs::canonical(entry.path(), ec2) != device || ec2) continue;
        // usb-<maker>_<product>_<serial>-if00-port0 -> "<maker> <product> <serial>"
        std::string name = entry.path().filename().string();
        static const std::regex bus("^(usb|pci|platform|bluetooth)-");
        static const std::regex iface("-if[0-9]+(-port[0-9]+)?$");
        name = std::regex_replace(std::regex_replace(name, bus, ""), iface, "");
        for (char& c : name)
            if (c == '_') c = ' ';
        return name;
    }
    return {};
}

std::string PortDisplayName(int number) {
    const std::string adapter = PortAdapterName(number);
    return adapter.empty() ? PortDeviceName(number) : PortDeviceName(number) + " (" + adapter + ")";
}

int32_t EnumerateSerialPorts(int32_t* list) {
    int32_t count = 0;
    // Scanning stops once MaxListedPorts have been found, so when more are present the highest
    // numbers are left out.
    for (int number = 1; number <= MaxPortNumber && count < MaxListedPorts; ++number) {
        const bool uart = PortDeviceName(number).rfind("ttyS", 0) == 0;
        if (ProbeSerialDevice(PortDevicePath(number), uart) != DeviceProbe::Absent)
            list[count++] = number;
    }
    return count;
}

} // namespace vyz
