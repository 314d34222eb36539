// Rebuilding the running scene from edited text (the XAP editor's live reload): either the
// whole start-up class with its root instance, or the sub-scene of one inline node. The text is
// compiled before anything of the running scene is touched, so a text that does not compile
// leaves the scene as it was and says where it went wrong.
//
// A root rebuild takes down everything the old scene published outside the reference counts
// before the new scene is made: the inspector's selection, the bound viewpoint, navigation
// info, background and navigator, the Joystick node that had input, the level state and the
// node the global camera watches. The
// new scene then binds its own, as a scene does at start-up.
#pragma once

#include <functional>
#include <string>

class CCorvaneNode;

struct SceneRebuildResult {
  bool ok = false;
  // Why it failed: the first syntax error (the file the compiler was in, which may be an
  // imported one, its line counted from 1, and the compiler's message), or a line 0 with a
  // message for a failure that is not a syntax error.
  std::string errorFile;
  int errorLine = 0;
  std::string errorMessage;
  // The absolute console URL of the file the error is in (for an error in an imported file the
  // import's own URL), empty when unknown.
  std::string errorUrl;
};

// Compiles `text` as the start-up class; when it compiles, replaces g_pClass and g_pObject by
// the new class and a new root instance and sends it "initialize". `beforeRelease` runs once the
// text has compiled, before the old scene is released (a caller lets go of its references into
// the old scene there). The compiler's messages (and errorFile) call the text `name` (the console
// path of the file it comes from; null: the start-up class's own, "Q:\Xips\default.xap"); the
// class is the start-up class whatever the name. Main thread, between frames.
SceneRebuildResult RebuildStartupScene(const char* text, const std::function<void()>& beforeRelease = nullptr,
                                       const char* name = nullptr);

// Replaces the sub-scene of an inline node by the class compiled from `text`; a node that is
// not an inline node, or a text that does not compile, changes nothing.
SceneRebuildResult RebuildInlineScene(CCorvaneNode* inlineNode, const char* text);

// The host file the root scene is edited in: the start-up class file of the extracted archive
// folder ("xboxfs/Q/Xips/default/default.xap") when it exists; otherwise the start-up class
// file itself when the virtual drive finds it as a plain file; otherwise the extracted path
// (which then does not open).
std::string RootSceneFile();

// The text of the start-up class "Q:\Xips\default.xap" as InitApp reads it (an open archive,
// else the file on the virtual drive); false when it cannot be fetched.
bool FetchStartupClassText(std::string* text);

// Forgets what a scene published outside the reference counts (bound viewpoint, navigation
// info, background and navigator, controller input, level transition state), puts the global
// camera back as it starts (no watched node, no mode, its first place) and marks the
// projection for rebuilding.
void ForgetSceneBindings();
