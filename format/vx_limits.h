// Limits of the text format that the reader enforces and the writer must
// respect for what it writes to read back.
#pragma once

/// Longest name or value text, in bytes, that a statement can carry.
inline constexpr int VX_MAX_TEXT = 1024;
/// Most properties one statement can carry.
inline constexpr int VX_MAX_PROPS = 256;
