/*
 * Lists the serial ports Windows reports as present and works out a USB serial number for each.
 * The listing walks the device set of the ports class, reads a port name from each device's
 * registry key and keeps those starting with "COM". Texts stay wide until an entry is built, while
 * device ids are converted at once, since the id parsing works on narrow strings. A property, name
 * or id that can't be read becomes an empty string, so one bad device doesn't end the listing.
 */
#include "setupapiports.h"

// clang-format off: windows.h first
#include <windows.h>
// clang-format on
#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "widetext.h"

namespace {

// A string property of the device, or empty.
std::wstring deviceProperty(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
    std::array<wchar_t, 512> text{};
    DWORD type = 0;
    // The size passed leaves out the last element, which stays zero, so the text is terminated
    // even if the stored value isn't. A value too long for the buffer makes the call fail and
    // gives an empty string.
    if (!SetupDiGetDeviceRegistryPropertyW(
            devices, &device, property, &type, reinterpret_cast<BYTE*>(text.data()),
            static_cast<DWORD>(sizeof(text) - sizeof(wchar_t)), nullptr) ||
        type != REG_SZ) {
        return {};
    }
    return text.data();
}

// "COM3", from the device's own key; empty for a port without one (LPT1, say).
std::wstring portName(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::array<wchar_t, 64> name{};
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(sizeof(name) - sizeof(wchar_t));
    const LONG status = RegQueryValueExW(key, L"PortName", nullptr, &type,
                                         reinterpret_cast<BYTE*>(name.data()), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_SZ ? std::wstring(name.data()) : std::wstring();
}

std::string instanceId(DEVINST instance) {
    std::array<wchar_t, MAX_DEVICE_ID_LEN + 1> id{};
    if (CM_Get_Device_IDW(instance, id.data(), static_cast<ULONG>(id.size() - 1), 0) !=
        CR_SUCCESS) {
        return {};
    }
    return fromWide(id.data());
}

// The serial number of the port's USB device: its own id's, or for one interface of a
// composite device its parent's.
std::string serialNumber(const SP_DEVINFO_DATA& device) {
    const std::string id = instanceId(device.DevInst);
    DEVINST parent = 0;
    // If the parent can't be found, the interface's own id goes on to serialNumberOf, which
    // returns empty for it.
    if (isUsbInterface(id) && CM_Get_Parent(&parent, device.DevInst, 0) == CR_SUCCESS) {
        return serialNumberOf(instanceId(parent));
    }
    return serialNumberOf(id);
}

std::string upper(std::string_view text) {
    std::string result(text);
    // Taking unsigned char keeps bytes above 127 from reaching toupper as negative values, which
    // is undefined.
    std::ranges::transform(result, result.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

}  // namespace

std::string serialNumberOf(std::string_view id) {
    const std::size_t first = id.find('\\');
    const std::size_t last = id.rfind('\\');
    // Three parts need two separate backslashes; with none or just one the result is empty.
    if (first == std::string_view::npos || first == last) {
        return {};
    }
    const std::string bus = upper(id.substr(0, first));
    const std::string_view device = id.substr(first + 1, last - first - 1);
    const std::string_view instance = id.substr(last + 1);
    if (bus == "USB") {
        return isUsbInterface(id) || instance.find('&') != std::string_view::npos
                   ? std::string()
                   : std::string(instance);
    }
    if (bus == "FTDIBUS") {
        // In "VID_0403+PID_6001+A1B2C3A" the inner find gives 8 and the outer 17, leaving
        // "A1B2C3A". Without any '+', npos + 1 wraps to 0 and the outer search finds nothing
        // either.
        const std::size_t plus = device.find('+', device.find('+') + 1);
        return plus == std::string_view::npos ? std::string()
                                              : std::string(device.substr(plus + 1));
    }
    return {};
}

bool isUsbInterface(std::string_view id) { return upper(id).find("&MI_") != std::string::npos; }

std::vector<SystemPort> SetupApiPortListing::ports() const {
    std::vector<SystemPort> found;
    HDEVINFO devices = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) {
        return found;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
        const std::wstring name = portName(devices, device);
        // Searching back from position 0 tests the prefix alone, so "LPT1" and an empty name are
        // both skipped.
        if (name.rfind(L"COM", 0) != 0) {
            continue;
        }
        std::wstring friendly = deviceProperty(devices, device, SPDRP_FRIENDLYNAME);
        if (friendly.empty()) {
            friendly = deviceProperty(devices, device, SPDRP_DEVICEDESC);
        }
        found.push_back({fromWide(name), fromWide(friendly),
                         fromWide(deviceProperty(devices, device, SPDRP_MFG)),
                         serialNumber(device)});
    }
    SetupDiDestroyDeviceInfoList(devices);
    return found;
}
