#pragma once

#include <QIcon>

namespace app {

enum class ButtonPicture { Play, Stop, Exit, Preview };

// A 16x16 picture for a bitmap button, with a normal and a greyed disabled cell.
[[nodiscard]] QIcon buttonIcon(ButtonPicture picture);

} // namespace app
