#include "scene/scene_register.h"

#include "scene/background.h"
#include "scene/camera.h"
#include "scene/hud_node.h"
#include "scene/inline.h"
#include "scene/layer.h"
#include "scene/level.h"
#include "scene/matinfo.h"
#include "scene/maxmat.h"
#include "scene/mesh.h"
#include "scene/navinfo.h"
#include "scene/overlay_alert.h"
#include "scene/shape.h"
#include "scene/starfield.h"
#include "scene/text.h"
#include "scene/transform.h"
#include "scene/viewpoint.h"
#include "script/values.h"

// Registers each scene node class listed, so scripts can create nodes by those class names. It
// then sets the hooks through which the fixed names "camera" and "navigator" resolve to objects.
void Scene_Register() {
  for (CNodeClass* pClass :
       {&CBackground::classCBackground, &CCamera::classCCamera, &CCameraPath::classCCameraPath, &CHud::classCHud,
        &CPicture::classCPicture, &CInline::classCInline, &CLayer::classCLayer, &CLevel::classCLevel,
        &CMaxMaterial::classCMaxMaterial, &CMeshNode::classCMeshNode, &CNavigationInfo::classCNavigationInfo,
        &COverlayAlert::classCOverlayAlert, &CShape::classCShape, &CAppearance::classCAppearance,
        &CMaterial::classCMaterial, &CBox::classCBox, &CSphere::classCSphere, &CIndexedLineSet::classCIndexedLineSet,
        &CCoordinate::classCCoordinate, &CStarField::classCStarField, &CDotField::classCDotField,
        &CTextNode::classCTextNode, &CTransform::classCTransform, &CSpinner::classCSpinner, &CWaver::classCWaver,
        &CLayout::classCLayout, &CSwitch::classCSwitch, &CBillboard::classCBillboard,
        &CViewpoint::classCViewpoint})
    pClass->Register();
  // The camera hook always yields the one global camera, never a new object.
  g_fixedObjectHooks.camera = [] { return static_cast<CObject*>(&theCamera); };
  // There is no navigator object on this system (no navigation type names one), so the name
  // "navigator" yields null.
  g_fixedObjectHooks.navigator = []() -> CObject* { return nullptr; };
}

// Level and recipe-info state are reset first, then the material registry is emptied;
// Material_Init must run again before material lookups find any recipe.
void Scene_Reset() {
  ResetLevelState();
  ResetMatInfoState();
  Material_Reset();
}
