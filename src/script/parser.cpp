/*
 * Compiles class text into construction bytecode written by CClassCompiler. Compile reads items
 * until '}' or the end of the text; each item goes through ParseNode. ParseNode reads a run of
 * DEFs and then a USE, a keyword item (behavior, function, var, class, import) or a class-name
 * node. A node item emits opNewNode, its properties through ParseProps, and opEndNode; ParseProps
 * resolves each name against the node class's property table and emits node-list, node-property or
 * value records. Errors are reported with SyntaxError, and the parse ends by returning Stop()'s
 * position, which callers test with IsParseStopped. Nesting limits are kept by per-compiler depths
 * and by file-wide counters that span the compilers of nested classes and imports.
 */
#include "script/parser.h"

#include "base/debug.h"
#include "content/file_util.h"
#include "script/class.h"
#include "script/lexer.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Nesting across compilers: each nested class and each import runs its own compiler.
int s_nClassNesting = 0;
// Counts the node depth summed over every compiler running at once, while m_nNodeDepth counts one
// compiler's own depth.
int s_nTotalNodeNesting = 0;
// Depth of imports inside imports; each import parses its file with its own compiler.
int s_nImportNesting = 0;

// The whole token must match exactly, case included: "DEFX" and "def" are not DEF.
bool TokenIs(const char* pchToken, int cchToken, const char* szWord) {
  const size_t cch = std::strlen(szWord);
  return static_cast<size_t>(cchToken) == cch && std::memcmp(pchToken, szWord, cch) == 0;
}

// A token that starts with a quote is a string, so it never counts as a keyword.
bool IsQuote(char ch) { return ch == '"' || ch == '\''; }

// A letter or '_' followed by identifier characters; an empty token is never an identifier.
bool IsIdentifier(const char* pch, int cch) {
  if (cch <= 0 || !(IsAlpha(pch[0]) || pch[0] == '_')) return false;
  for (int i = 1; i < cch; ++i)
    if (!IsIdentChar(pch[i])) return false;
  return true;
}

// Names from the text appear in messages cut to this many characters.
constexpr int kMaxNameInMessage = 255;
// Used as the precision of "%.*s", so a long name prints only its first 255 characters.
int MessageLength(int cch) { return cch < kMaxNameInMessage ? cch : kMaxNameInMessage; }

// Writes the float's bit pattern least significant byte first, whatever the host's byte order.
void AppendFloatLE(std::vector<unsigned char>* pBytes, float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof(u));
  for (int i = 0; i < 4; ++i) pBytes->push_back(static_cast<unsigned char>(u >> (8 * i)));
}

// Raises the counter when created and lowers it when destroyed, so every early return restores the
// depth. Depth is read after the increment: with a limit of N, level N + 1 is refused.
class NestingScope {
 public:
  explicit NestingScope(int* pnDepth) : m_pnDepth(pnDepth) { ++*pnDepth; }
  ~NestingScope() { --*m_pnDepth; }
  int Depth() const { return *m_pnDepth; }

 private:
  int* m_pnDepth;
};

}  // namespace

CClassCompiler::CClassCompiler(CClass* pClass) : m_pClass(pClass) {
  CORVANE_ASSERT(pClass != NULL);
}

const char* CClassCompiler::Stop() { return g_szEmptyText; }

// Stops at a '}' without consuming it, so that a class body ends at its closing brace; opEnd is
// written even when the parse stopped.
const char* CClassCompiler::Compile(const char* pch) {
  const char* p = pch;
  for (;;) {
    p = SkipWhite(p, ct_any);
    if (*p == 0 || *p == '}') break;
    p = ParseNode(p);
    if (IsParseStopped(p)) break;
    p = SkipWhite(p, ct_any);
    if (*p == ',') ++p;  // items may be separated by commas
  }
  Write(opEnd);
  return p;
}

