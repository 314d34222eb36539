/*
 * Registers the script layer's node classes by calling Register on each class object in list
 * order, then sets the hook that hands out g_Math as the fixed object "Math"; Script_Reset only
 * clears the runtime-error count.
 */
#include "script/script_register.h"

#include "script/array_object.h"
#include "script/date_node.h"
#include "script/files.h"
#include "script/group.h"
#include "script/interpolator.h"
#include "script/math_node.h"
#include "script/node_base.h"
#include "script/object.h"
#include "script/runner.h"
#include "script/timesensor.h"
#include "script/values.h"

void Script_Register() {
  // g_Math is cast up to CNodeClass* so that it can sit in the same initializer list as the
  // classes' own class objects.
  for (CNodeClass* pClass : {&CArrayObject::classCArrayObject, &CDateObject::classCDateObject, &CFile::classCFile,
                             &CFolder::classCFolder, &CGroup::classCGroup,
                             &CPositionInterpolator::classCPositionInterpolator,
                             &COrientationInterpolator::classCOrientationInterpolator,
                             static_cast<CNodeClass*>(&g_Math), &CCorvaneNode::classCCorvaneNode,
                             &CTimeDepNode::classCTimeDepNode, &CObject::classCObject, &CTimeSensor::classCTimeSensor,
                             &CVec3Object::classCVec3Object})
    pClass->Register();
  // The name "Math" resolves to the one object from the first script on.
  g_fixedObjectHooks.math = [] { return static_cast<CObject*>(&g_Math); };
}

void Script_Reset() { ResetRuntimeErrorCount(); }
