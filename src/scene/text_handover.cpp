#include "scene/text_handover.h"

const char* g_szText = nullptr;
int g_nTextChar = -1;
int g_nTextCharLast = -1;
bool g_bActiveKey = false;

const char* (*g_pfnTranslate)(const char* szText, char* szOut, int cchOut, int nLanguage) = nullptr;
uint32_t g_nLanguageSerial = 0;