const char* CClassCompiler::ParseNode(const char* pch, ItemUse use) {
  if (!m_pClass) return Stop();
  const char* pchStart;
  const char* pchToken;
  int cchToken;
  const char* p;
  bool bKeyword;
  // A DEF names the item that follows it. A run of DEFs is read in this loop, not by
  // recursion, so that a long run cannot exhaust the native stack.
  const size_t nOpenBefore = m_openDefines.size();
  struct OpenDefines {
    std::vector<int32_t>* pOpen;
    size_t nBefore;
    ~OpenDefines() { pOpen->resize(nBefore); }
  } openDefines{&m_openDefines, nOpenBefore};
  for (;;) {
    pchStart = SkipWhite(pch, ct_any);
    p = Token(pchStart, &pchToken, &cchToken, false, ct_any);
    bKeyword = !IsQuote(*pchStart);
    if (!bKeyword || !TokenIs(pchToken, cchToken, "DEF")) break;
    // A node-valued property takes at most one DEF: after the first one, use becomes
    // DefinedPropertyValue, and a second DEF or a USE is refused.
    if (use == ItemUse::DefinedPropertyValue) {
      SyntaxError("Expected a node after DEF");
      return Stop();
    }
    const char* pchName;
    int cchName;
    p = Token(p, &pchName, &cchName, true, ct_any);
    if (cchName == 0) {
      SyntaxError("Expected a name after DEF");
      return Stop();
    }
    CMember* pMember = new CMember;
    // The member's slot is the class's next variable index, and opDefine names that same slot.
    pMember->m_nMember = m_pClass->m_nVarCount++;
    m_pClass->AddMember(pchName, cchName, pMember);
    Write(opDefine);
    WriteInteger(pMember->m_nMember);
    // Open while the node it names is compiled (only a node item reads it).
    m_openDefines.push_back(pMember->m_nMember);
    if (use == ItemUse::PropertyValue) use = ItemUse::DefinedPropertyValue;
    pch = p;
  }

  if (bKeyword && TokenIs(pchToken, cchToken, "USE")) {
    if (use == ItemUse::DefinedPropertyValue) {
      SyntaxError("Expected a node after DEF");
      return Stop();
    }
    const char* pchName;
    int cchName;
    p = Token(p, &pchName, &cchName, true, ct_any);
    CObject* pMember = m_pClass->GetMember(pchName, cchName);
    if (!pMember || pMember->m_obj != objMember) {
      SyntaxError("Undefined USE '%.*s'", MessageLength(cchName), pchName);
      return Stop();
    }
    // Inside the braces of the node it names (a DEF of this item itself does not count).
    const int32_t nSlot = static_cast<CMember*>(pMember)->m_nMember;
    // Only DEFs opened by enclosing items are checked, not this call's own run. In DEF A Group {
    // children [ USE A ] }, A is still open while its children compile, so the USE is refused.
    for (size_t i = 0; i < nOpenBefore; ++i) {
      if (m_openDefines[i] == nSlot) {
        SyntaxError("USE '%.*s' inside the node it names: a node cannot contain itself", MessageLength(cchName),
                    pchName);
        return Stop();
      }
    }
    Write(opUse);
    WriteInteger(static_cast<CMember*>(pMember)->m_nMember);
    return p;
  }

  // Any use other than a plain item (a property value, with or without DEF) must be a node.
  const bool bNodeOnly = use != ItemUse::Item;
  if (bKeyword && (TokenIs(pchToken, cchToken, "behavior") || TokenIs(pchToken, cchToken, "function") ||
                   TokenIs(pchToken, cchToken, "var") || TokenIs(pchToken, cchToken, "class") ||
                   TokenIs(pchToken, cchToken, "import"))) {
    if (bNodeOnly) {
      // A node-valued property holds a node: a DEF, a USE or a class name with its body.
      SyntaxError("Expected a node, DEF or USE instead of '%.*s'", MessageLength(cchToken), pchToken);
      return Stop();
    }
    // The five keywords start with different letters, so the first character is enough to pick
    // one.
    if (pchToken[0] == 'b') {
      CFunction* pFunction = nullptr;
      p = ParseFunction(p, &pFunction, true);
      // A class-level behavior is stored as the member "behavior" and replaces any earlier one.
      if (pFunction) m_pClass->SetMember("behavior", 8, pFunction);
      return p;
    }
    if (pchToken[0] == 'f') return ParseFunctionItem(p, false);
    if (pchToken[0] == 'v') return ParseMemberVar(p);
    if (pchToken[0] == 'c') return ParseClass(p);
    return ParseImport(p);
  }

  return ParseNodeOfClass(p, pchToken, cchToken);
}

