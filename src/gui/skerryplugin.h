#ifndef SKERRYPLUGIN_H
#define SKERRYPLUGIN_H

#include <QString>

#include "skerry_gui_export.h"

class SkerryInterface;

/**
 * Base class of native plugins.
 *
 * A plugin library exports, under plain C names, the functions "name", "description",
 * "category", "version", "type" (and optionally "icon"), all without arguments, and
 * "classFactory", which takes the plugin interface and returns a new plugin object. The
 * application calls initialiseGui() right after the factory returns and unloadGui()
 * when the plugin is switched off or the application exits.
 *
 * The order of the virtual functions is part of the plugin binary interface: do not
 * reorder them, only append.
 */
class SKERRY_GUI_EXPORT SkerryPlugin
{
  public:
    //! Kinds of plugins; the application loads UI, Renderer and VectorOverlay plugins.
    enum PluginType
    {
      UI = 1,
      MapLayer,
      Renderer,
      VectorOverlay
    };

    SkerryPlugin( const QString &name = QString(), const QString &description = QString(),
                  const QString &version = QString(), PluginType type = MapLayer )
      : mName( name )
      , mDescription( description )
      , mVersion( version )
      , mType( type )
    {}

    virtual ~SkerryPlugin() = default;

    //! Builds the plugin's menus, toolbars and docks through the plugin interface.
    virtual void initialiseGui() = 0;

    //! Removes everything initialiseGui() added.
    virtual void unloadGui() = 0;

    const QString &name() const { return mName; }
    const QString &description() const { return mDescription; }
    const QString &version() const { return mVersion; }
    PluginType type() const { return mType; }

  private:
    QString mName;
    QString mDescription;
    QString mVersion;
    PluginType mType;
};

// Signatures of the functions a native plugin library exports.
typedef SkerryPlugin *create_t( SkerryInterface * );
typedef QString name_t();
typedef QString description_t();
typedef QString category_t();
typedef QString version_t();
typedef QString icon_t();
typedef int type_t();

#endif
