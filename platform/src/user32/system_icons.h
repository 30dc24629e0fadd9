// The system's own icons that message boxes show, by the ordinal a template would name them with.
#pragma once
#include "w32/winuser.h"

namespace w32 {

constexpr int kIconHand = 32513;
constexpr int kIconQuestion = 32514;
constexpr int kIconExclamation = 32515;
constexpr int kIconAsterisk = 32516;

inline int SystemIconFor(UINT mbIcon) {
    switch (mbIcon) {
        case MB_ICONSTOP: return kIconHand;
        case MB_ICONQUESTION: return kIconQuestion;
        case MB_ICONEXCLAMATION: return kIconExclamation;
        default: return kIconAsterisk;
    }
}

}  // namespace w32
