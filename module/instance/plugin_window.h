// The procedure installed on the plug-in window: default processing only.
#pragma once

#include <windows.h>

namespace npz {

LRESULT CALLBACK PluginWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace npz
