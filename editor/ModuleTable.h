#pragma once

// The editor's chain buttons and switches read the engine's module table.
#include "engine/ModuleTable.h"
