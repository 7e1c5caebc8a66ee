#pragma once

// Keys as the window's handlers know them: virtual-key codes.

#include <QKeyEvent>
#include <cstdint>

constexpr std::uint16_t kVirtualKeyReturn = 13;

// Return and the keypad's Enter are both the Return key.
inline std::uint16_t VirtualKeyOf(const QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return kVirtualKeyReturn;
    return static_cast<std::uint16_t>(event->key());
}
