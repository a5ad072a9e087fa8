/*
 * Fixes the plugin type to VectorOverlay, so subclasses supply only name, description and version.
 */
#include "skrvectoroverlayplugin.h"

SkrVectorOverlayPlugin::SkrVectorOverlayPlugin( const QString &name, const QString &description, const QString &version )
  : SkerryPlugin( name, description, version, SkerryPlugin::VectorOverlay )
{
}

SkrVectorOverlayPlugin::~SkrVectorOverlayPlugin() = default;
