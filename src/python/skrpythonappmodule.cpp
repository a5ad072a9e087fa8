#include "skrpythonappmodule.h"

#include "skerryinterface.h"
#include "skrfeature.h"
#include "skrlegendinterface.h"
#include "skrmapcanvas.h"
#include "skrmaplayer.h"
#include "skrrasterlayer.h"
#include "skrvectorlayer.h"

#include <QAction>
#include <QDockWidget>
#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QToolBar>
#include <QWidget>

#include <functional>

namespace
{
  QPointer<SkerryInterface> sAppInterface;

  //! Lets other threads take the interpreter lock while the application works.
  class SkrPythonUnlock
  {
    public:
      SkrPythonUnlock() : mState( PyEval_SaveThread() ) {}
      ~SkrPythonUnlock() { PyEval_RestoreThread( mState ); }

    private:
      PyThreadState *mState;
  };

  PyObject *addressOf( const void *object )
  {
    if ( !object )
      Py_RETURN_NONE;
    return PyLong_FromVoidPtr( const_cast<void *>( object ) );
  }

  QString utf8Text( const char *utf8 )
  {
    return QString::fromUtf8( utf8 );
  }

  //! The strings of a Python sequence; false (with the Python error set) when an item is no string.
  bool stringList( PyObject *sequence, QStringList &list )
  {
    PyObject *fast = PySequence_Fast( sequence, "a list of strings is required" );
    if ( !fast )
      return false;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE( fast );
    for ( Py_ssize_t i = 0; i < n; ++i )
    {
      const char *item = PyUnicode_AsUTF8( PySequence_Fast_GET_ITEM( fast, i ) );
      if ( !item )
      {
        Py_DECREF( fast );
        return false;
      }
      list << QString::fromUtf8( item );
    }
    Py_DECREF( fast );
    return true;
  }

  PyObject *unknownName( const char *kind, const char *name )
  {
    PyErr_Format( PyExc_AttributeError, "the plugin interface has no %s %s", kind, name );
    return nullptr;
  }

  typedef std::function<QObject *( SkerryInterface * )> ObjectGetter;

#define SKR_GETTER( name ) { QStringLiteral( #name ), []( SkerryInterface *i ) -> QObject * { return i->name(); } }

