// Text in the ANSI code page (Windows-1252), for the files the program writes
// byte by byte. A table's text reaches the program in Unicode, converted with
// the code page its header names; this turns it back into ANSI bytes.
#pragma once

#include <cstdint>

namespace plotkit {

// The Windows-1252 byte of a UTF-16 code unit; -1 when the code page has no
// byte for it (a surrogate half always gives -1). The five bytes the code page
// leaves undefined stand for the control characters of the same value, as
// the tables read them.
int AnsiByte(char16_t unit);

}  // namespace plotkit
