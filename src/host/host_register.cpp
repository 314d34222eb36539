/*
 * Registers the host layer's node classes and installs the hooks its services need; Host_Reset
 * puts the host's state and the hooks tests replace back to their start between runs. Registration
 * is done by Host_Register alone, and Host_Reset registers nothing again.
 */
#include "host/host_register.h"

#include "content/xboxfs.h"
#include "host/audio_clip.h"
#include "host/audio_visualizer.h"
#include "host/config.h"
#include "host/console_services.h"
#include "host/dashapp.h"
#include "host/desktop_nodes.h"
#include "host/disc_drive.h"
#include "host/host_frame.h"
#include "host/joystick.h"
#include "host/keyboard.h"
#include "host/locale.h"
#include "host/music_collection.h"
#include "host/saved_game_grid.h"
#include "host/saved_games.h"
#include "host/settings_nodes.h"
#include "host/translator.h"
#include "render/screen.h"

void Host_Register() {
  // Each class in the list registers itself once, in list order: the config class first, then the
  // desktop services, then input, settings, screen saver and translator.
  for (CNodeClass* pClass : {&CConfig::classCConfig,
                             // The fourteen desktop service classes, in their order.
                             &CAudioClip::classCAudioClip, &CPeriodicAudioGroup::classCPeriodicAudioGroup,
                             &CAudioVisualizer::classCAudioVisualizer, &CMusicCollection::classCMusicCollection,
                             &CMemoryMonitor::classCMemoryMonitor, &CCorvaneLauncher::classCCorvaneLauncher,
                             &CDiscDrive::classCDiscDrive, &CSavedGameGrid::classCSavedGameGrid,
                             &CHardDrive::classCHardDrive, &CCopyDestination::classCCopyDestination,
                             &CRecovery::classCRecovery, &CXboxLive::classCXboxLive,
                             &CLiveAccounts::classCLiveAccounts, &CDVDPlayer::classCDVDPlayer,
                             &CJoystick::classCJoystick, &CKeyboard::classCKeyboard, &CSettings::classCSettings,
                             &CScreenSaver::classCScreenSaver, &CTranslator::classCTranslator})
    pClass->Register();
  // The saved-game catalogue serves the icons inside a hard-disk image as files of the drive.
  SavedGames_InstallIconServer();
  // The Screen node's screenshot reaches the console services' surface writer.
  g_pfnWriteSurfaceToFile = &XGWriteSurfaceToFile;
  Locale_InstallHooks();
}

// Only state is reset here; the registered classes and the hooks Host_Register installed stay as
// they are.
void Host_Reset() {
  ResetSavedGames();
  ResetDrawState();
  // A null hook hands the address lookup and the new-run spawn back to their defaults, so a test's
  // replacement never reaches the next run.
  SetHostAddressLookupForTest(nullptr);
  host::SetSpawnForTest(nullptr);
}
