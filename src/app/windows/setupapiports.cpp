#include "setupapiports.h"

// clang-format off: windows.h first
#include <windows.h>
// clang-format on
#include <devguid.h>
#include <setupapi.h>

#include <array>

#include "widetext.h"

namespace {

// A string property of the device, or empty.
std::wstring deviceProperty(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
    std::array<wchar_t, 512> text{};
    DWORD type = 0;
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

}  // namespace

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
        if (name.rfind(L"COM", 0) != 0) {
            continue;
        }
        std::wstring friendly = deviceProperty(devices, device, SPDRP_FRIENDLYNAME);
        if (friendly.empty()) {
            friendly = deviceProperty(devices, device, SPDRP_DEVICEDESC);
        }
        found.push_back({fromWide(name), fromWide(friendly)});
    }
    SetupDiDestroyDeviceInfoList(devices);
    return found;
}
