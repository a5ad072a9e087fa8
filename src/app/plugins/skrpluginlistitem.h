#ifndef SKRPLUGINLISTITEM_H
#define SKRPLUGINLISTITEM_H

#include <QString>

/**
 * A plugin ticked in the plugin manager: the row's text, the full path of a native
 * plugin's library or the package name of a Python plugin, and which of the two it is.
 */
class SkrPluginListItem
{
  public:
    SkrPluginListItem( const QString &name, const QString &library, bool python )
      : mName( name )
      , mLibrary( library )
      , mPython( python )
    {}

    QString name() const { return mName; }
    QString library() const { return mLibrary; }
    bool isPython() const { return mPython; }

  private:
    QString mName;
    QString mLibrary;
    bool mPython = false;
};

#endif
