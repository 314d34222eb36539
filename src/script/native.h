// Native methods that scripts call on objects: the method table of a class (FND records), the
// fixed set of call shapes (signature codes) with their argument and result conversions, and the
// typed pointer cast that puts a method of any class into a table.
//
// A class with methods lists them once:
//
//   const FND CStrObject::c_rgfnd[] = {
//       FND_ENTRY(CStrObject, length, sig_int, "length"),
//       ...
//       FND_END,
//   };
//
// and returns c_rgfnd from GetFunctionMap. FND_ENTRY checks at compile time that the method has
// exactly the shape its signature code names.
#pragma once

#include "script/object.h"

#include <cstdint>

class CStrObject;

// The generic form every native method is stored in.
typedef CObject* (CObject::*NODE_PFN)();

// Signature codes: X(code, identifier, typed alias, result type, (parameter types), argument
// count; -1 for any number). Code 6 is not a signature.
#define QOR_SIGNATURES(X)                                                                     \
  X(0, sig_params, pfn_default, CObject*, (CObject**, int), -1)                               \
  QOR_TYPED_SIGNATURES(X)
// The signatures whose arguments are converted one by one.
#define QOR_TYPED_SIGNATURES(X)                                                               \
  X(1, sig_void, pfn_vv, void, (), 0)                                                         \
  X(2, sig_int, pfn_iv, int, (), 0)                                                           \
  X(3, sig_int_int, pfn_ii, int, (int), 1)                                                    \
  X(4, sig_str_int, pfn_si, CStrObject*, (int), 1)                                            \
  X(5, sig_str_sz, pfn_ss, CStrObject*, (const char*), 1)                                     \
  X(7, sig_str_int_int, pfn_sii, CStrObject*, (int, int), 2)                                  \
  X(8, sig_str, pfn_sv, CStrObject*, (), 0)                                                   \
  X(9, sig_num, pfn_nv, float, (), 0)                                                         \
  X(10, sig_num_num, pfn_nn, float, (float), 1)                                               \
  X(11, sig_num_num_num, pfn_nnn, float, (float, float), 2)                                   \
  X(12, sig_void_sz, pfn_vs, void, (const char*), 1)                                          \
  X(13, sig_void_sz_sz, pfn_vss, void, (const char*, const char*), 2)                         \
  X(14, sig_void_int, pfn_vi, void, (int), 1)                                                 \
  X(15, sig_obj, pfn_ov, CObject*, (), 0)                                                     \
  X(16, sig_obj_sz, pfn_os, CObject*, (const char*), 1)                                       \
  X(17, sig_obj_obj, pfn_oo, CObject*, (CObject*), 1)                                         \
  X(18, sig_void_int_int, pfn_vii, void, (int, int), 2)                                       \
  X(19, sig_void_num, pfn_vn, void, (float), 1)                                               \
  X(20, sig_void_num_num, pfn_vnn, void, (float, float), 2)                                   \
  X(21, sig_void_obj, pfn_vo, void, (CObject*), 1)                                            \
  X(22, sig_void_num_num_num, pfn_vnnn, void, (float, float, float), 3)                       \
  X(23, sig_void_num_num_num_num, pfn_vnnnn, void, (float, float, float, float), 4)           \
  X(24, sig_int_int_int, pfn_iii, int, (int, int), 2)                                         \
  X(25, sig_int_sz, pfn_is, int, (const char*), 1)                                            \
  X(26, sig_void_int_int_sz, pfn_viis, void, (int, int, const char*), 3)                      \
  X(27, sig_num_int, pfn_ni, float, (int), 1)                                                 \
  X(28, sig_void_int_sz, pfn_vis, void, (int, const char*), 2)

enum FSIG_CODE : uint16_t {
#define QOR_SIG_ENUM(code, id, alias, R, P, n) id = code,
  QOR_SIGNATURES(QOR_SIG_ENUM)
#undef QOR_SIG_ENUM
};

// The method pointer with one typed alias per call shape; the dispatcher converts `pfn` back
// to the alias of the record's signature before calling.
union FSIG {
  NODE_PFN pfn;
#define QOR_SIG_ALIAS(code, id, alias, R, P, n) R(CObject::*alias) P;
  QOR_SIGNATURES(QOR_SIG_ALIAS)
#undef QOR_SIG_ALIAS
  int (CObject::*pfn_isi)(const char*, int);  // declared, used by no signature
};

// One native method: the pointer, its signature code and its script name.
struct FND {
  FSIG pfn;
  uint16_t sig;
  const char* szName;
};

// Number of script arguments a signature takes (-1: any number), or -2 for a code that is no
// signature.
int SignatureArgCount(uint16_t sig);

// Puts a method of a class derived from CObject into the generic form (only the pointer's type
// changes).
// Only the pointer's type changes; the dispatcher turns it back into the signature's type before
// calling, so the warning about casting between method types does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcast-function-type"
template <class C, class R, class... A>
NODE_PFN _node_fun_cast(R (C::*pfn)(A...)) {
  return reinterpret_cast<NODE_PFN>(static_cast<R (CObject::*)(A...)>(pfn));
}

// The method back in the type of its signature.
template <class Typed>
Typed _node_fun_uncast(NODE_PFN pfn) {
  return reinterpret_cast<Typed>(pfn);
}
#pragma GCC diagnostic pop

namespace fnd_detail {
template <FSIG_CODE kSig>
struct Shape;
#define QOR_SIG_SHAPE(code, id, alias, R, P, n) \
  template <>                                   \
  struct Shape<id> {                            \
    template <class C>                          \
    using Of = R(C::*) P;                       \
  };
QOR_SIGNATURES(QOR_SIG_SHAPE)
#undef QOR_SIG_SHAPE

template <FSIG_CODE kSig, class C>
FND Make(typename Shape<kSig>::template Of<C> pfn, const char* szName) {
  FND fnd;
  fnd.pfn.pfn = _node_fun_cast(pfn);
  fnd.sig = kSig;
  fnd.szName = szName;
  return fnd;
}
}  // namespace fnd_detail

#define FND_ENTRY(Class, method, sig, name) fnd_detail::Make<sig, Class>(&Class::method, name)
#define FND_END \
  FND { {nullptr}, 0, nullptr }
