/*
 * Lists the native plugin libraries and Python packages that can be found, lets the user tick
 * them, and on acceptance unloads the loaded ones whose tick is gone. The constructor creates the
 * models, appends the native rows, then the Python rows, and sorts them. The tick lives in the
 * SkrDetailedItemData stored in each row: clicks, selectAll() and clearAll() rewrite it, unload()
 * and selectedPlugins() read it. The view shows a sorted and filtered proxy, while the loops here
 * walk the source model.
 */
#include "skrpluginmanager.h"

#include "skerryplugin.h"
#include "skrapplication.h"
#include "skrdetaileditemdata.h"
#include "skrdetaileditemdelegate.h"
#include "skrlogger.h"
#include "skrpluginregistry.h"
#include "skrproviderregistry.h"
#include "skrpythonbridge.h"
#include "skrshowntext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <cstring>

namespace
{
  // Qt::UserRole itself holds the SkrDetailedItemData. ROLE_KEY holds the key the registry is
  // asked by, ROLE_FILE the library's file name or the prefixed package name, and ROLE_DIRECTORY
  // is set for native rows only.
  const int ROLE_FILE = Qt::UserRole + 1;
  const int ROLE_KEY = Qt::UserRole + 2;
  const int ROLE_DIRECTORY = Qt::UserRole + 3;

  const char *const PYTHON_PREFIX = "python:";

  QString defaultPluginIcon()
  {
    const QString icon = QDir::cleanPath( SkrApplication::defaultThemePath() + QStringLiteral( "/plugin.png" ) );
    // a theme without a plugin image: the plugin manager's own
    return QFile::exists( icon ) ? icon : QDir::cleanPath( SkrApplication::defaultThemePath() + QStringLiteral( "/mActionShowPluginManager.png" ) );
  }

  SkrDetailedItemData itemDataOf( const QStandardItem *item )
  {
    return item->data( Qt::UserRole ).value<SkrDetailedItemData>();
  }
}

