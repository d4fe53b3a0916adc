// The texts live in texts/texts.h (library lz_texts); this name stays for the
// files that still include it.
#pragma once

#include "texts/texts.h"
