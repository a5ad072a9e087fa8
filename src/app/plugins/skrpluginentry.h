#ifndef SKRPLUGINENTRY_H
#define SKRPLUGINENTRY_H

#include <QString>

class SkerryPlugin;

/**
 * What the plugin registry keeps of one loaded native plugin: the name its library
 * reported, the library's file name and the plugin object the library's factory made (not
 * owned here).
 */
class SkrPluginEntry
{
  public:
    SkrPluginEntry( const QString &library = QString(), const QString &name = QString(), SkerryPlugin *plugin = nullptr )
      : mName( name )
      , mLibrary( library )
      , mPlugin( plugin )
    {}

    QString name() const { return mName; }
    QString library() const { return mLibrary; }
    SkerryPlugin *plugin() const { return mPlugin; }

  private:
    QString mName;
    QString mLibrary;
    SkerryPlugin *mPlugin = nullptr;
};

#endif
