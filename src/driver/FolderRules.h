// The path rules every stage relies on: existence tests and the creation of folder chains.
#pragma once
#include <string>

bool IsDirectory(const std::string& path);
bool IsExistingFile(const std::string& path);
std::string DirectoryPart(const std::string& path);
bool MakeDirectory(const std::string& path);
void MakeDirectoryPath(const std::string& path);
