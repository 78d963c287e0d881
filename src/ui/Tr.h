#pragma once
// Every text a window shows passes through the language lookup first.
#include <QString>
#include <string_view>

#include "app/Language.h"

namespace vembra::ui {

inline QString Tr(std::string_view text) {
    return QString::fromStdString(Translate(text));
}

}  // namespace vembra::ui
