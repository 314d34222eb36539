// The "XAP Editor" tool window: one scene file (XAP) in a code view with XAP colouring; it
// loads and saves plain files of the extracted archive folders under "xboxfs/Q/Xips", lists the
// ".xap" files there, lets the developer pick the root scene or one of the running scene's
// inline sub-scenes, and rebuilds the running scene from the edited text (Ctrl+R or "Reload
// Scene"): the whole start-up class and its root instance, or the one inline node. A text that
// does not compile leaves the running scene as it was; the status line and a marker in the
// code view show the line of the first syntax error.
//
// Files are opened and saved only inside "xboxfs/Q/Xips" (links resolved); a save writes the
// whole text to a temporary file beside the file and renames it over the file, so the file is
// never left half-written. Text that is not saved is never dropped silently: opening another
// file, restarting or quitting the program asks first, and where nobody can be asked (a quit
// signal, the quit watchdog) the text is written to the file's recovery file beside it
// ("<name>.unsaved"), which the editor offers back the next time it opens that file; when the
// folder cannot take it, to the user's own folders (platform::UserKeepingFolders). Each frame
// the text changed makes the write ready beforehand (platform/emergency_save.h), so a third quit
// signal's handler can write it too. The file name shows a mark while the text differs from the
// file.
//
// `XapEditor` holds the state and does every operation as a plain member function, so all of
// it runs without a window; RenderXAPEditor only draws it and forwards the user's actions. The
// program's frame (app/main_loop.cpp) calls the functions below directly.
#pragma once

#include "host/scene_rebuild.h"
#include "tools/text_editor.h"

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

class CCorvaneNode;
struct InlineInfo;

// The window is open while set (F2 and the Tools menu flip it, its close box clears it).
extern bool g_xapEditorOpen;
// The window; drawn while g_xapEditorOpen is set. After the window, while it is open with a file
// loaded, Ctrl+S saves and Ctrl+R asks for a scene reload.
void RenderXAPEditor();
// The program's interface.
void XapEditor_LoadFile(const char* path);
bool XapEditor_SaveFile();
bool XapEditor_HasBuffer();
bool XapEditor_ConsumeReloadRequest();
void ReloadSceneFromEditor();
// The window shown or hidden (F2, the Tools menu's "XAP Editor"); shown without a file, it loads
// the root scene's file.
void ToggleXapEditor();
void XapEditor_Cleanup();
// False while the editor holds text that is not saved and the user has not yet answered what
// to do with it (the question opens in the editor window).
bool XapEditor_MayRestart();
// The same before the program quits; once answered the editor asks for the quit again itself.
bool XapEditor_MayQuit();
// Where nobody can be asked: the text that is not saved goes to its recovery file, with a line
// on standard error saying where; false when it could be kept nowhere (the line says why and how
// many bytes are lost): the program then never ends with status 0.
bool XapEditor_SaveForRecovery();
// The same from the quit watchdog's thread while the main thread is stuck: the text as the last
// frame made it ready. `line` gets the line to say (empty when nothing was kept now).
bool XapEditor_SaveForRecoveryFromWatchdog(std::string* line);
// After a start-up whose scene did not build: the editor shows the first error of the failed
// build, its file opened at the error's line. `fallback`, when the editor built nothing itself,
// is the error of the start-up class as the program loaded it. False when there is no error to
// show.
bool XapEditor_ShowStartupError(const SceneRebuildResult* fallback);
// Development mode chosen where dashboard mode could not start: the editor shows why, the file
// the error names opened at its line, and that file, mended, builds the root scene on a reload
// (whichever file the scene running was built from). False when there is no error to show.
bool XapEditor_ShowDashboardFailure(const SceneRebuildResult& failure);
// Whether a start-up error was shown (the editor then keeps the keyboard from the first frame),
// and, once, whether the editor window should take the keyboard focus now.
bool XapEditor_ShowedStartupError();
bool XapEditor_TakeFocusRequest();