// A class name item: script classes first, then the registered native classes.
const char* CClassCompiler::ParseNodeOfClass(const char* pch, const char* pchClass, int cchClass) {
  // A script class shadows a registered native class of the same name.
  CNodeClass* pNodeClass = LookupClass(pchClass, cchClass);
  if (!pNodeClass) pNodeClass = CNodeClass::FindByName(pchClass, cchClass);
  if (!pNodeClass) {
    SyntaxError("Unknown class: %.*s", MessageLength(cchClass), pchClass);
    return Stop();
  }
  // Both limits are checked: this compiler's own nesting and the total across nested classes; the
  // scopes undo both counts on return.
  NestingScope nesting(&m_nNodeDepth);
  if (nesting.Depth() > kMaxNodeNesting) {
    SyntaxError("Nodes nested too deeply (more than %d)", kMaxNodeNesting);
    return Stop();
  }
  NestingScope totalNesting(&s_nTotalNodeNesting);
  if (totalNesting.Depth() > kMaxTotalNodeNesting) {
    SyntaxError("Nodes nested too deeply (more than %d across nested classes)", kMaxTotalNodeNesting);
    return Stop();
  }
  Write(opNewNode);
  WriteString(pchClass, cchClass);
  const char* p = SkipWhite(pch, ct_any);
  // The braces are optional: a bare class name compiles to opNewNode directly followed by
  // opEndNode.
  if (*p == '{') {
    p = ParseProps(p + 1, pNodeClass);
    if (IsParseStopped(p)) return p;
    p = SkipWhite(p, ct_any);
    if (*p != '}') {
      SyntaxError("Exected a '}'");
      return Stop();
    }
    ++p;
  }
  Write(opEndNode);
  return p;
}

const char* CClassCompiler::ParseChildren(const char* pch) {
  const char* p = SkipWhite(pch, ct_any);
  // Without '[' the list holds a single node item.
  if (*p != '[') return ParseNode(p);
  ++p;
  for (;;) {
    p = SkipWhite(p, ct_any);
    if (*p == ']') return p + 1;
    if (*p == '}' || *p == 0) {
      SyntaxError("Exected a ']'");
      return p;
    }
    p = ParseNode(p);
    if (IsParseStopped(p)) return p;
    p = SkipWhite(p, ct_any);
    if (*p == ',') ++p;
  }
}

// Returns at '}' or at the end of the text without consuming it; ParseNodeOfClass then checks for
// the brace.
const char* CClassCompiler::ParseProps(const char* pch, CNodeClass* pNodeClass) {
  const char* p = pch;
  for (;;) {
    const char* pchStart = SkipWhite(p, ct_any);
    if (*pchStart == '}' || *pchStart == 0) return pchStart;
    const char* pchToken;
    int cchToken;
    p = Token(pchStart, &pchToken, &cchToken, false, ct_any);
    const bool bKeyword = !IsQuote(*pchStart);

    if (bKeyword && TokenIs(pchToken, cchToken, "behavior")) {
      CFunction* pFunction = nullptr;
      p = ParseFunction(p, &pFunction, true);
      // A node's behavior goes into the class's instance function list, and the record carries its
      // index there.
      if (pFunction) {
        const int nIndex = m_pClass->m_instanceFunctions.GetLength();
        m_pClass->m_instanceFunctions.AddNode(pFunction);
        Write(opAttachFunction);
        WriteString("behavior", 8);
        WriteInteger(nIndex);
      }
      if (IsParseStopped(p)) return p;
      continue;
    }
    if (bKeyword && TokenIs(pchToken, cchToken, "function")) {
      p = ParseFunctionItem(p, true);
      if (IsParseStopped(p)) return p;
      continue;
    }

    // Names are looked up case-insensitively through the class's property table chain.
    const PRD* pprd = pNodeClass ? pNodeClass->FindProp(pchToken, cchToken) : nullptr;
    if (!pprd) {
      SyntaxError("Unknown property: %.*s", MessageLength(cchToken), pchToken);
      return Stop();
    }
    switch (pprd->nType) {
      case pt_children:
      case pt_nodearray: {
        // Node lists have a depth counter of their own, separate from node nesting.
        NestingScope nesting(&m_nArrayDepth);
        if (nesting.Depth() > kMaxNodeNesting) {
          SyntaxError("Node lists nested too deeply (more than %d)", kMaxNodeNesting);
          return Stop();
        }
        Write(opEnterNodeArray);
        // The field's byte offset within the node is carried in the record.
        WriteInteger(static_cast<int32_t>(pprd->Offset()));
        p = ParseChildren(p);
        if (IsParseStopped(p)) return p;
        Write(opLeaveNodeArray);
        break;
      }
      case pt_node:
        // The descriptor comes first, then the node that becomes the value, compiled as a
        // PropertyValue so that only a node, a DEF or a USE is accepted.
        Write(opNodeProp);
        WritePointer(pprd);
        p = ParseNode(p, ItemUse::PropertyValue);
        if (IsParseStopped(p)) return p;
        break;
      default:
        p = ParsePropertyValue(p, pprd);
        if (IsParseStopped(p)) return p;
        break;
    }
  }
}