  const QHash<QString, ObjectGetter> &objectGetters()
  {
    static const QHash<QString, ObjectGetter> sGetters
    {
      { QStringLiteral( "mainWindow" ), []( SkerryInterface *i ) -> QObject * { return i->mainWindow(); } },
      { QStringLiteral( "mapCanvas" ), []( SkerryInterface *i ) -> QObject * { return i->mapCanvas(); } },
      { QStringLiteral( "legendInterface" ), []( SkerryInterface *i ) -> QObject * { return i->legendInterface(); } },
      SKR_GETTER( fileMenu ), SKR_GETTER( editMenu ), SKR_GETTER( viewMenu ), SKR_GETTER( layerMenu ),
      SKR_GETTER( settingsMenu ), SKR_GETTER( pluginMenu ), SKR_GETTER( rasterMenu ), SKR_GETTER( databaseMenu ),
      SKR_GETTER( vectorMenu ), SKR_GETTER( webMenu ), SKR_GETTER( rightAnchorMenu ), SKR_GETTER( windowMenu ),
      SKR_GETTER( helpMenu ),
      SKR_GETTER( fileToolBar ), SKR_GETTER( layerToolBar ), SKR_GETTER( mapNavToolBar ), SKR_GETTER( digitizeToolBar ),
      SKR_GETTER( advancedDigitizeToolBar ), SKR_GETTER( attributesToolBar ), SKR_GETTER( pluginToolBar ),
      SKR_GETTER( helpToolBar ), SKR_GETTER( rasterToolBar ), SKR_GETTER( vectorToolBar ), SKR_GETTER( databaseToolBar ),
      SKR_GETTER( webToolBar ),
      SKR_GETTER( actionNewProject ), SKR_GETTER( actionOpenProject ), SKR_GETTER( actionSaveProject ),
      SKR_GETTER( actionSaveProjectAs ), SKR_GETTER( actionSaveMapAsImage ), SKR_GETTER( actionProjectProperties ),
      SKR_GETTER( actionNewPrintComposer ), SKR_GETTER( actionExit ), SKR_GETTER( actionCutFeatures ),
      SKR_GETTER( actionCopyFeatures ), SKR_GETTER( actionPasteFeatures ), SKR_GETTER( actionAddFeature ),
      SKR_GETTER( actionCapturePoint ), SKR_GETTER( actionCaptureLine ), SKR_GETTER( actionCapturePolygon ),
      SKR_GETTER( actionDeleteSelected ), SKR_GETTER( actionMoveFeature ), SKR_GETTER( actionSplitFeatures ),
      SKR_GETTER( actionAddRing ), SKR_GETTER( actionAddPart ), SKR_GETTER( actionAddIsland ),
      SKR_GETTER( actionSimplifyFeature ), SKR_GETTER( actionDeleteRing ), SKR_GETTER( actionDeletePart ),
      SKR_GETTER( actionNodeTool ), SKR_GETTER( actionPan ), SKR_GETTER( actionPanToSelected ), SKR_GETTER( actionZoomIn ),
      SKR_GETTER( actionZoomOut ), SKR_GETTER( actionSelect ), SKR_GETTER( actionSelectRectangle ),
      SKR_GETTER( actionSelectPolygon ), SKR_GETTER( actionSelectFreehand ), SKR_GETTER( actionSelectRadius ),
      SKR_GETTER( actionIdentify ), SKR_GETTER( actionMeasure ), SKR_GETTER( actionMeasureArea ),
      SKR_GETTER( actionZoomFullExtent ), SKR_GETTER( actionZoomToLayer ), SKR_GETTER( actionZoomToSelected ),
      SKR_GETTER( actionZoomLast ), SKR_GETTER( actionZoomActualSize ), SKR_GETTER( actionMapTips ),
      SKR_GETTER( actionNewBookmark ), SKR_GETTER( actionShowBookmarks ), SKR_GETTER( actionDraw ),
      SKR_GETTER( actionNewVectorLayer ), SKR_GETTER( actionAddOgrLayer ), SKR_GETTER( actionAddRasterLayer ),
      SKR_GETTER( actionAddPgLayer ), SKR_GETTER( actionAddWmsLayer ), SKR_GETTER( actionOpenTable ),
      SKR_GETTER( actionToggleEditing ), SKR_GETTER( actionLayerSaveAs ), SKR_GETTER( actionLayerSelectionSaveAs ),
      SKR_GETTER( actionRemoveLayer ), SKR_GETTER( actionLayerProperties ), SKR_GETTER( actionAddToOverview ),
      SKR_GETTER( actionAddAllToOverview ), SKR_GETTER( actionRemoveAllFromOverview ), SKR_GETTER( actionHideAllLayers ),
      SKR_GETTER( actionShowAllLayers ), SKR_GETTER( actionManagePlugins ), SKR_GETTER( actionPluginsStartSeparator ),
      SKR_GETTER( actionPluginsEndSeparator ), SKR_GETTER( actionShowPythonDialog ), SKR_GETTER( actionToggleFullScreen ),
      SKR_GETTER( actionOptions ), SKR_GETTER( actionCustomProjection ), SKR_GETTER( actionHelpContents ),
      SKR_GETTER( actionSkerryHomePage ), SKR_GETTER( actionCheckSkerryVersion ), SKR_GETTER( actionAbout ),
      SKR_GETTER( actionFeatureAction ), SKR_GETTER( actionZoomNext ),
    };
    return sGetters;
  }

#undef SKR_GETTER

  // getObject(name) -> address or None
  PyObject *getObject( PyObject *, PyObject *args )
  {
    const char *name = nullptr;
    if ( !PyArg_ParseTuple( args, "s", &name ) )
      return nullptr;
    const auto it = objectGetters().constFind( utf8Text( name ) );
    if ( it == objectGetters().constEnd() )
      return unknownName( "accessor", name );
    if ( !sAppInterface )
      Py_RETURN_NONE;
    QObject *object = nullptr;
    {
      SkrPythonUnlock unlock;
      object = ( *it )( sAppInterface.data() );
    }
    // the address of the object as the class the caller wraps it as (the gui library's
    // classes derive from the toolkit's first, so the addresses are the same)
    return addressOf( object );
  }

