// The run sequence: every stage of the installation in its fixed order.
#pragma once
#include "w32/windows.h"

void RunInstaller(HINSTANCE instance);

// The completion prompt's text and caption, as the user reads them.
extern const char kCompletionText[];
extern const char kCompletionCaption[];