// Encodes the value little-endian into bytes and emits opSetProp, the descriptor, the byte count
// and the bytes. A pt_vec3 gives 12 bytes, which equals SizeOfType, so SetProperty's size check
// holds.
const char* CClassCompiler::ParsePropertyValue(const char* pch, const PRD* pprd) {
  std::vector<unsigned char> bytes;
  const char* p = pch;
  switch (pprd->nType) {
    case pt_integer: {
      int32_t n = 0;
      p = ParseInteger(p, &n);
      // Converted to unsigned so the shifts are well defined for negative values.
      const uint32_t u = static_cast<uint32_t>(n);
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(u >> (8 * i)));
      break;
    }
    case pt_boolean: {
      bool b = false;
      p = ParseBoolean(p, &b);
      bytes.push_back(b ? 1 : 0);
      break;
    }
    case pt_number: {
      float f = 0;
      p = ParseNumber(p, &f);
      AppendFloatLE(&bytes, f);
      break;
    }
    case pt_vec3:
    case pt_color: {
      float rg[3] = {0, 0, 0};
      p = ParseVec3(p, rg);
      for (float f : rg) AppendFloatLE(&bytes, f);
      break;
    }
    case pt_vec4:
    case pt_quaternion: {
      float rg[4] = {0, 0, 0, 0};
      p = ParseVec4(p, rg);
      for (float f : rg) AppendFloatLE(&bytes, f);
      break;
    }
    case pt_string: {
      char* sz = nullptr;
      p = ParseString(p, &sz);
      const size_t cch = std::strlen(sz);
      // The text is stored without its terminating zero, so the byte count equals its length, as
      // SetProperty's text check expects.
      if (cch >= static_cast<size_t>(kMaxPropString)) {
        // The replay hands the text over in a buffer of that size with its terminating zero.
        SyntaxError("String value is too long (%zu bytes, at most %d)", cch, kMaxPropString - 1);
        delete[] sz;
        return p;
      }
      bytes.assign(sz, sz + cch);
      delete[] sz;
      break;
    }
    case pt_intarray:
      p = ParseIntArray(p, &bytes);
      break;
    case pt_numarray:
    case pt_vec2array:
    case pt_vec3array:
    case pt_vec4array:
      // Components per element are the element size divided by 4: a pt_vec3array has 12 / 4 = 3
      // floats.
      p = ParseVecArray(p, &bytes, ArrayElementSize(pprd->nType) / 4);
      break;
    default:
      break;
  }
  if (IsParseStopped(p)) return p;
  Write(opSetProp);
  WritePointer(pprd);
  WriteInteger(static_cast<int32_t>(bytes.size()));
  Write(bytes.data(), static_cast<int>(bytes.size()));
  return p;
}