  // zoom(name)
  PyObject *zoom( PyObject *, PyObject *args )
  {
    const char *name = nullptr;
    if ( !PyArg_ParseTuple( args, "s", &name ) )
      return nullptr;
    static const QHash<QString, void ( SkerryInterface::* )()> sOps
    {
      { QStringLiteral( "zoomFull" ), &SkerryInterface::zoomFull },
      { QStringLiteral( "zoomToPrevious" ), &SkerryInterface::zoomToPrevious },
      { QStringLiteral( "zoomToNext" ), &SkerryInterface::zoomToNext },
      { QStringLiteral( "zoomToLayerExtent" ), &SkerryInterface::zoomToLayerExtent },
    };
    const auto it = sOps.constFind( utf8Text( name ) );
    if ( it == sOps.constEnd() )
      return unknownName( "zoom operation", name );
    if ( sAppInterface )
    {
      SkrPythonUnlock unlock;
      ( sAppInterface.data()->**it )();
    }
    Py_RETURN_NONE;
  }

  // actionOp(name, action) -> int or None
  PyObject *actionOp( PyObject *, PyObject *args )
  {
    const char *name = nullptr;
    unsigned long long address = 0;
    if ( !PyArg_ParseTuple( args, "sK", &name, &address ) )
      return nullptr;
    static const QHash<QString, int ( SkerryInterface::* )( QAction * )> sAdd
    {
      { QStringLiteral( "addPluginToolBarIcon" ), &SkerryInterface::addPluginToolBarIcon },
      { QStringLiteral( "addRasterToolBarIcon" ), &SkerryInterface::addRasterToolBarIcon },
      { QStringLiteral( "addVectorToolBarIcon" ), &SkerryInterface::addVectorToolBarIcon },
      { QStringLiteral( "addDatabaseToolBarIcon" ), &SkerryInterface::addDatabaseToolBarIcon },
      { QStringLiteral( "addWebToolBarIcon" ), &SkerryInterface::addWebToolBarIcon },
    };
    static const QHash<QString, void ( SkerryInterface::* )( QAction * )> sOther
    {
      { QStringLiteral( "removePluginToolBarIcon" ), &SkerryInterface::removePluginToolBarIcon },
      { QStringLiteral( "removeRasterToolBarIcon" ), &SkerryInterface::removeRasterToolBarIcon },
      { QStringLiteral( "removeVectorToolBarIcon" ), &SkerryInterface::removeVectorToolBarIcon },
      { QStringLiteral( "removeDatabaseToolBarIcon" ), &SkerryInterface::removeDatabaseToolBarIcon },
      { QStringLiteral( "removeWebToolBarIcon" ), &SkerryInterface::removeWebToolBarIcon },
      { QStringLiteral( "insertAddLayerAction" ), &SkerryInterface::insertAddLayerAction },
      { QStringLiteral( "removeAddLayerAction" ), &SkerryInterface::removeAddLayerAction },
      { QStringLiteral( "addWindowMenuEntry" ), &SkerryInterface::addWindowMenuEntry },
      { QStringLiteral( "removeWindowMenuEntry" ), &SkerryInterface::removeWindowMenuEntry },
    };
    QAction *action = reinterpret_cast<QAction *>( static_cast<quintptr>( address ) );
    const QString key = utf8Text( name );
    const auto add = sAdd.constFind( key );
    if ( add != sAdd.constEnd() )
    {
      int result = 0;
      if ( sAppInterface && action )
      {
        SkrPythonUnlock unlock;
        result = ( sAppInterface.data()->**add )( action );
      }
      return PyLong_FromLong( result );
    }
    const auto other = sOther.constFind( key );
    if ( other == sOther.constEnd() )
      return unknownName( "action operation", name );
    if ( sAppInterface && action )
    {
      SkrPythonUnlock unlock;
      ( sAppInterface.data()->**other )( action );
    }
    Py_RETURN_NONE;
  }

