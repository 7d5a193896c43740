// WebView2.h includes "EventToken.h", as the Windows SDK spells it; mingw-w64 ships the same
// header as "eventtoken.h", and a case-sensitive file system tells the two apart.
#pragma once
#include <eventtoken.h>
