// The runtime loader, ours rather than Microsoft's: finds the installed
// Evergreen runtime, loads its DLL and starts an environment through the
// DLL's exported entry point with our own options object.
#pragma once

#include <string>
#include <string_view>

#include "internal/browser/com_webview2.h"

namespace browser {

// Keeps the user's WEBVIEW2_* variables from choosing another runtime,
// profile, browser arguments or a script-debugger pipe: the four that name
// them are removed from this process's environment (the runtime tests some
// of them for presence, so an empty value would not do) and the channel
// preference is pinned to "0". Called at process start and again right
// before the environment is created.
void SetOverrides();

// One object answering ICoreWebView2EnvironmentOptions, ...Options2 and
// IUnknown: AdditionalBrowserArguments and Language empty,
// TargetCompatibleBrowserVersion kMinRuntimeVersion (host.h), both
// booleans false. Null only when memory runs out.
ComPtr<ICoreWebView2EnvironmentOptions> MakeEnvironmentOptions();

// Starts making the environment; it arrives through `handler`. The error
// text when the call fails at once: "no webview2 found" when no runtime is
// installed, else the system's message.
std::string CreateEnvironment(std::string_view userDataFolder,
                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace browser
