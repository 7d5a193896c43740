# The WebView2 SDK (NuGet package Microsoft.Web.WebView2), restored by scripts/install-deps.sh
# into the NuGet package cache at the version its project pins. It is found here, never copied:
#   ambrel::webview2_sdk        the SDK's header folder (and the shims below), as an INTERFACE
#                               target for the window backend and the loader test double
#   AMBREL_WEBVIEW2_LOADER_DLL  the package's x64 WebView2Loader.dll, shipped beside ambrel.exe
#   AMBREL_WEBVIEW2_SDK_FOUND   whether both were found
include_guard(GLOBAL)

set(_pin_project "${CMAKE_SOURCE_DIR}/../scripts/webview2-sdk/webview2-sdk.csproj")
file(STRINGS "${_pin_project}" _pin REGEX "<WebView2SdkVersion>")
string(REGEX REPLACE ".*<WebView2SdkVersion>([^<]+)</WebView2SdkVersion>.*" "\\1"
       AMBREL_WEBVIEW2_VERSION "${_pin}")

if(DEFINED ENV{NUGET_PACKAGES})
  set(_nuget_cache "$ENV{NUGET_PACKAGES}")
else()
  set(_nuget_cache "$ENV{HOME}/.nuget/packages")
endif()
set(AMBREL_WEBVIEW2_SDK "${_nuget_cache}/microsoft.web.webview2/${AMBREL_WEBVIEW2_VERSION}"
    CACHE PATH "The restored Microsoft.Web.WebView2 package")

set(_native "${AMBREL_WEBVIEW2_SDK}/build/native")
set(AMBREL_WEBVIEW2_LOADER_DLL "${_native}/x64/WebView2Loader.dll")
if(EXISTS "${_native}/include/WebView2.h" AND EXISTS "${AMBREL_WEBVIEW2_LOADER_DLL}")
  set(AMBREL_WEBVIEW2_SDK_FOUND TRUE)
else()
  set(AMBREL_WEBVIEW2_SDK_FOUND FALSE)
endif()

if(AMBREL_WEBVIEW2_SDK_FOUND AND NOT TARGET ambrel::webview2_sdk)
  add_library(ambrel_webview2_sdk INTERFACE)
  add_library(ambrel::webview2_sdk ALIAS ambrel_webview2_sdk)
  # SYSTEM: the SDK's generated header is not held to our warnings. The shims come first.
  target_include_directories(ambrel_webview2_sdk SYSTEM INTERFACE
                             "${CMAKE_CURRENT_LIST_DIR}/webview2-shims" "${_native}/include")
endif()