// Reads "var a, b;": each name gets the next variable slot, and an initializer is refused.
const char* CClassCompiler::ParseMemberVar(const char* pch) {
  const char* p = pch;
  for (;;) {
    const char* pchStart = SkipWhite(p, ct_any);
    const char* pchName;
    int cchName;
    p = Token(pchStart, &pchName, &cchName, false, ct_any);
    if (IsQuote(*pchStart) || !IsIdentifier(pchName, cchName)) {
      SyntaxError("Expected a ';'");
      return pchStart;
    }
    CMember* pMember = new CMember;
    pMember->m_nMember = m_pClass->m_nVarCount++;
    m_pClass->AddMember(pchName, cchName, pMember);
    p = SkipWhite(p, ct_any);
    if (*p == '=') {
      SyntaxError("Sorry, class member initializers have not been implemented yet!");
      return Stop();
    }
    if (*p == ',') {
      ++p;
      continue;
    }
    if (*p == ';') return p + 1;
    SyntaxError("Expected a ';'");
    return p;
  }
}

// "function" name parameters body: a class member, or (inside a node's braces) a function
// attached to that node.
const char* CClassCompiler::ParseFunctionItem(const char* pch, bool bAttach) {
  const char* pchStart = SkipWhite(pch, ct_any);
  const char* pchName;
  int cchName;
  const char* p = Token(pchStart, &pchName, &cchName, false, ct_any);
  // "behavior" is refused as a name because it has an item of its own.
  if (IsQuote(*pchStart) || !IsIdentifier(pchName, cchName) || TokenIs(pchName, cchName, "behavior")) {
    SyntaxError("invalid function name");
    return Stop();
  }
  CFunction* pFunction = nullptr;
  p = ParseFunction(p, &pFunction, false);
  if (!pFunction) return p;
  pFunction->m_szName = new char[static_cast<size_t>(cchName) + 1];
  std::memcpy(pFunction->m_szName, pchName, static_cast<size_t>(cchName));
  pFunction->m_szName[cchName] = 0;
  // Inside a node's braces the function is attached to that node through the instance list; at
  // class level it becomes a member that replaces one of the same name.
  if (bAttach) {
    const int nIndex = m_pClass->m_instanceFunctions.GetLength();
    m_pClass->m_instanceFunctions.AddNode(pFunction);
    Write(opAttachFunction);
    WriteString(pchName, cchName);
    WriteInteger(nIndex);
  } else {
    m_pClass->SetMember(pchName, cchName, pFunction);
  }
  return p;
}

// Parameters become the first locals. With no '(' (for a function) or no '{', nothing is compiled,
// *ppFunction stays null, and reading resumes at that point.
const char* CClassCompiler::ParseFunction(const char* pch, CFunction** ppFunction, bool bBehavior) {
  *ppFunction = nullptr;
  CFunctionCompiler compiler(bBehavior);
  const char* p = pch;
  if (!bBehavior) {
    p = SkipWhite(p, ct_any);
    if (*p != '(') return p;  // no function; reading goes on here
    p = SkipWhite(p + 1, ct_any);
    if (*p == ')') {
      ++p;
    } else {
      for (;;) {
        const char* pchName;
        int cchName;
        const char* pchStart = p;
        p = Token(pchStart, &pchName, &cchName, false, ct_any);
        if (IsQuote(*pchStart) || !IsIdentifier(pchName, cchName)) {
          SyntaxError("expected ')'\n");
          return Stop();
        }
        if (!compiler.AddLocal(pchName, cchName)) {
          SyntaxError("too many local variables (more than %d)", kMaxLocals);
          return Stop();
        }
        p = SkipWhite(p, ct_any);
        if (*p == ',') {
          p = SkipWhite(p + 1, ct_any);
          continue;
        }
        if (*p == ')') {
          ++p;
          break;
        }
        SyntaxError("expected ')'\n");
        return Stop();
      }
    }
  }
  p = SkipWhite(p, ct_any);
  if (*p != '{') return p;  // no function; reading goes on here

  // Taken once the parameters are added and before the body is parsed.
  const int nParams = compiler.FrameSize();
  p = compiler.ParseBlock(p);
  // A body that ends without returning gives null.
  compiler.Write(opNull);
  compiler.Write(opReturn);
  // Stored even after an error: the class load fails as a whole.
  CFunction* pFunction = compiler.CreateScriptFunction();
  pFunction->m_nParams = nParams;
  *ppFunction = pFunction;
  return p;
}

