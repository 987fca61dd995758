// Font styles of the class library's graphics unit, as a set of flags.
#pragma once

enum TFontStyle : unsigned { fsBold = 1u << 0, fsItalic = 1u << 1, fsUnderline = 1u << 2,
                             fsStrikeOut = 1u << 3 };
using TFontStyles = unsigned;
