/*
 * Translates Qt key codes and modifier flags into the numbers the window's key handlers expect.
 * Letters, digits and function keys are computed from their ranges, and the remaining keys are
 * searched for in a small table.
 */
#include "Keys.h"

#include <array>
#include <utility>

namespace {

// Return and the keypad's Enter share one code, so handlers cannot tell them apart. The array's
// size must match the number of rows: a missing row would become a pair of zeros.
constexpr std::array<std::pair<int, std::uint16_t>, 22> NamedKeys{{
    {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB},     {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, VK_RETURN},   {Qt::Key_Shift, 16},       {Qt::Key_Control, 17},
    {Qt::Key_Alt, 18},            {Qt::Key_Pause, 19},       {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},    {Qt::Key_PageUp, 33},      {Qt::Key_PageDown, 34},
    {Qt::Key_End, 35},            {Qt::Key_Home, 36},        {Qt::Key_Left, 37},
    {Qt::Key_Up, 38},             {Qt::Key_Right, 39},       {Qt::Key_Down, 40},
    {Qt::Key_Print, 44},          {Qt::Key_Insert, 45},      {Qt::Key_Delete, VK_DELETE},
    {Qt::Key_Menu, 93},
}};

}  // namespace

std::uint16_t VirtualKeyOf(int QtKey) {
    if ((QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9) || (QtKey >= Qt::Key_A && QtKey <= Qt::Key_Z))
        return static_cast<std::uint16_t>(QtKey);  // the same codes as '0'..'9', 'A'..'Z'
    // F1 is 112 and the rest follow in order, so F5 gives 112 + 4 = 116.
    if (QtKey >= Qt::Key_F1 && QtKey <= Qt::Key_F24) return static_cast<std::uint16_t>(112 + (QtKey - Qt::Key_F1));
    for (const auto &[Key, Code] : NamedKeys)
        if (Key == QtKey) return Code;
    return 0;
}

// Other modifiers, such as Meta or the keypad flag, are dropped.
TShiftState ShiftStateOf(Qt::KeyboardModifiers Modifiers) {
    TShiftState State = 0;
    if (Modifiers & Qt::ShiftModifier) State |= ssShift;
    if (Modifiers & Qt::AltModifier) State |= ssAlt;
    if (Modifiers & Qt::ControlModifier) State |= ssCtrl;
    return State;
}
