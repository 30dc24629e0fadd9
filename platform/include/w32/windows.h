// The umbrella header of our Win32 subset: what the installer includes to reach the platform.
#pragma once
#include "windef.h"
#include "winerror.h"
#include "winbase.h"
#include "winnls.h"
#include "winreg.h"
#include "winuser.h"
#include "commctrl.h"
#include "objbase.h"
#include "shellapi.h"
#include "shlobj.h"
