/*
 * Draws the program icon from its raster pixels into a 32-bit top-down DIB and wraps it as a
 * Windows icon. The size is scaled from the window's DPI, as MulDiv(base size, DPI, 96). Whoever
 * calls MakeProgramIcon owns the icon it returns; SetWindowIcons hands its icons to the window and
 * destroys the ones they replace.
 */
#include "app_icon_win32.h"

#include <cstring>
#include <vector>

#include "icon_raster.h"

namespace {

constexpr int kBaseDpi = 96;
constexpr int kBigIconPx = 32;    // at the base DPI
constexpr int kSmallIconPx = 16;  // at the base DPI

}  // namespace

HBITMAP CreatePixelBitmap(int width, int height, void **bits)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // A null device context is enough for a DIB section; the system allocates the pixel memory,
    // sets *bits to it and frees it with the bitmap.
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

HICON MakeProgramIcon(int size)
{
    const std::vector<std::uint32_t> pixels = RasterIcon(size);
    void *bits = nullptr;
    const HBITMAP colour = CreatePixelBitmap(size, size, &bits);
    if (colour == nullptr) {
        return nullptr;
    }
    // 0xAARRGGBB in memory is blue, green, red, alpha: the DIB's own order.
    std::memcpy(bits, pixels.data(), pixels.size() * sizeof pixels[0]);
    // The alpha channel decides; the mask only has to exist.
    const std::vector<BYTE> maskBits(
        static_cast<std::size_t>((size + 15) / 16 * 2) * static_cast<std::size_t>(size), 0);
    // Each row of a monochrome bitmap is padded to 16 bits: for size 20 a row takes (20 + 15) / 16
    // * 2 = 4 bytes.
    const HBITMAP mask = CreateBitmap(size, size, 1, 1, maskBits.data());
    ICONINFO iconInfo{};
    iconInfo.fIcon = TRUE;
    iconInfo.hbmMask = mask;
    iconInfo.hbmColor = colour;
    const HICON icon = CreateIconIndirect(&iconInfo);
    // CreateIconIndirect copies both bitmaps into the icon, so they are deleted here whether or
    // not it succeeded.
    DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

UINT WindowDpi(HWND window)
{
    // Windows 10 (1607) and later know each window's DPI; older ones the
    // system's.
    using DpiForWindow = UINT(WINAPI *)(HWND);
    // Looked up on the first call only; a null pointer sends every call to the system-wide path
    // below.
    static const auto dpiForWindow = reinterpret_cast<DpiForWindow>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (dpiForWindow != nullptr && window != nullptr) {
        const UINT dpi = dpiForWindow(window);
        // A result of 0 means no per-window DPI, so the screen's is used.
        if (dpi != 0) {
            return dpi;
        }
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // If the screen reports no positive DPI, the icons keep their base sizes.
    return dpi > 0 ? static_cast<UINT>(dpi) : kBaseDpi;
}

void SetWindowIcons(HWND window)
{
    const int dpi = static_cast<int>(WindowDpi(window));
    for (const auto &[which, size] :
         {std::pair{ICON_BIG, kBigIconPx}, {ICON_SMALL, kSmallIconPx}}) {
        // At 120 DPI the big icon is MulDiv(32, 120, 96) = 40 pixels and the small one 20.
        const HICON icon = MakeProgramIcon(MulDiv(size, dpi, kBaseDpi));
        // WM_SETICON returns the icon it replaced; destroying it stops repeated calls, such as one
        // per DPI change, from piling up icons.
        const auto old = reinterpret_cast<HICON>(
            SendMessageW(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon)));
        if (old != nullptr) {
            DestroyIcon(old);
        }
    }
}
