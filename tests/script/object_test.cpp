/*
 * Checks the object model's runtime behaviour directly: the class registry's name lookup and node
 * creation, case-insensitive property lookup through class tables, how SetProperty stores each
 * kind of value, the node and value arrays, reference-counted lifetime with named members, the
 * dump format and the name space. Most tests build engine objects directly and watch the effects
 * through public fields such as m_nRefCount, m_nSize and m_nAlloc. Tests that look up TestNode or
 * TestBase call testnodes::Require first. Tests that expect a failed assertion capture diagnostic
 * output with diag::Capture and search the error stream for the condition text.
 */
#include "platform/diag_sink.h"
#include "script/class.h"
#include "script/compiler.h"
#include "script/node.h"
#include "script/object.h"
#include "support/test_nodes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Objects whose destruction a test watches.
struct Watched : CObject {
  // Keeps the caller's counter pointer, so the counter must outlive the object because the
  // destructor writes through it.
  explicit Watched(int* pnDeleted) : m_pnDeleted(pnDeleted) {}
  // Each destruction adds one, which lets a test count how many watched objects a Release,
  // RemoveNode or ReleaseAll actually freed.
  ~Watched() override { ++*m_pnDeleted; }
  int* m_pnDeleted;
};

// Lookups take a pointer and a character count rather than a terminated string, so each case
// passes the length of its own literal.
int Len(const char* sz) { return static_cast<int>(std::strlen(sz)); }

// Each case records whether the exact name should resolve and why; a found record must carry
// exactly the searched name, so a prefix or case-folded match would fail the string comparison.
TEST(ClassRegistry, RegisteredClassesAreFoundByExactName) {
  // Called before any lookup of TestNode or TestBase, whose records are registered outside this
  // test.
  testnodes::Require();
  struct Case {
    const char* name;
    bool found;
    const char* why;
  } cases[] = {
      {"Object", true, "the object model's own class"},
      {"Group", true, "an engine node class: its static registration survives linking"},
      {"group", false, "class names are case-sensitive"},
      {"Gro", false, "the length must match"},
      {"TestNode", true, "registered by a static initialiser in another library"},
      {"TestBase", true, "a base class"},
      {"testnode", false, "class names are case-sensitive"},
      {"Test", false, "a prefix is not the name"},
      {"TestNodeX", false, "nor is a longer name"},
      {"", false, "the empty name"},
  };
  for (const auto& c : cases) {
    CNodeClass* pClass = CNodeClass::FindByName(c.name, Len(c.name));
    EXPECT_EQ(pClass != nullptr, c.found) << c.name << ": " << c.why;
    if (pClass) {
      EXPECT_STREQ(pClass->m_szClassName, c.name);
    }
  }
  // Only the given characters count: the first four of "Objects" are not "Object".
  EXPECT_EQ(CNodeClass::FindByName("Objects", 6), &CObject::classCObject);
  // With a count of five the searched name is "Objec", which matches no record because the length
  // must be equal as well.
  EXPECT_EQ(CNodeClass::FindByName("Objects", 5), nullptr);
}

// NewNode creates through the registered class record; the caller receives the only reference and
// releases it with Release.
TEST(ClassRegistry, NewNodeCreatesWithCountOneAndClassRecord) {
  testnodes::Require();
  CObject* pNode = NewNode("TestNode", 8);
  ASSERT_NE(pNode, nullptr);
  EXPECT_EQ(pNode->m_nRefCount, 1);
  EXPECT_EQ(pNode->GetNodeClass(), &CTestNode::classCTestNode);
  EXPECT_TRUE(pNode->IsKindOf(&CTestBase::classCTestBase));
  EXPECT_FALSE(pNode->IsKindOf(&CObject::classCObject));  // no base chain up to Object
  pNode->Release();
  // An unregistered name gives null rather than a node.
  EXPECT_EQ(NewNode("NoSuchClass", 11), nullptr);

  CObject* pPlain = NewNode("Object", 6);
  ASSERT_NE(pPlain, nullptr);
  // A plain Object starts with the objUnknown type and no parent.
  EXPECT_EQ(pPlain->m_obj, objUnknown);
  EXPECT_EQ(pPlain->m_pParent, nullptr);
  pPlain->Release();
}

