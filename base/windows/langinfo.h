// nl_langinfo for the Windows build: CODESET is the ANSI code page, the charset Windows gives
// byte text ("CP936"), or "UTF-8" where that code page is UTF-8's.
#pragma once

using nl_item = int;
inline constexpr nl_item CODESET = 14;

const char* nl_langinfo(nl_item item);
