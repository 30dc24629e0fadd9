// The run sequence. (Stages are joined here as they are built.)
#include "RunSequence.h"

#include "AddBackslash.h"
#include "FolderLookups.h"
#include "InstallState.h"
#include "payload/PayloadReader.h"
#include "payload/Streams.h"

void RunInstaller(HINSTANCE instance) {
    TResourceStream payload(instance, "InstallationData", RT_RCDATA);
    uint16_t count = ReadWord(&payload);
    InstallState.TotalBytes = ReadLong(&payload);
    (void)count;
}