// Register pushes the record onto the global list whose head is c_pFirstClass, and the record's
// destructor takes it back out, so after the inner scope the head must equal the head saved before
// it.
TEST(ClassRegistry, RecordsLinkNewestFirstWhenRegisteredAndUnlinkOnDestruction) {
  CNodeClass* pBefore = CNodeClass::c_pFirstClass;
  {
    // Constructed but never registered, so the lookup below must not find it: construction alone
    // does not link a record.
    CNodeClass unregistered("UnregisteredClass", 0, nullptr, nullptr, nullptr);
    CNodeClass local("LocalClass", 0, nullptr, nullptr, nullptr);
    // A record is known only once registered; registering twice links it once.
    EXPECT_EQ(CNodeClass::FindByName("LocalClass", 10), nullptr);
    local.Register();
    // The repeated call must leave the list as one registration would: head at local, and local's
    // next pointer at the old head.
    local.Register();
    EXPECT_EQ(CNodeClass::c_pFirstClass, &local);
    EXPECT_EQ(local.m_pNextClass, pBefore);
    EXPECT_EQ(CNodeClass::FindByName("UnregisteredClass", 17), nullptr);
    EXPECT_EQ(CNodeClass::FindByName("LocalClass", 10), &local);
    EXPECT_EQ(local.CreateNode(), nullptr);  // no factory: creates nothing
  }
  // local was destroyed at the closing brace above; the head is back to its earlier value, so
  // destruction unlinked the record.
  EXPECT_EQ(CNodeClass::c_pFirstClass, pBefore);
  EXPECT_EQ(CNodeClass::FindByName("LocalClass", 10), nullptr);
}

// Property lookup searches the class record's table and then its base chain; names match without
// regard to case but must match in full, and a derived entry of the same name is found before the
// base one.
TEST(PropertyLookup, IgnoresCaseButNeedsTheWholeName) {
  testnodes::Require();
  CTestNode node;
  struct Case {
    const char* name;
    const char* found;  // name of the entry found, or null
    PROP_TYPE type;
    const char* why;
  } cases[] = {
      {"VISIBLE", "visible", pt_boolean, "base property through the chain, any letter case"},
      {"vis", nullptr, pt_null, "a prefix finds nothing"},
      {"visibleX", nullptr, pt_null, "a longer name finds nothing"},
      {"TRANSLATION", "translation", pt_vec3, "own property"},
      {"size", "size", pt_integer, "the derived class's property hides the base one"},
      {"nothing", nullptr, pt_null, "unknown name"},
  };
  for (const auto& c : cases) {
    const PRD* pprd = node.FindProp(c.name, Len(c.name));
    if (!c.found) {
      EXPECT_EQ(pprd, nullptr) << c.why;
      continue;
    }
    ASSERT_NE(pprd, nullptr) << c.why;
    EXPECT_STREQ(pprd->szName, c.found) << c.why;
    EXPECT_EQ(pprd->nType, c.type) << c.why;
    // The class record's FindProp returns the same entry pointer as the node's, so the node form
    // goes through its class record.
    EXPECT_EQ(CTestNode::classCTestNode.FindProp(c.name, Len(c.name)), pprd) << c.why;
  }
  // The base class alone still sees its own "size".
  EXPECT_EQ(CTestBase::classCTestBase.FindProp("size", 4)->nType, pt_number);
  // Class records without a table find nothing.
  CObject plain;
  // Object's class record has no property table, so the search ends with null.
  EXPECT_EQ(plain.FindProp("visible", 7), nullptr);
}