  // menuOp(name, menu title, action)
  PyObject *menuOp( PyObject *, PyObject *args )
  {
    const char *name = nullptr;
    const char *menu = nullptr;
    unsigned long long address = 0;
    if ( !PyArg_ParseTuple( args, "ssK", &name, &menu, &address ) )
      return nullptr;
    static const QHash<QString, void ( SkerryInterface::* )( const QString &, QAction * )> sOps
    {
      { QStringLiteral( "addPluginToMenu" ), &SkerryInterface::addPluginToMenu },
      { QStringLiteral( "removePluginMenu" ), &SkerryInterface::removePluginMenu },
      { QStringLiteral( "addPluginToDatabaseMenu" ), &SkerryInterface::addPluginToDatabaseMenu },
      { QStringLiteral( "removePluginDatabaseMenu" ), &SkerryInterface::removePluginDatabaseMenu },
      { QStringLiteral( "addPluginToRasterMenu" ), &SkerryInterface::addPluginToRasterMenu },
      { QStringLiteral( "removePluginRasterMenu" ), &SkerryInterface::removePluginRasterMenu },
      { QStringLiteral( "addPluginToVectorMenu" ), &SkerryInterface::addPluginToVectorMenu },
      { QStringLiteral( "removePluginVectorMenu" ), &SkerryInterface::removePluginVectorMenu },
      { QStringLiteral( "addPluginToWebMenu" ), &SkerryInterface::addPluginToWebMenu },
      { QStringLiteral( "removePluginWebMenu" ), &SkerryInterface::removePluginWebMenu },
    };
    const auto it = sOps.constFind( utf8Text( name ) );
    if ( it == sOps.constEnd() )
      return unknownName( "menu operation", name );
    QAction *action = reinterpret_cast<QAction *>( static_cast<quintptr>( address ) );
    if ( sAppInterface && action )
    {
      const QString title = utf8Text( menu );
      SkrPythonUnlock unlock;
      ( sAppInterface.data()->**it )( title, action );
    }
    Py_RETURN_NONE;
  }

  // addVectorLayer(path, base name, provider key) -> layer address or None
  PyObject *addVectorLayer( PyObject *, PyObject *args )
  {
    const char *path = nullptr;
    const char *baseName = nullptr;
    const char *provider = nullptr;
    if ( !PyArg_ParseTuple( args, "sss", &path, &baseName, &provider ) )
      return nullptr;
    SkrMapLayer *layer = nullptr;
    if ( sAppInterface )
    {
      const QString p = utf8Text( path ), b = utf8Text( baseName ), k = utf8Text( provider );
      SkrPythonUnlock unlock;
      layer = sAppInterface->addVectorLayer( p, b, k );
    }
    return addressOf( layer );
  }

  // addRasterFile(path, base name) -> layer address or None
  PyObject *addRasterFile( PyObject *, PyObject *args )
  {
    const char *path = nullptr;
    const char *baseName = nullptr;
    if ( !PyArg_ParseTuple( args, "ss", &path, &baseName ) )
      return nullptr;
    SkrMapLayer *layer = nullptr;
    if ( sAppInterface )
    {
      const QString p = utf8Text( path ), b = utf8Text( baseName );
      SkrPythonUnlock unlock;
      layer = sAppInterface->addRasterLayer( p, b );
    }
    return addressOf( layer );
  }

  // addRasterLayer(url, base name, provider key, layers, styles, format, crs) -> layer address or None
  PyObject *addRasterLayer( PyObject *, PyObject *args )
  {
    const char *url = nullptr, *baseName = nullptr, *provider = nullptr, *format = nullptr, *crs = nullptr;
    PyObject *layersArg = nullptr, *stylesArg = nullptr;
    if ( !PyArg_ParseTuple( args, "sssOOss", &url, &baseName, &provider, &layersArg, &stylesArg, &format, &crs ) )
      return nullptr;
    QStringList layers, styles;
    if ( !stringList( layersArg, layers ) || !stringList( stylesArg, styles ) )
      return nullptr;
    SkrMapLayer *layer = nullptr;
    if ( sAppInterface )
    {
      const QString u = utf8Text( url ), b = utf8Text( baseName ), k = utf8Text( provider ), f = utf8Text( format ), c = utf8Text( crs );
      SkrPythonUnlock unlock;
      layer = sAppInterface->addRasterLayer( u, b, k, layers, styles, f, c );
    }
    return addressOf( layer );
  }

