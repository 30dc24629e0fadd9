// shlobj.h: declarations are added with the subsystem that implements them.
#pragma once
#include "windef.h"
#include "winerror.h"
