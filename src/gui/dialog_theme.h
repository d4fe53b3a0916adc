// The dialog look lives in platform/dialog_theme.h (library lz_platform_gui);
// this name stays for the files that still include it.
#pragma once

#include "platform/dialog_theme.h"