// These sizes are the byte counts SetProperty checks its incoming value against.
TEST(PropertyTypes, SizesAndElementSizes) {
  // Value sizes of each type, in type order.
  const int expected[] = {0, 4, 1, 4, 16, 12, 16, 16, 12, 8, 8, 0, 0, 0, 0, 0, 0};
  // expected holds seventeen entries indexed by type value, and a mismatch prints the type's name.
  for (int t = 0; t < kPropTypeCount; ++t)
    EXPECT_EQ(SizeOfType(static_cast<PROP_TYPE>(t)), expected[t]) << PropTypeName(static_cast<PROP_TYPE>(t));
  // A type value of 17, outside the table, reports size zero.
  EXPECT_EQ(SizeOfType(static_cast<PROP_TYPE>(17)), 0);
  // Array types report the size of one element, the unit array values are counted in: a vec3 array
  // element is three floats, 12 bytes.
  EXPECT_EQ(ArrayElementSize(pt_intarray), 4);
  EXPECT_EQ(ArrayElementSize(pt_numarray), 4);
  EXPECT_EQ(ArrayElementSize(pt_vec2array), 8);
  EXPECT_EQ(ArrayElementSize(pt_vec3array), 12);
  EXPECT_EQ(ArrayElementSize(pt_vec4array), 16);
  // The field types really have these sizes.
  EXPECT_EQ(sizeof(CNodeArray), 16u);
  EXPECT_EQ(sizeof(CTestNode::m_translation), 12u);
}

// Each test gets a fresh CTestNode; Prop looks up an entry by its full name, which SetProperty
// then takes together with a pointer to the value and the value's byte count.
class SetPropertyTest : public ::testing::Test {
 protected:
  void SetUp() override { testnodes::Require(); }
  const PRD* Prop(const char* name) { return m_node.FindProp(name, Len(name)); }
  CTestNode m_node;
};

// A string property copies the text; a later call with equal text, compared case-sensitively,
// neither calls OnSetProperty nor replaces the stored buffer.
TEST_F(SetPropertyTest, StringEqualToTheStoredOneChangesNothing) {
  char szA[] = "abc";
  char* psz = szA;
  // For strings SetProperty takes the address of a char pointer, not the characters, and the count
  // is the text length without the terminator.
  m_node.SetProperty(Prop("url"), &psz, 3);
  ASSERT_STREQ(m_node.m_url, "abc");
  const char* pStored = m_node.m_url;
  EXPECT_EQ(m_node.m_nOnSetCalls, 1);

  char szSame[] = "abc";
  psz = szSame;
  m_node.SetProperty(Prop("url"), &psz, 3);
  EXPECT_EQ(m_node.m_nOnSetCalls, 1) << "no OnSetProperty for the same text";
  EXPECT_EQ(m_node.m_url, pStored) << "nothing allocated";

  char szOther[] = "ABC";  // the comparison is case-sensitive
  psz = szOther;
  m_node.SetProperty(Prop("url"), &psz, 3);
  EXPECT_EQ(m_node.m_nOnSetCalls, 2);
  EXPECT_STREQ(m_node.m_url, "ABC");
}

// When count and text length disagree, the stored string ends at whichever comes first: the
// terminator for a count of 40 on "ab", the count for a count of 3 on "abcdef".
TEST_F(SetPropertyTest, StringCountLongerThanTheTextNeverReadsPastIt) {
  diag::Capture capture;
  char szShort[] = "ab";
  char* psz = szShort;
  m_node.SetProperty(Prop("url"), &psz, 40);
  EXPECT_STREQ(m_node.m_url, "ab");
  // The mismatch is reported as a failed assertion, and its condition text is what the capture
  // finds in the error stream.
  EXPECT_NE(capture.error().find("(int)strlen(sz) == cbValueIn"), std::string::npos);
  char szLong[] = "abcdef";
  psz = szLong;
  m_node.SetProperty(Prop("url"), &psz, 3);  // the count cuts the text
  EXPECT_STREQ(m_node.m_url, "abc");
}

