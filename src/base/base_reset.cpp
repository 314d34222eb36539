/*
 * Returns the base layer's globals to a fresh run's values, seeding random numbers with 1.
 */
#include "base/base_reset.h"

#include "base/debug.h"
#include "base/engine_globals.h"

void Base_Reset() {
  g_now = 0;
  g_desktopRestartRequested = false;
  CorvaneSeedRand(1);
  ResetMessageBoxCount();
}
