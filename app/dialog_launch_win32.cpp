/*
 * Starts the dialog program that sits beside this one. OwnPath asks Windows for this program's
 * path and grows its buffer until the path fits. StartDialogProgram replaces the extension with
 * .exe and puts the quoted name in front of the arguments that CommandLineAfterProgram cuts from
 * this process's command line.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "dialog_launch.h"
#include "wide_text.h"

namespace {

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

// This program's own path; empty when Windows will not say.
std::wstring OwnPath()
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A length equal to the buffer size means Windows truncated the path, so the buffer
        // doubles: 260, 520, 1040 and so on.
        if (length < path.size()) return std::wstring(path.data(), length);
        path.resize(path.size() * 2);  // cut short: a longer path
    }
}

}  // namespace

std::wstring CommandLineAfterProgram(const std::wstring &commandLine)
{
    std::size_t at = 0;
    if (!commandLine.empty() && commandLine[0] == L'"') {
        const std::size_t close = commandLine.find(L'"', 1);
        // A quote that is never closed makes the whole line the name, which leaves no arguments.
        at = close == std::wstring::npos ? commandLine.size() : close + 1;
    } else {
        while (at < commandLine.size() && !IsBlank(commandLine[at])) ++at;
    }
    while (at < commandLine.size() && IsBlank(commandLine[at])) ++at;
    return commandLine.substr(at);
}

bool StartDialogProgram(std::string &error)
{
    std::wstring program = OwnPath();
    const std::size_t dot = program.find_last_of(L'.');
    const std::size_t slash = program.find_last_of(L"\\/");
    if (program.empty() || dot == std::wstring::npos ||
        (slash != std::wstring::npos && dot < slash)) {
        error = "cannot tell where this program is";
        return false;
    }
    program.replace(dot, std::wstring::npos, L".exe");
    std::wstring commandLine =
        L"\"" + program + L"\" " + CommandLineAfterProgram(GetCommandLineW());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &started)) {
        error = "cannot start " + Narrow(program) + " (Windows error " +
                std::to_string(GetLastError()) + ")";
        return false;
    }
    // Both handles are closed at once: the child keeps running and nothing waits for it.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}
