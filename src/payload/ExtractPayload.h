// ExtractPayload: turns the payload's records into folders and files. Directory records choose
// and create the target folder; file records are inflated into new files, existing files are
// left alone; the progress dialog names every file and its bar follows the bytes done.
#pragma once
#include <cstdint>

class TStream;

// payload: the open payload stream, positioned at the first record. Reads and writes the
// extraction fields of InstallState; every failure leaves as an exception.
void ExtractPayload(TStream* payload, uint16_t recordCount);
