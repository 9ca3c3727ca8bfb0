// The ports Windows knows and their names: SetupAPI's Ports class (the
// friendly names Device Manager shows) and the serial device map in the
// registry (every port a serial driver serves, Plug and Play or not).

#include <windows.h>
// after windows.h
#include <devguid.h>
#include <setupapi.h>

#include <memory>
#include <string>
#include <vector>

#include "ports/port_names.h"

namespace linnox::ports {

namespace {

std::string Utf8(const wchar_t *text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(size - 1));
    return utf8;
}

// A string value of key; empty when it is missing or not a string.
std::wstring StringValue(HKEY key, const wchar_t *name)
{
    wchar_t value[256] = {};
    DWORD type = 0;
    DWORD bytes = sizeof value - sizeof(wchar_t);  // room for the NUL it may lack
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(value), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return {};
    }
    return value;
}

struct DevInfoClose {
    void operator()(HDEVINFO set) const { SetupDiDestroyDeviceInfoList(set); }
};
struct KeyClose {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using KeyHandle = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyClose>;

// Friendly names of the Ports class devices present: "USB Serial Port" for
// COM3 (its PortName in the device's own key).
void AddPlugAndPlayPorts(std::vector<NamedPort> &ports)
{
    const HDEVINFO raw =
        SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (raw == INVALID_HANDLE_VALUE) return;
    const std::unique_ptr<void, DevInfoClose> set(raw);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(raw, index, &device); ++index) {
        const HKEY rawKey =
            SetupDiOpenDevRegKey(raw, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (rawKey == INVALID_HANDLE_VALUE) continue;
        const KeyHandle key(rawKey);
        const int port = PortNumberOfName(Utf8(StringValue(key.get(), L"PortName").c_str()));
        if (port == 0) continue;  // LPT1, COM40, ...
        wchar_t name[256] = {};
        if (!SetupDiGetDeviceRegistryPropertyW(raw, &device, SPDRP_FRIENDLYNAME, nullptr,
                                               reinterpret_cast<BYTE *>(name),
                                               sizeof name - sizeof(wchar_t), nullptr) &&
            !SetupDiGetDeviceRegistryPropertyW(raw, &device, SPDRP_DEVICEDESC, nullptr,
                                               reinterpret_cast<BYTE *>(name),
                                               sizeof name - sizeof(wchar_t), nullptr)) {
            name[0] = L'\0';
        }
        ports.push_back({port, WithoutPortSuffix(Utf8(name), port)});
    }
}

// The serial device map: value "\Device\Serial0" = "COM1" for every port a
// serial driver serves.
void AddMappedPorts(std::vector<NamedPort> &ports)
{
    HKEY rawKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                      &rawKey) != ERROR_SUCCESS) {
        return;
    }
    const KeyHandle key(rawKey);
    for (DWORD index = 0;; ++index) {
        wchar_t device[256] = {};
        wchar_t portName[64] = {};
        DWORD deviceChars = 255;
        DWORD portBytes = sizeof portName - sizeof(wchar_t);
        DWORD type = 0;
        const LONG status = RegEnumValueW(key.get(), index, device, &deviceChars, nullptr, &type,
                                          reinterpret_cast<BYTE *>(portName), &portBytes);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS || type != REG_SZ) continue;
        if (const int port = PortNumberOfName(Utf8(portName)); port != 0) {
            ports.push_back({port, Utf8(device)});
        }
    }
}

}  // namespace

std::vector<NamedPort> ListNamedPorts()
{
    std::vector<NamedPort> ports;
    AddPlugAndPlayPorts(ports);
    AddMappedPorts(ports);  // after: a friendly name wins over a kernel name
    return ports;
}

}  // namespace linnox::ports
