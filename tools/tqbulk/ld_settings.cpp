// Storage of the loader's process-wide settings.
#include "tools/tqbulk/ld_settings.h"

extern "C" {
ld_settings ld_config;
}
