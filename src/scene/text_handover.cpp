/*
 * Storage for the hand-over values the keyboard host sets and Text nodes read.
 */
#include "scene/text_handover.h"

const char* g_szText = nullptr;
int g_nTextChar = -1;
int g_nTextCharLast = -1;
bool g_bActiveKey = false;

uint32_t g_nLanguageSerial = 0;
