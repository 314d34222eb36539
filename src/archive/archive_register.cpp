/*
 * Forwards the archive layer's registration and reset to the XIP table.
 */
#include "archive/archive_register.h"

#include "archive/xip_table.h"

void Archive_Register() { XIP_InstallHooks(); }

void Archive_Reset() { XIP_Reset(); }