  // addProject(path) -> bool
  PyObject *addProject( PyObject *, PyObject *args )
  {
    const char *path = nullptr;
    if ( !PyArg_ParseTuple( args, "s", &path ) )
      return nullptr;
    bool ok = false;
    if ( sAppInterface )
    {
      const QString p = utf8Text( path );
      SkrPythonUnlock unlock;
      ok = sAppInterface->addProject( p );
    }
    return PyBool_FromLong( ok );
  }

  // fileNew(prompt to save)
  PyObject *fileNew( PyObject *, PyObject *args )
  {
    int prompt = 0;
    if ( !PyArg_ParseTuple( args, "p", &prompt ) )
      return nullptr;
    if ( sAppInterface )
    {
      SkrPythonUnlock unlock;
      sAppInterface->fileNew( prompt );
    }
    Py_RETURN_NONE;
  }

  // activeLayer() -> layer address or None
  PyObject *activeLayer( PyObject *, PyObject * )
  {
    SkrMapLayer *layer = nullptr;
    if ( sAppInterface )
    {
      SkrPythonUnlock unlock;
      layer = sAppInterface->activeLayer();
    }
    return addressOf( layer );
  }

  // setActiveLayer(layer address) -> bool
  PyObject *setActiveLayer( PyObject *, PyObject *args )
  {
    unsigned long long address = 0;
    if ( !PyArg_ParseTuple( args, "K", &address ) )
      return nullptr;
    bool ok = false;
    if ( sAppInterface )
    {
      SkrPythonUnlock unlock;
      ok = sAppInterface->setActiveLayer( reinterpret_cast<SkrMapLayer *>( static_cast<quintptr>( address ) ) );
    }
    return PyBool_FromLong( ok );
  }

  // addToolBar(title) -> toolbar address or None
  PyObject *addToolBar( PyObject *, PyObject *args )
  {
    const char *title = nullptr;
    if ( !PyArg_ParseTuple( args, "s", &title ) )
      return nullptr;
    QToolBar *toolBar = nullptr;
    if ( sAppInterface )
    {
      const QString t = utf8Text( title );
      SkrPythonUnlock unlock;
      toolBar = sAppInterface->addToolBar( t );
    }
    return addressOf( toolBar );
  }

  // composerViews() -> list of view addresses
  PyObject *composerViews( PyObject *, PyObject * )
  {
    QList<SkrComposerView *> views;
    if ( sAppInterface )
    {
      SkrPythonUnlock unlock;
      views = sAppInterface->composerViews();
    }
    PyObject *list = PyList_New( 0 );
    if ( !list )
      return nullptr;
    for ( SkrComposerView *view : qAsConst( views ) )
    {
      PyObject *item = addressOf( view );
      if ( !item || PyList_Append( list, item ) < 0 )
      {
        Py_XDECREF( item );
        Py_DECREF( list );
        return nullptr;
      }
      Py_DECREF( item );
    }
    return list;
  }

  // addDockWidget(area, dock address)
  PyObject *addDockWidget( PyObject *, PyObject *args )
  {
    int area = 0;
    unsigned long long address = 0;
    if ( !PyArg_ParseTuple( args, "iK", &area, &address ) )
      return nullptr;
    QDockWidget *dock = reinterpret_cast<QDockWidget *>( static_cast<quintptr>( address ) );
    if ( sAppInterface && dock )
    {
      SkrPythonUnlock unlock;
      sAppInterface->addDockWidget( static_cast<Qt::DockWidgetArea>( area ), dock );
    }
    Py_RETURN_NONE;
  }