// A node property holds one reference; setting the pointer it already holds must leave that count
// alone, since at a count of one a release would delete the node.
TEST_F(SetPropertyTest, NodeSetToItselfKeepsItsCount) {
  int nDeleted = 0;
  Watched* pChild = new Watched(&nDeleted);
  CObject* p = pChild;
  // Node values are passed as the address of a CObject pointer, with a count of 8 bytes.
  m_node.SetProperty(Prop("appearance"), &p, 8);
  pChild->Release();  // the property holds the only reference now
  ASSERT_EQ(pChild->m_nRefCount, 1);
  m_node.SetProperty(Prop("appearance"), &p, 8);
  EXPECT_EQ(nDeleted, 0);
  EXPECT_EQ(pChild->m_nRefCount, 1);

  CObject* pNull = nullptr;
  // Setting null releases the held node, and because its count was one the Watched destructor
  // runs.
  m_node.SetProperty(Prop("appearance"), &pNull, 8);
  EXPECT_EQ(nDeleted, 1) << "clearing the property releases the node";
  EXPECT_EQ(m_node.m_appearance, nullptr);
}

// m_bRefuse makes the node refuse the value: OnSetProperty is still called once, but the float
// field keeps its zero.
TEST_F(SetPropertyTest, RefusedValueIsNotStored) {
  m_node.m_bRefuse = true;
  const float value = 2.5f;
  m_node.SetProperty(Prop("speed"), &value, 4);
  EXPECT_EQ(m_node.m_speed, 0.0f);
  EXPECT_EQ(m_node.m_nOnSetCalls, 1);
}

