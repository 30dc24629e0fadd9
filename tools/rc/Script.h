// The resources a script describes, as the parser hands them to the encoders.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Lexer.h"
#include "kernel32/resources_format.h"

namespace rc {

struct Control {
    std::string text;           // Windows-1252 bytes
    bool textIsOrdinal = false; // a number given as the text: stored as 0xFFFF + ordinal
    uint16_t ordinal = 0;
    uint16_t id = 0;            // -1 in the script is 0xFFFF
    std::string className;      // as written; the standard classes become atoms
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
};

struct Dialog {
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string caption;        // Windows-1252 bytes
    bool hasFont = false;
    uint16_t pointSize = 0;
    std::string face;
    std::vector<Control> controls;
};

enum class StatementKind { Dialog, Icon, File };

struct Statement {
    StatementKind kind = StatementKind::File;
    w32::res::ResKey name;
    w32::res::ResKey type;  // for File: the resource type (RCDATA or any other)
    std::string file;       // for Icon and File: the file as written in the script
    Dialog dialog;
    std::string scriptFile; // the script or included file that holds the statement
    int line = 0;
};

// Parses the preprocessed tokens of a script; throws ScriptError.
std::vector<Statement> ParseScript(std::vector<Token> tokens);

}  // namespace rc