  // removeDockWidget(dock address)
  PyObject *removeDockWidget( PyObject *, PyObject *args )
  {
    unsigned long long address = 0;
    if ( !PyArg_ParseTuple( args, "K", &address ) )
      return nullptr;
    QDockWidget *dock = reinterpret_cast<QDockWidget *>( static_cast<quintptr>( address ) );
    if ( sAppInterface && dock )
    {
      SkrPythonUnlock unlock;
      sAppInterface->removeDockWidget( dock );
    }
    Py_RETURN_NONE;
  }

  // layerOp(name, layer address)
  PyObject *layerOp( PyObject *, PyObject *args )
  {
    const char *name = nullptr;
    unsigned long long address = 0;
    if ( !PyArg_ParseTuple( args, "sK", &name, &address ) )
      return nullptr;
    static const QHash<QString, void ( SkerryInterface::* )( SkrMapLayer * )> sOps
    {
      { QStringLiteral( "refreshLayerSymbology" ), &SkerryInterface::refreshLayerSymbology },
      { QStringLiteral( "openLayerProperties" ), &SkerryInterface::openLayerProperties },
      { QStringLiteral( "openAttributeTable" ), &SkerryInterface::openAttributeTable },
    };
    const auto it = sOps.constFind( utf8Text( name ) );
    if ( it == sOps.constEnd() )
      return unknownName( "layer operation", name );
    if ( sAppInterface )
    {
      SkrPythonUnlock unlock;
      ( sAppInterface.data()->**it )( reinterpret_cast<SkrMapLayer *>( static_cast<quintptr>( address ) ) );
    }
    Py_RETURN_NONE;
  }

  // legendAddGroup(name, expand, parent, byIndex) -> row: a group under the top-level group
  // at row parent (byIndex), or under the tree item at address parent (0: none)
  PyObject *legendAddGroup( PyObject *, PyObject *args )
  {
    const char *name = nullptr;
    int expand = 1;
    long long parent = 0;
    int byIndex = 0;
    if ( !PyArg_ParseTuple( args, "spLp", &name, &expand, &parent, &byIndex ) )
      return nullptr;
    int row = -1;
    if ( sAppInterface )
    {
      SkrPythonUnlock unlock;
      if ( SkrLegendInterface *legend = sAppInterface.data()->legendInterface() )
      {
        row = byIndex ? legend->addGroup( utf8Text( name ), expand, static_cast<int>( parent ) )
              : legend->addGroup( utf8Text( name ), expand, reinterpret_cast<QTreeWidgetItem *>( static_cast<quintptr>( parent ) ) );
      }
    }
    return PyLong_FromLong( row );
  }

  // shortcutOp(name, action address, default shortcut) -> bool
  PyObject *shortcutOp( PyObject *, PyObject *args )
  {
    const char *name = nullptr;
    unsigned long long address = 0;
    const char *shortcut = nullptr;
    if ( !PyArg_ParseTuple( args, "sKs", &name, &address, &shortcut ) )
      return nullptr;
    const QString op = utf8Text( name );
    const bool registering = op == QLatin1String( "registerShortcutAction" );
    if ( !registering && op != QLatin1String( "unregisterShortcutAction" ) )
      return unknownName( "shortcut operation", name );
    QAction *action = reinterpret_cast<QAction *>( static_cast<quintptr>( address ) );
    bool ok = false;
    if ( sAppInterface && action )
    {
      const QString s = utf8Text( shortcut );
      SkrPythonUnlock unlock;
      ok = registering ? sAppInterface->registerShortcutAction( action, s ) : sAppInterface->unregisterShortcutAction( action );
    }
    return PyBool_FromLong( ok );
  }

  // openURL(url, use documentation directory)
  PyObject *openURL( PyObject *, PyObject *args )
  {
    const char *url = nullptr;
    int docDir = 1;
    if ( !PyArg_ParseTuple( args, "sp", &url, &docDir ) )
      return nullptr;
    if ( sAppInterface )
    {
      const QString u = utf8Text( url );
      SkrPythonUnlock unlock;
      sAppInterface->openURL( u, docDir );
    }
    Py_RETURN_NONE;
  }