// Scalars copy their raw bytes into the field; with a wrong count only the type's size is written
// and the mismatch is reported.
TEST_F(SetPropertyTest, ScalarsStoreTheirBytesAndMismatchedCountsNeverOverrun) {
  const int32_t n = -7;
  m_node.SetProperty(Prop("count"), &n, 4);
  EXPECT_EQ(m_node.m_count, -7);
  const unsigned char two = 2;  // any non-zero byte is true
  m_node.SetProperty(Prop("enabled"), &two, 1);
  EXPECT_TRUE(m_node.m_enabled);
  const float v[3] = {1, 2, 3};
  m_node.SetProperty(Prop("translation"), v, 12);
  EXPECT_EQ(m_node.m_translation[2], 3.0f);

  diag::Capture capture;
  const float big[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  m_node.SetProperty(Prop("color"), big, 32);  // too many bytes: only the field's 12 are written
  EXPECT_EQ(m_node.m_color[2], 9.0f);
  EXPECT_EQ(m_node.m_appearance, nullptr) << "the next field is untouched";
  EXPECT_NE(capture.error().find("SizeOfType(pprd->nType) == cbValueIn"), std::string::npos);
}

// Array properties take as many whole elements as the byte count holds and drop the rest: 28 bytes
// at 12 per vec3 element gives 2.
TEST_F(SetPropertyTest, ArraysTakeWholeElements) {
  const float values[7] = {1, 2, 3, 4, 5, 6, 7};
  m_node.SetProperty(Prop("point"), values, 28);  // two whole 3-vectors and a partial one
  EXPECT_EQ(m_node.m_point.m_nSize, 2);
  const int32_t ints[3] = {4, 5, 6};
  m_node.SetProperty(Prop("coordIndex"), ints, 12);
  ASSERT_EQ(m_node.m_coordIndex.m_nSize, 3);
  EXPECT_EQ(m_node.m_coordIndex.m_value[2], 6);
  // A zero count empties the array.
  m_node.SetProperty(Prop("coordIndex"), ints, 0);
  EXPECT_EQ(m_node.m_coordIndex.m_nSize, 0);
}

// CNodeArray grows its storage in steps of sixteen entries, holds one reference per entry and
// gives null for indexes outside its length.
TEST(NodeArray, GrowsBySixteenAndReleasesWhatItHolds) {
  int nDeleted = 0;
  CNodeArray array;
  // Sixteen nodes fill exactly the first allocation; the seventeenth forces the step to 32.
  for (int i = 0; i < 16; ++i) array.AddNode(new Watched(&nDeleted));
  EXPECT_EQ(array.m_nAlloc, 16);
  array.AddNode(new Watched(&nDeleted));
  EXPECT_EQ(array.m_nAlloc, 32);
  EXPECT_EQ(array.GetLength(), 17);
  EXPECT_EQ(array.GetNode(17), nullptr);
  EXPECT_EQ(array.GetNode(-1), nullptr);

  CObject* pFirst = array.GetNode(0);
  // AddNode takes no reference of its own, because each new Watched starts at one and ReleaseAll
  // later frees it, so the AddRef below stands for this second entry.
  array.AddNode(pFirst);
  pFirst->AddRef();
  array.RemoveNode(pFirst);  // removes both entries, releases nothing
  EXPECT_EQ(array.GetLength(), 16);
  // Count two: both entries left the array without a release, so the test drops both references
  // itself.
  EXPECT_EQ(pFirst->m_nRefCount, 2);
  pFirst->Release();
  pFirst->Release();
  EXPECT_EQ(nDeleted, 1);

  array.SetLength(20);  // new entries are null
  EXPECT_EQ(array.GetNode(19), nullptr);
  // ReleaseAll releases the 16 held nodes, passes over the null entries left by SetLength and
  // frees the storage, giving 1 + 16 = 17 deletions in all.
  array.ReleaseAll();
  EXPECT_EQ(nDeleted, 17);
  EXPECT_EQ(array.GetLength(), 0);
  EXPECT_EQ(array.m_nAlloc, 0);
}

// SetNode writes only within the current length; index 2 of a length-2 array fails an assertion,
// which prints its condition as FALSE, and stores nothing.
TEST(NodeArray, SetNodeOutsideTheLengthStoresNothing) {
  CNodeArray array;
  array.SetLength(2);
  CObject object;
  diag::Capture capture;
  array.SetNode(2, &object);
  EXPECT_NE(capture.error().find(": FALSE\n"), std::string::npos);
  array.SetNode(1, &object);
  EXPECT_EQ(array.GetNode(1), &object);
  array.RemoveAll();  // the array does not own &object
}

// SetSize below the allocation only lowers m_nSize, so shrinking and then regrowing within the
// allocation brings back the old values; growing past it reallocates to the exact size, keeping
// old elements and zeroing new ones.
TEST(ValueArray, StorageNeverShrinksAndKeepsOldElements) {
  CNumArray array;
  array.SetSize(5);
  for (int i = 0; i < 5; ++i) array.m_value[i] = static_cast<float>(i + 1);
  array.SetSize(3);
  EXPECT_EQ(array.m_nAlloc, 5);
  EXPECT_EQ(array.m_nSize, 3);
  array.SetSize(5);
  EXPECT_EQ(array.m_value[3], 4.0f);
  EXPECT_EQ(array.m_value[4], 5.0f);
  array.SetSize(7);  // grows to exactly 7, new elements zero
  EXPECT_EQ(array.m_nAlloc, 7);
  EXPECT_EQ(array.m_value[0], 1.0f);
  EXPECT_EQ(array.m_value[6], 0.0f);
}

// Release at a count of one deletes the object; deletion first passes the owner to the
// g_pfnRemoveObjectLerpers hook, then releases its members, each going through the same hook. The
// hook is a global function pointer, so the test saves and restores it.
TEST(ObjectLifetime, ReleaseAtOneDeletesWithMembersAndStopsFades) {
  int nDeleted = 0;
  // Static because the hook must be a captureless lambda to convert to a plain function pointer;
  // cleared because it persists across runs.
  static std::vector<CObject*> s_faded;
  s_faded.clear();
  void (*pfnPrev)(CObject*) = g_pfnRemoveObjectLerpers;
  g_pfnRemoveObjectLerpers = [](CObject* p) { s_faded.push_back(p); };

  Watched* pOwner = new Watched(&nDeleted);
  pOwner->AddMember("a", 1, new Watched(&nDeleted));
  pOwner->AddMember("b", 1, new Watched(&nDeleted));
  pOwner->AddRef();
  // AddRef then Release leaves the count at one, so a Release above one only decrements.
  pOwner->Release();
  EXPECT_EQ(nDeleted, 0);
  CObject* pAddress = pOwner;
  pOwner->Release();
  // The owner plus its two members, whose only references the member list held.
  EXPECT_EQ(nDeleted, 3);
  ASSERT_EQ(s_faded.size(), 3u);
  EXPECT_EQ(s_faded[0], pAddress) << "the owner's fades stop first, then its members go";
  g_pfnRemoveObjectLerpers = pfnPrev;
}

// AddMember puts a new entry in front of any with the same name, while SetMember replaces the
// object of the first entry found and releases the reference it held.
TEST(ObjectMembers, AddHidesAndSetReplaces) {
  int nDeleted = 0;
  CObject object;
  Watched* pFirst = new Watched(&nDeleted);
  Watched* pSecond = new Watched(&nDeleted);
  object.AddMember("x", 1, pFirst);
  object.AddMember("x", 1, pSecond);
  EXPECT_EQ(object.GetMember("x", 1), pSecond) << "the newest entry is found first";
  EXPECT_EQ(object.GetMember("X", 1), nullptr) << "member names are case-sensitive";
  EXPECT_EQ(object.GetMember("xy", 1), pSecond) << "only the given characters count";

  Watched* pThird = new Watched(&nDeleted);
  object.SetMember("x", 1, pThird);
  EXPECT_EQ(object.GetMember("x", 1), pThird);
  // Only pSecond, the object SetMember replaced, is deleted; pFirst stays in its hidden entry
  // behind it.
  EXPECT_EQ(nDeleted, 1) << "the replaced object's reference is released";
}

// FindMemberFunction looks first at the object's own members, taking an entry only if it is a
// function, and then at the class record that GetNodeClass returns, here a compiled script class.
TEST(ObjectMembers, MemberFunctionsComeFromTheObjectThenItsClassChain) {
  // Class_Init here and Class_Exit at the end bracket the use of the script class.
  Class_Init();
  CClass* pClass = new CClass;
  ASSERT_TRUE(pClass->ParseFile("f.xap", "function f() { } function g() { }"));
  CFunction* pClassF = static_cast<CFunction*>(pClass->GetMember("f", 1));
  ASSERT_NE(pClassF, nullptr);

  // An object whose class record is the script class.
  struct OfClass : CObject {
    // Overrides GetNodeClass so that member lookup falls back to the script class's members.
    explicit OfClass(CClass* pClass) : m_pClass(pClass) {}
    CNodeClass* GetNodeClass() override { return m_pClass; }
    CClass* m_pClass;
  } object(pClass);
  EXPECT_EQ(object.FindMemberFunction("f", 1), pClassF);
  EXPECT_EQ(object.FindMemberFunction("h", 1), nullptr);

  CFunction* pOwn = CFunction::Create(nullptr, 0);
  object.SetMember("f", 1, pOwn);
  EXPECT_EQ(object.FindMemberFunction("f", 1), pOwn) << "the object's own member first";
  object.SetMember("g", 1, new CObject);  // not a function: the class's g is found instead
  EXPECT_EQ(object.FindMemberFunction("g", 1), pClass->GetMember("g", 1));
  // The test deletes the member list and nulls the pointer so the object's destructor finds no
  // members to release; this is done before pClass is released.
  delete object.m_members;
  object.m_members = nullptr;
  pClass->Release();
  Class_Exit();
}

// Dump writes a fixed block to the debugger stream; the expected text formats addresses with
// %08llx so the comparison holds at any pointer width, and nothing may reach the error stream.
TEST(ObjectDump, PrintsTypeCountClassAndMembers) {
  CObject object;
  object.AddMember("alpha", 5, new CObject);
  diag::Capture capture(true);
  object.Dump();
  // Addresses print in full, at least eight hexadecimal digits.
  char szExpected[256];
  std::snprintf(szExpected, sizeof(szExpected),
                "{\nObject: 0x%08llx\nType: Unknown\nParent: 0x00000000\nRefCount: 1\nClass: Object\n"
                "members:\nalpha -> 0x%08llx\n}\n",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&object)),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object.GetMember("alpha", 5))));
  EXPECT_EQ(capture.debugger(), szExpected);
  EXPECT_EQ(capture.error(), "");
  EXPECT_STREQ(ObjTypeName(objMemberFunction), "MemberFunction");
  EXPECT_STREQ(ObjTypeName(objVector3), "Vector3");
}