SkrPluginManager::SkrPluginManager( SkrPythonBridge *bridge, QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
  , mPythonBridge( bridge )
{
  setupUi( this );
  qRegisterMetaType<SkrDetailedItemData>( "SkrDetailedItemData" );

  // getPluginDescriptions() reads its first directory back from this label, so the label has to be
  // filled before.
  SkrShownText::setText( lblPluginDir, SkrProviderRegistry::instance()->libraryDirectory().path() );
  setTable();
  getPluginDescriptions();
  getPythonPluginDescriptions();
  mModelProxy->sort( 0, Qt::AscendingOrder );

  QPushButton *selectAllButton = buttonBox->addButton( tr( "&Select All" ), QDialogButtonBox::ActionRole );
  selectAllButton->setObjectName( QStringLiteral( "btnSelectAll" ) );
  connect( selectAllButton, &QPushButton::clicked, this, &SkrPluginManager::selectAll );
  QPushButton *clearAllButton = buttonBox->addButton( tr( "&Clear All" ), QDialogButtonBox::ActionRole );
  clearAllButton->setObjectName( QStringLiteral( "btnClearAll" ) );
  connect( clearAllButton, &QPushButton::clicked, this, &SkrPluginManager::clearAll );

  leFilter->setFocus( Qt::MouseFocusReason );
  // the installer is a Python plugin of its own; it is reached by name only
  btnPluginInstaller->hide();
}

SkrPluginManager::~SkrPluginManager()
{
  // The proxy reads from the source model, so it goes first. The model was made without a parent
  // and would leak without its own delete; the proxy has the dialog as parent, but deleting it
  // here takes it off the dialog's children.
  delete mModelProxy;
  mModelProxy = nullptr;
  delete mModelPlugins;
  mModelPlugins = nullptr;
}

void SkrPluginManager::setTable()
{
  mModelPlugins = new QStandardItemModel( 0, 1 );
  mModelProxy = new QSortFilterProxyModel( this );
  mModelProxy->setSourceModel( mModelPlugins );
  vwPlugins->setModel( mModelProxy );
  vwPlugins->setFocus();
  vwPlugins->setItemDelegateForColumn( 0, new SkrDetailedItemDelegate( vwPlugins ) );
}

void SkrPluginManager::getPluginDescriptions()
{
  SkrPluginRegistry *registry = SkrPluginRegistry::instance();

  QStringList directories { lblPluginDir->text() };
  const QString searchPaths = QSettings().value( QStringLiteral( "plugins/searchPathsForPlugins" ), QString() ).toString();
  if ( !searchPaths.isEmpty() )
  {
    QStringList extra = searchPaths.split( QLatin1Char( '|' ), Qt::KeepEmptyParts );
    // an empty entry names no directory (not the working directory)
    extra.removeAll( QString() );
    directories << extra;
  }

  for ( const QString &directory : qAsConst( directories ) )
  {
    const QStringList libraries = SkrPluginRegistry::pluginLibraries( directory );
    if ( libraries.isEmpty() )
    {
      // the other directories are listed all the same
      SkrShownText::information( this, tr( "No Plugins" ), tr( "No SKERRY plugins found in %1" ).arg( directory ) );
      continue;
    }

    for ( const QString &entry : libraries )
    {
      const QString path = QStringLiteral( "%1/%2" ).arg( directory, entry );
      QLibrary library( path );
      if ( !library.load() )
      {
        SkrDebug( QStringLiteral( "Failed to load: %1 (%2)" ).arg( library.fileName(), library.errorString() ) );
        continue;
      }

      // the texts are copies: the library is closed again below unless a plugin of it runs
      bool hasName = false, hasDescription = false, hasCategory = false, hasVersion = false, hasIcon = false;
      // The "type" function marks a plugin. A library without it gets none of its text functions
      // called and is left out below.
      const bool hasType = library.resolve( "type" );
      const QString name = hasType ? SkrPluginRegistry::callTextExport( library, "name", &hasName ) : QString();
      const QString description = hasType ? SkrPluginRegistry::callTextExport( library, "description", &hasDescription ) : QString();
      const QString category = hasType ? SkrPluginRegistry::callTextExport( library, "category", &hasCategory ) : QString();
      const QString version = hasType ? SkrPluginRegistry::callTextExport( library, "version", &hasVersion ) : QString();
      const QString icon = hasType ? SkrPluginRegistry::callTextExport( library, "icon", &hasIcon ) : QString();
      // After a successful load this is the full name of the opened file, which the tick test
      // below compares with the registry's.
      const QString fileName = library.fileName();
      // closes the library unless a loaded plugin keeps it open
      library.unload();

      // Name, description and version are required, while category and icon have substitutes. The
      // version is not shown in a native row; only the presence of its function counts.
      if ( !hasType || !hasName || !hasDescription || !hasVersion )
        continue;
      Q_UNUSED( version )

      const QString key = SkrPluginRegistry::pluginKey( path );
      SkrDetailedItemData data;
      data.setTitle( name );
      data.setDetail( description );
      data.setCategory( tr( "Installed in %1 menu/toolbar" ).arg( hasCategory ? category : tr( "Plugins" ) ) );
      data.setRenderAsWidget( false );
      data.setCheckable( true );
      // The key alone does not settle the tick, as another directory may hold a library with the
      // same key: only a row whose file is the loaded one starts ticked.
      data.setChecked( registry->isLoaded( key ) && registry->library( key ) == fileName );
      data.setIcon( hasIcon && !icon.isEmpty() ? icon : defaultPluginIcon() );

      // The list is sorted and filtered by this text, and selectedPlugins() returns it as the
      // plugin's name.
      QStandardItem *item = new QStandardItem( name + QStringLiteral( " - " ) + description );
      item->setData( QVariant::fromValue( data ), Qt::UserRole );
      item->setData( entry, ROLE_FILE );
      item->setData( key, ROLE_KEY );
      item->setData( directory, ROLE_DIRECTORY );
      item->setEditable( false );
      mModelPlugins->appendRow( item );
    }
  }
}

void SkrPluginManager::getPythonPluginDescriptions()
{
  if ( !mPythonBridge || !mPythonBridge->pythonEnabled() )
    return;

  SkrPluginRegistry *registry = SkrPluginRegistry::instance();
  // A metadata answer equal to this text is treated as missing: without name, description or
  // version the package is skipped, while category and icon get defaults.
  const QString error = QStringLiteral( "__error__" );
  const QStringList packages = mPythonBridge->availablePlugins();
  for ( const QString &package : packages )
  {
    // read from the package's metadata file; only a package without one is imported for it
    const QString name = mPythonBridge->pluginMetadata( package, QStringLiteral( "name" ) );
    const QString description = mPythonBridge->pluginMetadata( package, QStringLiteral( "description" ) );
    QString category = mPythonBridge->pluginMetadata( package, QStringLiteral( "category" ) );
    const QString version = mPythonBridge->pluginMetadata( package, QStringLiteral( "version" ) );
    const QString icon = mPythonBridge->pluginMetadata( package, QStringLiteral( "icon" ) );
    if ( name == error || description == error || version == error )
      continue;
    if ( category == error )
      category = tr( "Plugins" );

    const bool compatible = registry->isPythonPluginCompatible( package );
    const QString suffix = compatible ? QString() : QStringLiteral( "  " ) + tr( "[ incompatible ]" );

    QStandardItem *item = new QStandardItem( name + QStringLiteral( " - " ) + description + suffix );
    // The prefix tells selectedPlugins() that this is a Python row; the key beside it stays bare
    // because the registry and the bridge are asked by package name.
    item->setData( QLatin1String( PYTHON_PREFIX ) + package, ROLE_FILE );
    item->setData( package, ROLE_KEY );
    item->setCheckable( false );
    item->setEditable( false );
    item->setEnabled( compatible );

    SkrDetailedItemData data;
    data.setTitle( name + QStringLiteral( " (" ) + version + QStringLiteral( ")" ) + suffix );
    data.setEnabled( compatible );
    data.setDetail( description );
    data.setCategory( tr( "Installed in %1 menu/toolbar" ).arg( category ) );
    data.setCheckable( true );
    data.setRenderAsWidget( false );

    QString iconPath;
    // No icon gives the default one, a relative path such as "icon.png" is joined to the package's
    // directory, as in "/p/depot/icon.png", and an absolute path is used as it is.
    if ( icon == error || icon.isEmpty() )
    {
      iconPath = defaultPluginIcon();
    }
    else if ( QFileInfo( icon ).isRelative() )
    {
      // the package name is a checked identifier, so it can stand in the expression
      QString directory;
      if ( !SkrPythonBridge::isValidPackageName( package )
           || !mPythonBridge->evaluate( QStringLiteral( "__import__('skerry.utils').utils.pluginDirectory('%1')" ).arg( package ), directory ) )
        directory.clear();
      iconPath = directory + QLatin1Char( '/' ) + icon;
    }
    else
    {
      iconPath = icon;
    }
    data.setIcon( iconPath );
    // The registry answers for native and Python plugins alike, so the kind is tested too; a
    // native plugin under the same key does not tick this row.
    data.setChecked( registry->isLoaded( package ) && registry->isPythonPlugin( package ) );

    item->setData( QVariant::fromValue( data ), Qt::UserRole );
    mModelPlugins->appendRow( item );
  }
}

void SkrPluginManager::on_vwPlugins_clicked( const QModelIndex &index )
{
  if ( index.column() != 0 )
    return;
  // The index belongs to the proxy: with sorting or a filter, row 0 of the view can be row 5 of
  // mModelPlugins, so it has to be translated before the item can be looked up.
  const QModelIndex source = mModelProxy->mapToSource( index );
  QStandardItem *item = mModelPlugins->itemFromIndex( source );
  if ( !item )
    return;
  SkrDetailedItemData data = itemDataOf( item );
  if ( !data.isEnabled() )
    return;
  data.setChecked( !data.isChecked() );
  item->setData( QVariant::fromValue( data ), Qt::UserRole );
}

void SkrPluginManager::accept()
{
  unload();
  done( QDialog::Accepted );
}

void SkrPluginManager::selectAll()
{
  // The loop walks the source model, so rows hidden by the filter are ticked too.
  for ( int row = 0; row < mModelPlugins->rowCount(); ++row )
  {
    QStandardItem *item = mModelPlugins->item( row, 0 );
    SkrDetailedItemData data = itemDataOf( item );
    data.setChecked( true );
    item->setData( QVariant::fromValue( data ), Qt::UserRole );
  }
}

void SkrPluginManager::clearAll()
{
  for ( int row = 0; row < mModelPlugins->rowCount(); ++row )
  {
    QStandardItem *item = mModelPlugins->item( row, 0 );
    SkrDetailedItemData data = itemDataOf( item );
    data.setChecked( false );
    item->setData( QVariant::fromValue( data ), Qt::UserRole );
  }
}

void SkrPluginManager::on_leFilter_textChanged( QString text )
{
  // The typed text is a case-insensitive pattern searched for in the rows' "name - description"
  // text; an empty text shows every row. "map(" is no valid pattern and is searched for as
  // "map\(".
  QRegularExpression expression( text, QRegularExpression::CaseInsensitiveOption );
  // a half-typed pattern filters by its plain text
  if ( !expression.isValid() )
    expression = QRegularExpression( QRegularExpression::escape( text ), QRegularExpression::CaseInsensitiveOption );
  mModelProxy->setFilterRegularExpression( expression );
}

// Handles the rows that are unticked and still loaded; other unticked rows are passed over, so
// their settings stay as they are. The false written under "/PythonPlugins/" or "/Plugins/" plus
// the key records that the plugin was switched off.
void SkrPluginManager::unload()
{
  SkrPluginRegistry *registry = SkrPluginRegistry::instance();
  QSettings settings;
  for ( int row = 0; row < mModelPlugins->rowCount(); ++row )
  {
    QStandardItem *item = mModelPlugins->item( row, 0 );
    if ( itemDataOf( item ).isChecked() )
      continue;
    const QString key = item->data( ROLE_KEY ).toString();
    if ( !registry->isLoaded( key ) )
      continue;

    if ( registry->isPythonPlugin( key ) )
    {
      if ( mPythonBridge && mPythonBridge->pythonEnabled() && mPythonBridge->pluginUnloadable( key ) )
      {
        mPythonBridge->deactivatePlugin( key );
        settings.setValue( QStringLiteral( "/PythonPlugins/" ) + key, false );
      }
    }
    else
    {
      if ( SkerryPlugin *plugin = registry->plugin( key ) )
      {
        // unloadGui() runs the plugin's own code. An exception from it must not end the loop: this
        // plugin's setting and registry entry and the remaining rows are still dealt with. The
        // pointer is not used after the call.
        try
        {
          plugin->unloadGui();
        }
        catch ( ... )
        {
          SkrDebug( QStringLiteral( "the plugin %1 failed to unload" ).arg( key ) );
        }
      }
      settings.setValue( QStringLiteral( "/Plugins/" ) + key, false );
    }
    registry->removePlugin( key );
  }
  registry->dump();
}

// Returns the ticked rows in source order, not as sorted on screen. Plugins that were loaded
// before and kept their tick are included, so the caller has to expect them.
QList<SkrPluginListItem> SkrPluginManager::selectedPlugins()
{
  QList<SkrPluginListItem> selected;
  for ( int row = 0; row < mModelPlugins->rowCount(); ++row )
  {
    const QStandardItem *item = mModelPlugins->item( row, 0 );
    if ( !itemDataOf( item ).isChecked() )
      continue;
    const QString file = item->data( ROLE_FILE ).toString();
    // "python:depot" loses its 7 prefix characters and gives the package "depot"; a native row
    // gives a full path such as "/plugins/libgrid.so".
    if ( file.startsWith( QLatin1String( PYTHON_PREFIX ) ) )
      selected << SkrPluginListItem( item->text(), file.mid( int( strlen( PYTHON_PREFIX ) ) ), true );
    else
      selected << SkrPluginListItem( item->text(), item->data( ROLE_DIRECTORY ).toString() + QDir::separator() + file, false );
  }
  return selected;
}

void SkrPluginManager::showPluginInstaller()
{
  if ( !mPythonBridge || !mPythonBridge->pythonEnabled() )
    return;
  // The dialog reaches Python as a number, its address, which wrapinstance turns into a QWidget
  // object. The cast to QWidget comes first because the address of that base can differ from the
  // dialog's own when a class has several bases.
  const QString wrap = QStringLiteral( "_skerry_plugin_manager = wrapinstance( %1, QtGui.QWidget )" )
                       .arg( static_cast<qulonglong>( reinterpret_cast<quintptr>( static_cast<QWidget *>( this ) ) ) );
  if ( !mPythonBridge->runCodeUnchecked( wrap, true ) )
    SkrDebug( QStringLiteral( "wrapinstance error: " ) + wrap );

  if ( !mPythonBridge->runCodeUnchecked( QStringLiteral( "plugins['plugin_depot'].run( _skerry_plugin_manager )" ), true ) )
  {
    QString className;
    QString text;
    mPythonBridge->lastError( className, text );
    SkrShownText::warning( this, tr( "Error" ), tr( "Failed to open plugin installer!" ) );
    mPythonBridge->runCodeUnchecked( QStringLiteral( "del _skerry_plugin_manager" ), true );
  }
}