// ---- Pieces kept apart from the window ----

constexpr int kMaxXapFiles = 256;
constexpr int kMaxInlineNodes = 32;
// How deep the scan descends below "xboxfs/Q/Xips".
constexpr int kMaxScanDepth = 16;
// The status message shows fully for 2 seconds and fades out over the third.
constexpr float kXapStatusFullSeconds = 2.0f;
constexpr float kXapStatusSeconds = 3.0f;
// The largest file the editor opens: the code view holds several times a file's size, and its
// positions count bytes in an int.
constexpr int64_t kMaxXapFileBytes = int64_t{64} << 20;

// "xboxfs/Q/Xips" below the virtual drive's root.
std::string XipsFolder();
// A name of at least 5 characters ending in ".xap" in any letter case.
bool IsXapFileName(const std::string& name);
// The ".xap" files below `folder`, depth first in listing order, a folder's own files before
// its sub-folders', at most kMaxXapFiles: names beginning with "." are skipped and links are
// not followed. `folder` itself is found below the drive's root on held folders (a link on the
// way counts only where it leads inside the root). Paths are `folder` + "/" + ....
std::vector<std::string> ScanXapFiles(const std::string& folder);
// The Browse menu's entry for files directly in "xboxfs/Q/Xips".
constexpr const char kXipsTopMenu[] = "Xips";
// The Browse menu's folder of a scanned path: the part after `prefix` up to its last "/", or
// kXipsTopMenu for a file directly in the folder.
std::string BrowseFolderOf(const std::string& path, const std::string& prefix);
// Whether `path` (or, when it does not exist, its folder) lies inside `folder` once every link,
// "." and ".." is resolved.
bool IsInsideFolder(const std::string& path, const std::string& folder);
// The host file an inline node's class comes from: for a url that is a plain file name, the
// file of that name in the start-up archive's extracted folder ("xboxfs/Q/Xips/default/") when
// it exists; otherwise the file the inline's absolute URL names on the virtual drive when it is
// a plain file inside "xboxfs/Q/Xips". Empty when neither applies (a name with ".." or a
// separator is never joined to a folder).
std::string InlineSourceFile(CCorvaneNode* inlineNode, const char* url);
// A path as the window shows it: without the prefix "xboxfs/Q/Xips/".
std::string ShownPath(const std::string& path);
// Where the text of `file` goes when it cannot be saved and nobody can be asked: beside it, its
// name followed by ".unsaved". When that name is taken (a recovery not answered yet, or anything
// else standing there), the next free one of "<name>.unsaved.2" to "<name>.unsaved.99"; when
// every one is taken, or the folder cannot take the text (a full disk), the same names in the
// first of the user's own folders that can: "qor-desktop" in the XDG state folder, in the cache
// folder, or the home folder.
std::string RecoveryPathFor(const std::string& file);
// The status message's opacity `elapsed` seconds after it was set.
float StatusAlpha(float elapsed);

// What a host file is to the running scene.
enum class XapFileRole {
  Root,      // the file the root scene is built from
  Inline,    // the class file of inline nodes of the scene
  Imported,  // a file the scene's classes imported (the root's or an inline sub-scene's)
  Unused,    // none of these
};
struct XapFileUse {
  XapFileRole role = XapFileRole::Unused;
  std::vector<CCorvaneNode*> inlines;  // for Inline: the nodes showing the file (not held)
  std::string inlineUrl;               // the first one's url
};
// Finds what `file` is to the running scene (g_pObject, g_pClass and the classes of its inline
// nodes): the root when it is `rootFile` or RootSceneFile(), an inline's file when it is the
// file InlineSourceFile names for an inline node, imported when a class of the scene imported
// it. Paths are compared once links, "." and ".." are resolved.
XapFileUse FindFileUse(const std::string& file, const std::string& rootFile);

