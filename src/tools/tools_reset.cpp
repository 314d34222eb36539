/*
 * Resets each tool's state in turn, then makes the file picker forget its last folder.
 */
#include "tools/tools_reset.h"

#include "tools/file_picker.h"
#include "tools/hdd_browser.h"
#include "tools/menu_bar.h"
#include "tools/title_maker.h"
#include "tools/xap_editor.h"

void Tools_Reset() {
  ResetXapEditor();
  ResetTitleMaker();
  ResetHddBrowser();
  ResetMenuBar();
  FilePicker::ForgetLastFolder();
}
