// The GIO desktops' module.
#include "platform/desktop/GioBackends.h"
#include "platform/module/Modules.h"

SCENARA_MODULE_ENTRY(DesktopModule, scenara_desktop_module, scenara::desktop::MakeLinkedGioBackend)
