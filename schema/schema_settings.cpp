// The process-wide settings record of the schema module.
#include "schema/schema_settings.h"

struct schema_settings schema_settings = {0, 0, 1, 0, 0, 0, nullptr, nullptr, 0};
