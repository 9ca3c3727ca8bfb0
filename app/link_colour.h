#pragma once

// The About box link's colour on every platform: pure blue at all times (no
// hover or visited colour). 0x00BBGGRR.
inline constexpr unsigned kLinkColour = 0x00FF0000;
