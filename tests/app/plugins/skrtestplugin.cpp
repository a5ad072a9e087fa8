// A tiny native plugin for the plugin tests. One source, several libraries: the defines
// leave out an export or make the library misbehave in one way each.

#include "skerryinterface.h"
#include "skerryplugin.h"

#include <QAction>
#include <QObject>
#include <QString>
#include <QWidget>

namespace
{
  int sFactoryCalls = 0;
  int sInitCalls = 0;
  int sUnloadCalls = 0;

  const QString MENU_NAME = QStringLiteral( "&Native Test" );
}

class SkrTestPlugin : public QObject, public SkerryPlugin
{
  public:
    explicit SkrTestPlugin( SkerryInterface *iface )
      : SkerryPlugin( QStringLiteral( "Native test" ), QStringLiteral( "A plugin of the tests" ), QStringLiteral( "1.0" ), SkerryPlugin::UI )
      , mIface( iface )
    {}

    void initialiseGui() override
    {
      ++sInitCalls;
      mAction = new QAction( QStringLiteral( "Native test action" ), mIface->mainWindow() );
      mAction->setObjectName( QStringLiteral( "nativeTestAction" ) );
      mIface->addPluginToMenu( MENU_NAME, mAction );
      mIface->addPluginToolBarIcon( mAction );
    }

    void unloadGui() override
    {
      ++sUnloadCalls;
      mIface->removePluginMenu( MENU_NAME, mAction );
      mIface->removePluginToolBarIcon( mAction );
      delete mAction;
      mAction = nullptr;
    }

  private:
    SkerryInterface *mIface = nullptr;
    QAction *mAction = nullptr;
};

extern "C"
{
#ifndef SKR_TEST_NO_NAME
  Q_DECL_EXPORT QString name()
  {
    // static data of this library: the application must copy it before unloading the library
    return QStringLiteral( SKR_TEST_PLUGIN_NAME );
  }
#endif

  Q_DECL_EXPORT QString description()
  {
    return QStringLiteral( "A plugin of the tests" );
  }

  Q_DECL_EXPORT QString category()
  {
    return QStringLiteral( "Tests" );
  }

  Q_DECL_EXPORT QString version()
  {
    return QStringLiteral( "1.0" );
  }

#ifndef SKR_TEST_NO_TYPE
  Q_DECL_EXPORT int type()
  {
#ifdef SKR_TEST_BAD_TYPE
    return SkerryPlugin::MapLayer;
#else
    return SkerryPlugin::UI;
#endif
  }
#endif

  Q_DECL_EXPORT SkerryPlugin *classFactory( SkerryInterface *iface )
  {
    ++sFactoryCalls;
#ifdef SKR_TEST_NULL_FACTORY
    Q_UNUSED( iface )
    return nullptr;
#else
    return new SkrTestPlugin( iface );
#endif
  }

  // what the tests count
  Q_DECL_EXPORT int skrTestFactoryCalls()
  {
    return sFactoryCalls;
  }

  Q_DECL_EXPORT int skrTestInitCalls()
  {
    return sInitCalls;
  }

  Q_DECL_EXPORT int skrTestUnloadCalls()
  {
    return sUnloadCalls;
  }
}
