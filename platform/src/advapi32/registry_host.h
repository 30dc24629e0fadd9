// The registry store's file access through the host table: SQLite's own file layer is told to
// make its system calls through Host(), so the machine's faults and recorders see the registry's
// files as they see every other file.
#pragma once

namespace w32 {

// Done once, before the first connection is opened.
void RouteRegistryThroughHost();

}  // namespace w32
