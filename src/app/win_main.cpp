// The program's entry on Windows: joins the starter's console and runs the
// program. The parameters are spelled without the Win32 types, which match
// them on every Windows ABI, so no Win32 header is needed here.
#include "app/main_loop.h"
#include "platform/platform.h"

extern "C" int WinMain(void* hInstance, void* /*hPrevInstance*/, char* /*pCmdLine*/, int /*iShowCmd*/) {
    PlatAttachStdout();
    return QuillonMain(hInstance);
}
