// Functions of a shared library that is loaded at first use instead of when the process starts,
// defined here under the library's own names: our code and prebuilt code that calls the library
// (Dear ImGui's SDL back end) call them exactly as if the library were linked, and a process that
// never calls one of them never loads the library nor the score of libraries it brings along.
//
// Each name becomes an indirect function (GNU ifunc) whose resolver hands the linker a forwarder
// of the function's own type, made by a template from the declaration in the library's header.
// The forwarder asks a lookup for the library's function and calls it; the lookup loads the
// library on the first call.
#pragma once

namespace platform::lazy {

// A lookup returns the library's function with the given index in the caller's table, or null
// where the call is to do nothing and answer zero (OpenGL's functions while no context exists).
using Lookup = void* (*)(int index);

template <class F, Lookup kLookup, int kIndex>
struct Forward;

template <class R, class... Args, Lookup kLookup, int kIndex>
struct Forward<R (*)(Args...), kLookup, kIndex> {
  static R Call(Args... args) {
    if (void* function = kLookup(kIndex)) return reinterpret_cast<R (*)(Args...)>(function)(args...);
    return R();
  }
};

}  // namespace platform::lazy

// For an X-macro list of function names: QOR_LAZY_INDEX makes an enumerator k_<name> per
// function, QOR_LAZY_NAME its name as text (both in the list's order), and
// QOR_LAZY_DEFINE(lookup, name) defines the function <name> over the lookup. The definitions
// stand at namespace scope, outside any unnamed namespace, so the resolver keeps its plain name.
// They are hidden from other libraries: where a test links the real library too, the libraries
// that use it bind to it directly (the dynamic loader refuses an indirect function of the
// executable that a library loaded with it refers to).
#define QOR_LAZY_INDEX(name) k_##name,
#define QOR_LAZY_NAME(name) #name,
#define QOR_LAZY_DEFINE(lookup, name)                                                            \
  extern "C" __attribute__((visibility("hidden"))) decltype(&::name) qor_lazy_resolve_##name() {  \
    return &::platform::lazy::Forward<decltype(&::name), lookup, k_##name>::Call;                \
  }                                                                                              \
  decltype(::name) name __attribute__((ifunc("qor_lazy_resolve_" #name)));                      \
  __asm__(".hidden " #name);
