// The shortcut stage: the Startup link and the program group with its four links.
#pragma once
#include <string>

// Makes one link file through the shell link object. Failures are silent.
void CreateShortcut(const std::string& linkPath, const std::string& target, const std::string& description);
// Looks up StartupDir and makes the five shortcuts. COM must be initialised on this thread.
void CreateProductShortcuts();
