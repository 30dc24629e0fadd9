// The symbol table takes its values from the platform's own declarations, so the compiler and
// the dialog manager can never disagree about a style bit.
#include "Symbols.h"

#include <map>

#include "w32/commctrl.h"
#include "w32/winuser.h"

namespace rc {

std::optional<int64_t> LookupSymbol(const std::string& name) {
#define SYMBOL(s) {#s, int64_t(uint32_t(s))}
    static const std::map<std::string, int64_t> kSymbols = {
        SYMBOL(WS_OVERLAPPED), SYMBOL(WS_POPUP),    SYMBOL(WS_CHILD),       SYMBOL(WS_VISIBLE),
        SYMBOL(WS_DISABLED),   SYMBOL(WS_CAPTION),  SYMBOL(WS_BORDER),      SYMBOL(WS_DLGFRAME),
        SYMBOL(WS_SYSMENU),    SYMBOL(WS_GROUP),    SYMBOL(WS_TABSTOP),     SYMBOL(DS_SETFONT),
        SYMBOL(DS_MODALFRAME), SYMBOL(DS_CENTER),   SYMBOL(SS_LEFT),        SYMBOL(SS_CENTER),
        SYMBOL(SS_RIGHT),      SYMBOL(SS_ICON),     SYMBOL(ES_LEFT),
        SYMBOL(ES_AUTOHSCROLL), SYMBOL(BS_PUSHBUTTON), SYMBOL(BS_DEFPUSHBUTTON), SYMBOL(PBS_SMOOTH),
        SYMBOL(PBS_VERTICAL),  SYMBOL(IDOK),        SYMBOL(IDCANCEL),
    };
#undef SYMBOL
    auto it = kSymbols.find(name);
    if (it == kSymbols.end()) return std::nullopt;
    return it->second;
}

}  // namespace rc
