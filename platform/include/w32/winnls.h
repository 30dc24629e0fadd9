// Code pages: conversion between the machine's ANSI code page and UTF-16, and double-byte walking.
#pragma once
#include "windef.h"

// Declares the conversions between byte strings and UTF-16, with CP_ACP standing for the code page
// that GetACP reports.
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x1
#define MB_ERR_INVALID_CHARS 0x8

UINT WINAPI GetACP(void);
// A zero cchWideChar asks only for the size needed. A cbMultiByte of -1 means null-terminated
// input, and the result then counts the terminator.
int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar);
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               BOOL* lpUsedDefaultChar);
BOOL WINAPI IsDBCSLeadByte(BYTE TestChar);
BOOL WINAPI IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar);
