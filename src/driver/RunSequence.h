// The run sequence: every stage of the installation in its fixed order.
#pragma once
#include "w32/windows.h"

void RunInstaller(HINSTANCE instance);
