// qor-desktop: runs the dashboard content under "xboxfs/" beside the program in a window.
#include "app/main_loop.h"

int main(int argc, char** argv) {
  App_Register();
  return QorDesktopMain(argc, argv);
}
