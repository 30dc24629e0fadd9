// The two updates that the extraction makes on the progress dialog: the name of the file being
// handled and the position of the bar. With no dialog they have no effect.
#pragma once
#include <cstdint>
#include <string>

// "Copying the file" into IDC_STATUS_TEXT and the file's name into IDC_FILE_NAME_TEXT.
void ShowCurrentFile(const std::string& name);
// PBM_SETPOS to IDC_PROGRESS_BAR; the bar keeps its default range of 0 to 100.
void SetProgressPercent(int32_t percent);