// Define refuses a name already present and leaves the refused object with the caller, hence its
// Release; Get finds an existing entry or creates an empty one at the head of m_firstDefine.
TEST(NameSpace, ExactNamesAndFirstDefinitionWins) {
  CNameSpace names;
  CObject* pFirst = new CObject;
  CObject* pSecond = new CObject;
  EXPECT_TRUE(names.Define("abc", 3, pFirst));
  EXPECT_FALSE(names.Define("abc", 3, pSecond));
  pSecond->Release();
  EXPECT_EQ(names.Lookup("abc", 3), pFirst);
  EXPECT_EQ(names.Lookup("ABC", 3), nullptr);
  EXPECT_EQ(names.Lookup("ab", 2), nullptr);
  EXPECT_EQ(names.Get("abc", 3)->m_node, pFirst);
  CDefine* pNew = names.Get("new", 3);
  EXPECT_EQ(pNew->m_node, nullptr);
  EXPECT_EQ(names.m_firstDefine, pNew);
}

TEST(NameSpace, LargeNameSpacesFindTheNewestEntryOfEachName) {
  // Past a few entries lookups go through an index; they must answer as the list does: the
  // newest entry of a name, exact names only, every entry kept in order for dumps and release.
  CNameSpace names;
  std::vector<CObject*> objects;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "name" + std::to_string(i % 100);  // every name three times
    CObject* pObject = new CObject;
    objects.push_back(pObject);
    // Add appends a new entry even when the name is present, so each name ends with three entries,
    // and objects[i] belongs to the i-th entry added.
    names.Add(name.c_str(), static_cast<int>(name.size()))->m_node = pObject;
  }
  for (int i = 0; i < 100; ++i) {
    const std::string name = "name" + std::to_string(i);
    // For name k the newest of its three entries was added at i = 200 + k, in the last of the
    // three passes.
    EXPECT_EQ(names.Lookup(name.c_str(), static_cast<int>(name.size())), objects[200 + i]) << name;
    EXPECT_EQ(names.Get(name.c_str(), static_cast<int>(name.size()))->m_node, objects[200 + i]) << name;
  }
  EXPECT_EQ(names.Lookup("name1", 4), nullptr);
  EXPECT_EQ(names.Lookup("Name1", 5), nullptr);
  EXPECT_EQ(names.Lookup("name100", 7), nullptr);
  // A negative count finds nothing rather than being taken as a terminated string.
  EXPECT_EQ(names.Lookup("name1", -1), nullptr);
  int n = 0;
  // The list runs newest first: walking from m_firstDefine meets objects 299 down to 0.
  for (CDefine* p = names.m_firstDefine; p; p = p->m_next) EXPECT_EQ(p->m_node, objects[299 - n++]);
  EXPECT_EQ(n, 300);
  // Get on an unknown name creates an entry at the head, and Find then reaches that same entry.
  CDefine* pNew = names.Get("fresh", 5);
  EXPECT_EQ(names.m_firstDefine, pNew);
  EXPECT_EQ(names.Find("fresh", 5), pNew);
}

}  // namespace