class XapEditor {
 public:
  XapEditor();
  ~XapEditor();
  XapEditor(const XapEditor&) = delete;
  XapEditor& operator=(const XapEditor&) = delete;

  // ---- State the window shows ----
  TextEditor editor;
  bool editorInit = false;
  std::string path;  // host path of the loaded file; empty when none
  char status[1024] = {};  // the whole message (the message line wraps)
  float statusTime = -100.0f;
  std::string editingInlineUrl;  // the inline node's url while one is being edited
  bool reloadRequested = false;
  std::vector<std::string> files;  // the scanned ".xap" files
  bool scanned = false;
  // Seconds since an epoch; SDL's tick count unless a test sets its own clock.
  float (*clock)() = nullptr;

  // A question waiting for the user: what to do with text that is not saved (Open, Restart,
  // Quit), or whether to take back the text a recovery file kept (Recover).
  enum class Ask { None, Open, Restart, Quit, Recover };
  Ask ask = Ask::None;
  bool askOpened = false;  // the popup has been opened
  std::string askPath;     // Open: the file to open
  std::string askInlineUrl;
  bool restartApproved = false;
  bool quitApproved = false;
  std::string recoveredText;  // Recover: the recovery file's text
  std::string recoveryFile;   // Recover: the recovery file (host path)

