// iconv for the Windows build, over the system's own code pages (MultiByteToWideChar and
// WideCharToMultiByte), so the charset code is the same on both systems. It converts between
// UTF-8 and the Windows code pages (named "CP936", "GBK", "windows-1252", "ISO-8859-1" ...), one
// character at a time, with iconv's results: EILSEQ at a sequence that is not a character of the
// source or that the target lacks (never a best-fit stand-in), EINVAL at a character cut short
// by the end of the input, E2BIG when the output is full, each leaving the pointers before it.
#pragma once

#include <cstddef>

using iconv_t = void*;

iconv_t iconv_open(const char* tocode, const char* fromcode);
std::size_t iconv(iconv_t cd, char** inbuf, std::size_t* inbytesleft, char** outbuf,
                  std::size_t* outbytesleft);
int iconv_close(iconv_t cd);
