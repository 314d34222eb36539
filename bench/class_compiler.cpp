// Compile speed of the XAP class compiler: generated class bodies of about 1,000, 5,000, 20,000
// and 80,000 lines with nodes, properties, node lists, functions and loops, each compiled in one
// pass per iteration. Reports lines per second for each size: the compiler and its name lookups
// are linear when the four rates stay within 20% of each other.
#include "platform/diag_sink.h"
#include "script/class.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

class CBenchNode : public CObject {
 public:
  CBenchNode() { m_obj = objNode; }
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCBenchNode; }
  static CObject* CreateNode() { return new CBenchNode; }
  static CNodeClass classCBenchNode;
  static const PRD m_rgprd[];

  bool m_visible = true;
  float m_fade = 0;
  float m_translation[3] = {0, 0, 0};
  float m_rotation[4] = {0, 0, 0, 0};
  char* m_url = nullptr;
  CNodeArray m_children;
  CNumArray m_key;
};

const PRD CBenchNode::m_rgprd[] = {
    PRD_HEADER(nullptr, "BenchNode"),
    PRD_ENTRY(CBenchNode, m_visible, pt_boolean, "visible"),
    PRD_ENTRY(CBenchNode, m_fade, pt_number, "fade"),
    PRD_ENTRY(CBenchNode, m_translation, pt_vec3, "translation"),
    PRD_ENTRY(CBenchNode, m_rotation, pt_quaternion, "rotation"),
    PRD_ENTRY(CBenchNode, m_url, pt_string, "url"),
    PRD_ENTRY(CBenchNode, m_children, pt_children, "children"),
    PRD_ENTRY(CBenchNode, m_key, pt_numarray, "key"),
    PRD_END,
};

CNodeClass CBenchNode::classCBenchNode("BenchNode", sizeof(CBenchNode), &CBenchNode::CreateNode, nullptr,
                                       CBenchNode::m_rgprd);

// One 25-line unit: a small node tree and a function with a loop, a condition and calls.
std::string Unit(int i) {
  const std::string n = std::to_string(i);
  return "DEF Item" + n + " BenchNode\n"
         "{\n"
         "    translation " + n + " 0.5 -2\n"
         "    rotation 0 1 0 1.57\n"
         "    url \"textures/item" + n + ".xbx\"\n"
         "    key [0, 0.25, 0.5, 1]\n"
         "    children\n"
         "    [\n"
         "        BenchNode { fade 0.5 visible false }\n"
         "        BenchNode { translation 0 0 1 }\n"
         "    ]\n"
         "    function OnActivate() { this.fade = 1; }\n"
         "}\n"
         "function Update" + n + "(count, step)\n"
         "{\n"
         "    var total = 0;\n"
         "    for (var i = 0; i < count; i = i + step) {\n"
         "        if (i % 3 == 0) total += i * 2; else total -= 1;\n"
         "        while (total > 100) { total = total / 2; }\n"
         "    }\n"
         "    Item" + n + ".fade = total / 100;\n"
         "    log(\"update " + n + ": \" + total);\n"
         "    return total;\n"
         "}\n"
         "\n";
}

std::string Body(int nLines) {
  std::string body;
  for (int i = 0; body.size() < 1 || i * 25 < nLines; ++i) body += Unit(i);
  return body;
}

void BM_CompileClassBody(benchmark::State& state) {
  // Scene files name only registered classes; registration is explicit, so the benchmark's own
  // node class registers itself (a second call does nothing).
  CBenchNode::classCBenchNode.Register();
  const std::string body = Body(static_cast<int>(state.range(0)));
  int64_t nLines = 0;
  for (char ch : body) nLines += ch == '\n';
  // The compiler's messages are kept, not printed, so that a failure shows the one that stopped
  // it instead of a figure for a body that did not compile.
  diag::Capture messages;
  for (auto _ : state) {
    messages.Clear();
    Class_Init();
    CClass* pClass = new CClass;
    const bool bOk = pClass->ParseFile("bench.xap", body.c_str());
    benchmark::DoNotOptimize(pClass->m_pConstructor);
    pClass->Release();
    Class_Exit();
    if (!bOk) {
      const std::string why = "the generated body did not compile: " + messages.error();
      state.SkipWithError(why.c_str());
      break;
    }
  }
  state.counters["lines"] = static_cast<double>(nLines);
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(nLines) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(body.size()) * state.iterations());
}
BENCHMARK(BM_CompileClassBody)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);

}  // namespace