  // showFeatureForm(layer address, feature address, flag) -> bool
  PyObject *showFeatureForm( PyObject *, PyObject *args )
  {
    unsigned long long layerAddress = 0;
    unsigned long long featureAddress = 0;
    int flag = 0;
    if ( !PyArg_ParseTuple( args, "KKp", &layerAddress, &featureAddress, &flag ) )
      return nullptr;
    SkrMapLayer *layer = reinterpret_cast<SkrMapLayer *>( static_cast<quintptr>( layerAddress ) );
    SkrFeature *feature = reinterpret_cast<SkrFeature *>( static_cast<quintptr>( featureAddress ) );
    bool ok = false;
    if ( sAppInterface && feature )
    {
      SkrPythonUnlock unlock;
      ok = sAppInterface->showFeatureForm( qobject_cast<SkrVectorLayer *>( layer ), *feature, flag );
    }
    return PyBool_FromLong( ok );
  }

  PyMethodDef sAppMethods[] =
  {
    { "getObject", getObject, METH_VARARGS, "getObject(name): address of a menu, toolbar, action or window, or None" },
    { "zoom", zoom, METH_VARARGS, "zoom(name): runs a zoom command" },
    { "actionOp", actionOp, METH_VARARGS, "actionOp(name, action): a toolbar or menu operation on one action" },
    { "menuOp", menuOp, METH_VARARGS, "menuOp(name, menu, action): adds or removes a plugin menu entry" },
    { "addVectorLayer", addVectorLayer, METH_VARARGS, "addVectorLayer(path, baseName, providerKey)" },
    { "addRasterFile", addRasterFile, METH_VARARGS, "addRasterFile(path, baseName)" },
    { "addRasterLayer", addRasterLayer, METH_VARARGS, "addRasterLayer(url, baseName, providerKey, layers, styles, format, crs)" },
    { "addProject", addProject, METH_VARARGS, "addProject(path) -> bool" },
    { "fileNew", fileNew, METH_VARARGS, "fileNew(promptToSave)" },
    { "activeLayer", activeLayer, METH_NOARGS, "activeLayer() -> address or None" },
    { "setActiveLayer", setActiveLayer, METH_VARARGS, "setActiveLayer(layer) -> bool" },
    { "addToolBar", addToolBar, METH_VARARGS, "addToolBar(title) -> address" },
    { "composerViews", composerViews, METH_NOARGS, "composerViews() -> list of addresses" },
    { "addDockWidget", addDockWidget, METH_VARARGS, "addDockWidget(area, dock)" },
    { "removeDockWidget", removeDockWidget, METH_VARARGS, "removeDockWidget(dock)" },
    { "layerOp", layerOp, METH_VARARGS, "layerOp(name, layer)" },
    { "legendAddGroup", legendAddGroup, METH_VARARGS, "legendAddGroup(name, expand, parent, byIndex) -> row" },
    { "shortcutOp", shortcutOp, METH_VARARGS, "shortcutOp(name, action, defaultShortcut) -> bool" },
    { "openURL", openURL, METH_VARARGS, "openURL(url, useDocDirectory)" },
    { "showFeatureForm", showFeatureForm, METH_VARARGS, "showFeatureForm(layer, feature, flag) -> bool" },
    { nullptr, nullptr, 0, nullptr }
  };

  PyModuleDef sAppModule =
  {
    PyModuleDef_HEAD_INIT,
    "_skerryapp",
    "The running application's plugin interface (used by skerry.utils.SkerryInterface).",
    -1,
    sAppMethods,
    nullptr, nullptr, nullptr, nullptr
  };
}

PyObject *SkrPythonAppModule::init()
{
  return PyModule_Create( &sAppModule );
}

void SkrPythonAppModule::registerBuiltin()
{
  PyImport_AppendInittab( "_skerryapp", &SkrPythonAppModule::init );
}

void SkrPythonAppModule::setInterface( SkerryInterface *iface )
{
  sAppInterface = iface;
}
