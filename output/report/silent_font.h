#pragma once

#include <QRawFont>

namespace output {

// A copy of `font` whose glyphs map back to no character: its outlines and metrics as they are, its
// character map empty, registered with the application's fonts under a name of its own. Text drawn
// with it reaches a PDF as a font (small, sharp) that readers extract nothing from, so an invisible
// layer can give the words instead. Invalid when the font cannot be copied (no TrueType outlines).
// Fonts are registered once per face; call on the window thread.
[[nodiscard]] QRawFont silentCopy(const QRawFont& font);

} // namespace output
