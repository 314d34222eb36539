// The XAP class compiler: one pass over a class body (nodes with their properties and children,
// DEF and USE names, member variables, functions, the behaviour, nested classes and imports)
// into construction bytecode (script/bytecode.h). Function bodies go to the script compiler.
#pragma once

#include "script/compiler.h"

#include <cstdint>
#include <vector>

class CClass;
class CNodeClass;

// Imports may nest this deep (a file importing itself would recurse for ever), classes defined
// inside classes this deep.
constexpr int kMaxImportNesting = 16;
constexpr int kMaxClassNesting = 100;
// Nodes nested inside nodes, counted across the nested classes and imports of one parse as
// well (each class's own replay allows kMaxNodeNesting): the compilers recurse for each level,
// so this bounds the native stack a hostile file can take.
constexpr int kMaxTotalNodeNesting = 1000;
// Import URLs longer than this are refused.
constexpr int kMaxImportUrl = 255;

class CClassCompiler : public CCompiler {
 public:
  explicit CClassCompiler(CClass* pClass);

  // Compiles items until the end of the text or a "}" (not read), then writes opEnd. Returns
  // where it stopped (g_szEmptyText after an error that stopped the parse).
  const char* Compile(const char* pch);

  // How an item is used: a member of a body or a node list, the value of a node-valued
  // property, or the node a DEF inside such a value names.
  enum class ItemUse { Item, PropertyValue, DefinedPropertyValue };

  const char* ParseNode(const char* pch, ItemUse use = ItemUse::Item);
  const char* ParseChildren(const char* pch);
  const char* ParseProps(const char* pch, CNodeClass* pNodeClass);
  const char* ParseMemberVar(const char* pch);
  // Compiles one function (parameters unless it is the behaviour, then the body); *ppFunction is
  // null when no body was found.
  const char* ParseFunction(const char* pch, CFunction** ppFunction, bool bBehavior);
  const char* ParseClass(const char* pch);
  const char* ParseImport(const char* pch);

  CClass* m_pClass;

 private:
  const char* ParseNodeOfClass(const char* pch, const char* pchClass, int cchClass);
  const char* ParseFunctionItem(const char* pch, bool bAttach);
  const char* ParsePropertyValue(const char* pch, const PRD* pprd);
  // The files a nested or imported class read are files this class read.
  void AddImportedURLs(const CClass* pFrom);
  const char* Stop();

  int m_nNodeDepth = 0;
  int m_nArrayDepth = 0;
  // The variable slots of the DEFs whose nodes are being compiled (their braces are open): a USE
  // of one of them would make that node its own descendant.
  std::vector<int32_t> m_openDefines;
};
