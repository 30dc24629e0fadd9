// The installer's entry: the run sequence from the welcome dialog to the launch of the product.
#include "RunSequence.h"
#include "w32/windows.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    RunInstaller(instance);
    return 0;
}
