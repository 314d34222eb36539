// Chains (opxChain): the steps of a chain, decoded for its fast path the second time it runs.
#include "script/runner_fused.h"

#include "script/compiler.h"

namespace runner_detail {

// Stands in a chain's place in its function's constants after the chain's first run, which goes
// step by step: the steps are decoded when the chain runs again, so code that runs only once
// pays for no decoding. Never freed: its count never comes down to 0.
CObject* const g_pChainRanOnce = [] {
  CObject* pObject = new CObject;
  pObject->m_nRefCount = CObject::kImmortalRefCount;
  return pObject;
}();

CChainCode* CChainCode::Decode(CFunction* pFunction, uint32_t nopBase, bool bPartner) {
  const uint8_t* pCode = pFunction->m_rgop;
  const uint32_t cbop = static_cast<uint32_t>(pFunction->m_cbop);
  CChainCode* pChain = new CChainCode;
  pChain->m_bThis = pCode[nopBase] == opThis;
  if (!pChain->m_bThis) ReadCodeInt(pCode + nopBase + 1, 4, &pChain->m_nBaseLocal);
  uint32_t q = nopBase + (pChain->m_bThis ? 1 : 5);
  for (uint32_t cb; (cb = ChainStepLength(pCode, cbop, q)) != 0; q += cb) {
    Step step{kMember, 0, 0, nullptr};
    if (pCode[q] == opName) {
      int32_t cch = 0;
      ReadCodeInt(pCode + q + 1, 4, &cch);
      CObject* pConstant = NameAt(pFunction, q, reinterpret_cast<const char*>(pCode + q + 5), cch);
      pConstant->AddRef();
      step.pName = static_cast<CVarObject*>(pConstant);
    } else if (pCode[q] == opLocal) {
      step.kind = kLocalIndex;
      ReadCodeInt(pCode + q + 1, 4, &step.nLocal);
    } else {
      step.kind = kNumberIndex;
      ReadCodeFloat(pCode + q + 1, 4, &step.fIndex);
    }
    pChain->m_steps.push_back(step);
  }
  pChain->m_nopEnd = q;
  // Another chain right after this one and an operator after both ("m.a[i] * m.b[j]"), and
  // whether an arithmetic operator, opAssign and opPop follow that ("s = s + m.a[i] * m.b[j];").
  const uint32_t cbBase = q < cbop && pCode[q] == opThis ? 1 : 5;
  int32_t nLocal = 0;
  if (bPartner && q < cbop &&
      (pCode[q] == opThis || (pCode[q] == opLocal && cbop - q > 5 && ReadCodeInt(pCode + q + 1, 4, &nLocal) &&
                                          nLocal >= 0 && nLocal < kMaxFusedSlot)) &&
      ChainStepLength(pCode, cbop, q + cbBase) > 0) {
    uint32_t e = q + cbBase;
    for (uint32_t cb; (cb = ChainStepLength(pCode, cbop, e)) != 0;) e += cb;
    float r;
    if (e < cbop && NumberOperator(pCode[e], 1, 1, &r)) {
      pChain->m_pPartner = Decode(pFunction, q, false);
      pChain->m_opPair = pCode[e];
      if (cbop - e > 3 && pCode[e + 1] >= opAdd && pCode[e + 1] <= opDiv && pCode[e + 2] == opAssign &&
          pCode[e + 3] == opPop)
        pChain->m_opFinish = pCode[e + 1];
    }
  }
  return pChain;
}

CChainCode::~CChainCode() {
  for (const Step& step : m_steps)
    if (step.pName) step.pName->Release();
  if (m_pPartner) m_pPartner->Release();
}

}  // namespace runner_detail
