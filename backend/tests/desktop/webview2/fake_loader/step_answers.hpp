#pragma once
// How the double answers the program's asynchronous steps: at once (through the message loop,
// as always), late, never, or with a documented failure, as the file-less variable
// AMBREL_FAKE_WEBVIEW2_ANSWERS says: words "<step>[#<n>]=<how>" separated by spaces, where
//
//   <step>  environment   CreateCoreWebView2EnvironmentWithOptions
//           controller    CreateCoreWebView2Controller
//           script        AddScriptToExecuteOnDocumentCreated
//           response      CreateWebResourceResponse (answers at once: only a failure applies)
//   #<n>    only the n-th time the step is asked for (from 1); without it, every time
//   <how>   now           the next time the message loop runs (the default)
//           late:<ms>     after <ms> milliseconds
//           never         never: the completion handler is not called (logged "held <step>")
//           0x<hresult>   the completion handler gets this failure and no object
//
// for example "environment=late:4000 controller#2=0x80004004".

#include <windows.h>

#include <functional>

namespace ambrel::fake_webview2 {

// Calls `answer` with S_OK, late, or with a failure, from the message loop, or never, as the
// variable says for this occurrence of `step`. `answer` makes the step's object itself when it
// is given S_OK.
void answer_step(const char* step, std::function<void(HRESULT)> answer);

// The failure the variable gives this occurrence of `step`, a call that answers at once; S_OK
// when it gives none.
[[nodiscard]] HRESULT failure_for(const char* step);

}  // namespace ambrel::fake_webview2