  void SetStatus(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A failure: it stays fully shown, in the error colour, until the text is edited, another
  // status replaces it or the user clicks in the window outside the text (an error the
  // developer has to read).
  void SetError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A notice that stays in the same way, in the status colour.
  void SetLastingStatus(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Say(bool error, const char* format, ...) __attribute__((format(printf, 3, 4)));
  bool statusError = false;
  // The status repeats a syntax error the compiler has printed on standard error already.
  bool statusFromCompiler = false;
  // A click in the window: the error (or notice) shown has been read.
  void DismissError();
  // Once the text has changed since an error was reported, its message and its line's mark go
  // (called every frame).
  void ForgetStaleError();
  // The status message's opacity now.
  float StatusAlphaNow() const;
  float Now() const;
  // Applies the language definition and view settings (once).
  void InitView();

  // Reads the host file whole into the view ("Loaded %ld bytes"); a file outside
  // "xboxfs/Q/Xips", one larger than kMaxXapFileBytes or one that cannot be read changes nothing
  // but the status. Loading stops
  // editing an inline node.
  bool LoadFile(const std::string& filePath);
  // Writes the view's text whole to the loaded path through a temporary file; a path that is a
  // link inside the folder writes the file the link names and the link stays.
  bool SaveFile();
  bool HasBuffer() const { return !path.empty(); }
  // "Reload from Disk": the loaded file again, edits dropped; the inline node stays.
  void ReloadFromDisk();
  // Whether the view's text differs from the file as last loaded or saved.
  bool HasUnsavedChanges() const;
  // Writes the text that is not saved to the loaded file's recovery file, with a line on
  // standard error saying where; false only when it could be kept nowhere.
  bool SaveForRecovery();
  // Makes the keeping of the text that is not saved ready for the quit watchdog and a quit
  // signal's handler (once a frame; done again only when the text, its file or its saving
  // changed), or withdraws it once nothing is unsaved.
  void UpdateRecoverySnapshot();
  // Opens a file for the root scene (inlineNode null) or for an inline node; with text that is
  // not saved, asks first.
  void RequestOpen(const std::string& filePath, CCorvaneNode* inlineNode, const std::string& inlineUrl);
  // The answers to the question. For Recover: AnswerRestore puts the recovered text into the
  // view (as changes not saved; the recovery file stays until they are saved or dropped),
  // AnswerDiscard deletes the recovery file and AnswerCancel keeps it for the next time.
  void AnswerSave();
  void AnswerDiscard();
  void AnswerCancel();
  void AnswerRestore();

  CCorvaneNode* EditingInline() const { return m_editingInline; }
  // Holds a counted reference to the node, so it never dangles.
  void SetEditingInline(CCorvaneNode* node, const std::string& url);
  void ClearEditingInline() { SetEditingInline(nullptr, std::string()); }

  void RequestReload() { reloadRequested = true; }
  bool ConsumeReloadRequest();
  // Saves, then rebuilds what the file is part of: the inline node being edited (or the inline
  // nodes whose file it is) or the root scene from the view's text; for a file the scene
  // imports, the root scene from its own file (which reads the saved file afresh); for a file
  // the running scene does not use, nothing, and the status says so.
  void ReloadScene();
  // What the loaded file is to the running scene, as shown beside its name: found again after
  // a load and a reload, and by the window once a second (the scene changes as it runs).
  XapFileRole role = XapFileRole::Unused;
  std::string roleInlineUrl;
  float roleTime = -100.0f;
  void FindRole();
  // The host file the root scene was last built from by the editor (or last tried, when that
  // failed); empty while it is the start-up class as the program loaded it.
  std::string rootFile;
  void Rescan();

  // Shows a failed build's first error: its file opened at the error's line (when it is a file
  // inside xboxfs/Q/Xips and opening it loses no text), the line marked, the message on the
  // status line. `builtFile` is the host file compiled as the start-up class, empty when the
  // program loaded it itself.
  void ShowBuildError(const SceneRebuildResult& r, const std::string& builtFile);
  // The last rebuild of the root scene failed (the running scene is an older one, or none):
  // its result and the file it built, for ShowBuildError. Until a rebuild succeeds, a reload of
  // the file the error is in builds the root scene again, whether or not the running scene
  // uses that file.
  bool HasRootFailure() const { return m_hasRootFailure; }
  // Dashboard mode's start-up class, loaded by the program, did not compile: shown as above, as
  // the root scene's failure, so a reload of the file it names builds the root scene from it.
  void ShowDashboardFailure(const SceneRebuildResult& r);
  const SceneRebuildResult& RootFailure() const { return m_rootFailure; }
  const std::string& RootFailureFile() const { return m_rootFailureFile; }

 private:
  void Open(const std::string& filePath, CCorvaneNode* inlineNode, std::string inlineUrl);

  void ReloadInlines(const std::vector<CCorvaneNode*>& nodes, const std::string& url, const std::string& text,
                     bool saved);
  // importedBy: the root scene's file named in the status when the loaded file is one it
  // imports; null when the text is the root scene's own.
  void ReloadRoot(const std::string& text, bool saved, const char* importedBy);
  void SetStatusV(bool lasts, bool error, const char* format, va_list args);
  bool m_statusLasts = false;

  uint64_t m_statusChangeCount = 0;
  bool m_hasRootFailure = false;
  std::string m_rootFailureFile;
  SceneRebuildResult m_rootFailure;
  // HasUnsavedChanges of the text at a change count, so a frame compares the texts only after
  // a change.
  mutable uint64_t m_unsavedCheckedCount = ~uint64_t{0};
  mutable bool m_unsavedResult = false;
  uint64_t m_snapshotCount = ~uint64_t{0};
  uint64_t m_snapshotSavedCount = ~uint64_t{0};
  std::string m_snapshotPath;
  // Looks for the recovery files of the file just loaded and asks about the first one (by its
  // number) whose text differs from the file.
  void OfferRecovery();
  // Removes the recovery file whose text the view holds (restored from it, or kept in it by
  // this run): its text is saved or dropped.
  void RemoveRecoveryFile();
  CCorvaneNode* m_editingInline = nullptr;  // counted
  CCorvaneNode* m_askInline = nullptr;      // counted
  std::string m_savedText;
  uint64_t m_savedChangeCount = 0;
};

XapEditor& TheXapEditor();
// A fresh editor (part of Tools_Reset).
void ResetXapEditor();