const char* CClassCompiler::ParseClass(const char* pch) {
  const char* pchName;
  int cchName;
  const char* p = Token(pch, &pchName, &cchName, false, ct_any);
  DebugTrace("class %.*s\n", cchName, pchName);
  p = SkipWhite(p, ct_any);
  if (*p != '{') {
    SyntaxError("Expected '{'\n");
    return Stop();
  }
  // Checked after the '{' is seen, and the count spans every compiler, since each nested class
  // runs its own.
  NestingScope nesting(&s_nClassNesting);
  if (nesting.Depth() > kMaxClassNesting) {
    SyntaxError("Classes nested too deeply (more than %d)", kMaxClassNesting);
    return Stop();
  }
  CClass* pNewClass = new CClass;
  p = pNewClass->ParseClassBody(p + 1);
  if (IsParseStopped(p)) {
    pNewClass->Release();
    return p;
  }
  p = SkipWhite(p, ct_any);
  if (*p != '}') {
    SyntaxError("Expected '}'");
    pNewClass->Release();
    return Stop();
  }
  // The nested class's imports are added to this class's list as well.
  AddImportedURLs(pNewClass);
  if (!g_classes) Class_Init();
  // A name defined before keeps its first class.
  if (!g_classes->Define(pchName, cchName, pNewClass)) pNewClass->Release();
  return p + 1;
}

// Reads "import Name, url": it loads the file as a class and defines it under Name.
const char* CClassCompiler::ParseImport(const char* pch) {
  const char* pchName;
  int cchName;
  const char* p = Token(pch, &pchName, &cchName, false, ct_any);
  p = SkipWhite(p, ct_any);
  if (*p != ',') {
    SyntaxError("Expected ','");
    return Stop();
  }
  const char* pchUrl;
  int cchUrl;
  p = Token(p + 1, &pchUrl, &cchUrl, false, ct_any);
  if (cchUrl > kMaxImportUrl) {
    SyntaxError("Import URL is too long (%d characters, at most %d)", cchUrl, kMaxImportUrl);
    return Stop();
  }
  const std::string url(pchUrl, static_cast<size_t>(cchUrl));
  DebugTrace("Importing %s\n", url.c_str());

  NestingScope nesting(&s_nImportNesting);
  if (nesting.Depth() > kMaxImportNesting) {
    SyntaxError("Imports nested too deeply (more than %d)", kMaxImportNesting);
    return Stop();
  }
  // Resolved as Load resolves it: against the importing file.
  std::string absolute;
  // A string URL, or one that cannot be made absolute, is recorded as written.
  if (IsStringURL(url.c_str()) || !MakeAbsoluteURL(&absolute, url.c_str())) absolute = url;
  CClass* pNewClass = new CClass;
  bool bLoaded;
  bool bReported;
  {
    // The imported file is a parse of its own; the importing file's position, name and error
    // flag come back afterwards (an error inside the import stays set).
    ParseStateGuard guard;
    g_bParseError = false;
    bLoaded = pNewClass->Load(url.c_str());
    bReported = g_bParseError;
  }
  if (!bLoaded) {
    // Errors inside the imported file have been reported; a file that could not be fetched
    // must not leave the importing class looking complete.
    if (!bReported) SyntaxError("Cannot load import '%s'", url.c_str());
    pNewClass->Release();
    return Stop();
  }
  // The absolute form is recorded, followed by everything the imported class itself imported.
  m_pClass->m_importedURLs.push_back(absolute);
  AddImportedURLs(pNewClass);
  if (!g_classes) Class_Init();
  if (!g_classes->Define(pchName, cchName, pNewClass)) pNewClass->Release();
  return p;
}

// Appends in order and keeps duplicates.
void CClassCompiler::AddImportedURLs(const CClass* pFrom) {
  m_pClass->m_importedURLs.insert(m_pClass->m_importedURLs.end(), pFrom->m_importedURLs.begin(),
                                  pFrom->m_importedURLs.end());
}
