// The key code every command receives, the two keyboard helpers, the editing loop and the command
// dispatcher with the whole key table.
#pragma once

#include <cstdint>

// A character key's code 1..255, or 256 plus the scan code of an extended key.
using KeyCode = std::uint16_t;

inline constexpr KeyCode kKeyBackspace = 0x0008;
inline constexpr KeyCode kKeyTab = 0x0009;
inline constexpr KeyCode kKeyEnter = 0x000D;
inline constexpr KeyCode kKeyEsc = 0x001B;
inline constexpr KeyCode kKeyAltY = 0x0115;
inline constexpr KeyCode kKeyAltU = 0x0116;
inline constexpr KeyCode kKeyAltI = 0x0117;
inline constexpr KeyCode kKeyAltA = 0x011E;
inline constexpr KeyCode kKeyAltS = 0x011F;
inline constexpr KeyCode kKeyAltH = 0x0123;
inline constexpr KeyCode kKeyAltL = 0x0126;
inline constexpr KeyCode kKeyAltX = 0x012D;
inline constexpr KeyCode kKeyAltC = 0x012E;
inline constexpr KeyCode kKeyF1 = 0x013B;
inline constexpr KeyCode kKeyF10 = 0x0144;
inline constexpr KeyCode kKeyHome = 0x0147;
inline constexpr KeyCode kKeyUp = 0x0148;
inline constexpr KeyCode kKeyPgUp = 0x0149;
inline constexpr KeyCode kKeyLeft = 0x014B;
inline constexpr KeyCode kKeyRight = 0x014D;
inline constexpr KeyCode kKeyEnd = 0x014F;
inline constexpr KeyCode kKeyDown = 0x0150;
inline constexpr KeyCode kKeyPgDn = 0x0151;
inline constexpr KeyCode kKeyInsert = 0x0152;
inline constexpr KeyCode kKeyDelete = 0x0153;
inline constexpr KeyCode kKeyShiftF1 = 0x0154;
inline constexpr KeyCode kKeyAltF1 = 0x0168;
inline constexpr KeyCode kKeyAltF10 = 0x0171;

// Reads one key, waiting for it; an extended key's 0 and scan code are read together.
KeyCode ReadKeyCode();

// Waits until a key is there, without reading it.
void WaitForKey();

// Draws the editor screen, then handles keys until Alt-X.
void EditLoop();

// Shows the cursor cell without its highlight, then runs the key's command.
void HandleKey(KeyCode key);
