/*
 * Shows the switches as a tree of check boxes and moves their states between the tree, the
 * settings store and INI files. The names in the first column, joined from the top level down,
 * form the key under "/Customization", so the tree's shape is also the layout of the store. One
 * pair of recursive walks, treeToSettings() and settingsToTree(), serves both the store and the
 * files. Ticking, loading a file and catching a click change only the tree; apply() is what stores
 * the result. In catch mode a click on a widget is turned into such a path to find its item.
 */
#include "skrcustomizationdialog.h"

#include "skrapplication.h"
#include "skrcustomization.h"
#include "skrlogger.h"
#include "skrshowntext.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

// The window is a QMainWindow and not a QDialog, so SkrCustomization::customizeWidget() does not
// trim it when it is shown.
SkrCustomizationDialog::SkrCustomizationDialog( QWidget *parent )
  : QMainWindow( parent )
  , mLastDirKey( QStringLiteral( "/UI/lastCustomizationDir" ) )
  , mSettings( SkrCustomization::storeFormat(), QSettings::UserScope, QStringLiteral( "Skerry" ), SkrCustomization::storeApplicationName() )
{
  setupUi( this );
  init();
  treeWidget->setHeaderLabels( QStringList { tr( "Object name" ), tr( "Label" ), tr( "Description" ) } );

  connect( buttonBox->button( QDialogButtonBox::Ok ), &QAbstractButton::clicked, this, &SkrCustomizationDialog::ok );
  connect( buttonBox->button( QDialogButtonBox::Apply ), &QAbstractButton::clicked, this, &SkrCustomizationDialog::apply );
  connect( buttonBox->button( QDialogButtonBox::Cancel ), &QAbstractButton::clicked, this, &SkrCustomizationDialog::cancel );
  connect( buttonBox->button( QDialogButtonBox::Reset ), &QAbstractButton::clicked, this, &SkrCustomizationDialog::reset );
}

void SkrCustomizationDialog::init()
{
  // Without a usable description file the tree holds only the main window's items.
  if ( QTreeWidgetItem *widgets = createTreeItemWidgets() )
  {
    treeWidget->insertTopLevelItem( 0, widgets );
    widgets->setExpanded( true );
  }
  // The tree owns these items from here on. The list is filled by
  // SkrCustomization::applyToMainWindow(), which therefore has to run before this window is made.
  treeWidget->insertTopLevelItems( 0, SkrCustomization::instance()->takeMainWindowItems() );
  for ( int i = 0; i < treeWidget->topLevelItemCount(); ++i )
    treeWidget->topLevelItem( i )->setExpanded( true );

  // The items are made ticked; this gives them their stored states.
  reset();

  treeWidget->sortItems( 0, Qt::AscendingOrder );
  treeWidget->resizeColumnToContents( 0 );
}

QTreeWidgetItem *SkrCustomizationDialog::createTreeItemWidgets()
{
  QFile file( SkrApplication::pkgDataPath() + QStringLiteral( "/resources/customization.xml" ) );
  if ( !file.open( QIODevice::ReadOnly ) )
    return nullptr;
  QDomDocument doc;
  if ( !doc.setContent( &file ) )
    return nullptr;
  const QDomElement root = doc.documentElement();
  if ( root.tagName() != QLatin1String( "skerrywidgets" ) )
    return nullptr;
  QTreeWidgetItem *item = readWidgetsXmlNode( root );
  // The root has to carry this name, because dialogs are looked up under "Customization/Widgets"
  // and switchWidget() builds its paths with the same first part.
  item->setText( 0, QStringLiteral( "Widgets" ) );
  return item;
}

// Turns an element and everything below it into items, one level of the tree for each level of the
// XML. The objectName attributes have to follow the real nesting of the widgets, since they make
// up the key.
QTreeWidgetItem *SkrCustomizationDialog::readWidgetsXmlNode( const QDomElement &element )
{
  const QString name = element.attribute( QStringLiteral( "objectName" ) );
  QTreeWidgetItem *item = new QTreeWidgetItem( QStringList { name, element.attribute( QStringLiteral( "label" ), name ),
                                                             element.attribute( QStringLiteral( "description" ) ) } );
  const QString className = element.attribute( QStringLiteral( "class" ) );
  if ( className.size() > 1 )
  {
    // The first letter of the class name is dropped: "QPushButton" gives
    // "/customization/pushbutton.png". The size check above makes sure that something is left. A
    // missing picture only means an item without an icon.
    const QString iconFile = SkrApplication::iconPath( QStringLiteral( "/customization/" ) + className.toLower().mid( 1 ) + QStringLiteral( ".png" ) );
    if ( QFile::exists( iconFile ) )
      item->setIcon( 0, QIcon( iconFile ) );
  }
  item->setFlags( Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable );
  item->setCheckState( 0, Qt::Checked );

  // Inserting at 0 reverses the order of the siblings, which does not matter because init() sorts
  // the tree.
  for ( QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement() )
    item->insertChild( 0, readWidgetsXmlNode( child ) );
  return item;
}

// Resolves one part of the path per call. For "/Widgets/D/ok" the top level is searched for
// "Widgets", then its children for "D", then those of "D" for "ok". The first item with a matching
// name is followed and later siblings of the same name are not tried. Returns null when a part has
// no match.
QTreeWidgetItem *SkrCustomizationDialog::item( const QString &path, QTreeWidgetItem *parent ) const
{
  QString rest = path;
  if ( rest.startsWith( QLatin1Char( '/' ) ) )
    rest = rest.mid( 1 );
  QStringList parts = rest.split( QLatin1Char( '/' ) );
  const QString first = parts.takeFirst();

  if ( !parent )
  {
    for ( int i = 0; i < treeWidget->topLevelItemCount(); ++i )
    {
      QTreeWidgetItem *top = treeWidget->topLevelItem( i );
      if ( top->text( 0 ) == first )
        return parts.isEmpty() ? top : item( parts.join( QLatin1Char( '/' ) ), top );
    }
    SkrDebug( QStringLiteral( "not found" ) );
    return nullptr;
  }

  for ( int i = 0; i < parent->childCount(); ++i )
  {
    QTreeWidgetItem *child = parent->child( i );
    if ( child->text( 0 ) == first )
      return parts.isEmpty() ? child : item( parts.join( QLatin1Char( '/' ) ), child );
  }
  SkrDebug( QStringLiteral( "not found" ) );
  return nullptr;
}

bool SkrCustomizationDialog::itemChecked( const QString &path ) const
{
  QTreeWidgetItem *found = item( path );
  // An unknown path counts as checked, in line with an absent key meaning shown.
  return !found || found->checkState( 0 ) == Qt::Checked;
}

void SkrCustomizationDialog::setItemChecked( const QString &path, bool on )
{
  if ( QTreeWidgetItem *found = item( path ) )
    found->setCheckState( 0, on ? Qt::Checked : Qt::Unchecked );
}

// Writes the ticked items too, so that switching something on again replaces the false stored
// earlier. An item "b" under "a" goes to "/Customization/a/b".
void SkrCustomizationDialog::itemToSettings( const QString &path, QTreeWidgetItem *item, QSettings &settings ) const
{
  const QString name = item->text( 0 );
  // A nameless item has no key of its own; it is passed over together with everything below it.
  if ( name.isEmpty() )
    return;
  const QString key = path + QLatin1Char( '/' ) + name;
  settings.setValue( key, item->checkState( 0 ) == Qt::Checked );
  for ( int i = 0; i < item->childCount(); ++i )
    itemToSettings( key, item->child( i ), settings );
}

void SkrCustomizationDialog::settingsToItem( const QString &path, QTreeWidgetItem *item, QSettings &settings )
{
  const QString name = item->text( 0 );
  if ( name.isEmpty() )
    return;
  const QString key = path + QLatin1Char( '/' ) + name;
  // An absent key ticks the item, so reading sets the state of each named item and does not merge
  // with the ticks that were there.
  item->setCheckState( 0, settings.value( key, true ).toBool() ? Qt::Checked : Qt::Unchecked );
  for ( int i = 0; i < item->childCount(); ++i )
    settingsToItem( key, item->child( i ), settings );
}

bool SkrCustomizationDialog::treeToSettings( QSettings &settings ) const
{
  for ( int i = 0; i < treeWidget->topLevelItemCount(); ++i )
    itemToSettings( QStringLiteral( "/Customization" ), treeWidget->topLevelItem( i ), settings );
  // Writing is otherwise delayed; the sync forces it now, so that the status reflects whether it
  // worked.
  settings.sync();
  return settings.status() == QSettings::NoError;
}

void SkrCustomizationDialog::settingsToTree( QSettings &settings )
{
  for ( int i = 0; i < treeWidget->topLevelItemCount(); ++i )
    settingsToItem( QStringLiteral( "/Customization" ), treeWidget->topLevelItem( i ), settings );
}

// Stores the ticks without trimming anything itself. A dialog follows the new switches when it is
// next shown, the main window when applyToMainWindow() next runs.
void SkrCustomizationDialog::apply()
{
  const bool written = treeToSettings( mSettings );
  // Kept in the main settings, not in the store. With this status loadDefault() no longer copies
  // the package's switches.
  QSettings().setValue( SkrCustomization::instance()->statusPath(), SkrCustomization::User );
  if ( !written )
    SkrShownText::warning( this, tr( "Customization" ),
                           tr( "The customization could not be stored in %1." ).arg( QDir::toNativeSeparators( mSettings.fileName() ) ) );
}

// The window is only hidden, so the tree and its contents are there when it is opened again.
void SkrCustomizationDialog::ok()
{
  apply();
  hide();
}

void SkrCustomizationDialog::cancel()
{
  hide();
}

// Goes back to the switches last stored, not to the package's defaults, and drops ticks that were
// not applied.
void SkrCustomizationDialog::reset()
{
  mSettings.sync();
  settingsToTree( mSettings );
}

bool SkrCustomizationDialog::saveToFile( const QString &fileName, QString &error ) const
{
  QSettings fileSettings( fileName, QSettings::IniFormat );
  if ( !treeToSettings( fileSettings ) )
  {
    error = tr( "The customization could not be written to %1." ).arg( QDir::toNativeSeparators( fileName ) );
    return false;
  }
  // the settings class reports no error for a file it may not create: check that it is there
  if ( !QFileInfo::exists( fileName ) )
  {
    error = tr( "The customization could not be written to %1." ).arg( QDir::toNativeSeparators( fileName ) );
    return false;
  }
  return true;
}

// Changes only the ticks: the store keeps its switches until apply(). A file that fails either
// check leaves the tree as it was.
bool SkrCustomizationDialog::loadFromFile( const QString &fileName, QString &error )
{
  // QSettings takes a missing file for an empty one without an error, and an empty one would tick
  // the whole tree.
  if ( !QFileInfo( fileName ).isReadable() )
  {
    error = tr( "The customization file %1 cannot be read." ).arg( QDir::toNativeSeparators( fileName ) );
    return false;
  }
  QSettings fileSettings( fileName, QSettings::IniFormat );
  if ( fileSettings.status() != QSettings::NoError )
  {
    error = tr( "The customization file %1 is not a valid INI file." ).arg( QDir::toNativeSeparators( fileName ) );
    return false;
  }
  settingsToTree( fileSettings );
  return true;
}

// setupUi() connects this slot through its name, made of the action's object name and the signal.
// Renaming either one alone breaks the connection silently at build time; the other
// on_..._triggered() slots depend on this too.
void SkrCustomizationDialog::on_actionSave_triggered( bool checked )
{
  Q_UNUSED( checked )
  QSettings mySettings;
  const QString lastDir = mySettings.value( mLastDirKey, QStringLiteral( "." ) ).toString();
  const QString fileName = QFileDialog::getSaveFileName( this, tr( "Choose a customization INI file" ), lastDir,
                           tr( "Customization files (*.ini)" ) );
  if ( fileName.isEmpty() )
    return;
  // Remembered as soon as a file is chosen, whether or not the saving works. Loading shares the
  // key, so both start in the same folder.
  mySettings.setValue( mLastDirKey, QFileInfo( fileName ).absoluteDir().absolutePath() );

  QString error;
  if ( !saveToFile( fileName, error ) )
    SkrShownText::warning( this, tr( "Customization" ), error );
}

void SkrCustomizationDialog::on_actionLoad_triggered( bool checked )
{
  Q_UNUSED( checked )
  QSettings mySettings;
  const QString lastDir = mySettings.value( mLastDirKey, QStringLiteral( "." ) ).toString();
  const QString fileName = QFileDialog::getOpenFileName( this, tr( "Choose a customization INI file" ), lastDir,
                           tr( "Customization files (*.ini)" ) );
  if ( fileName.isEmpty() )
    return;
  mySettings.setValue( mLastDirKey, QFileInfo( fileName ).absoluteDir().absolutePath() );

  QString error;
  if ( !loadFromFile( fileName, error ) )
    SkrShownText::warning( this, tr( "Customization" ), error );
}

void SkrCustomizationDialog::on_actionExpandAll_triggered( bool checked )
{
  Q_UNUSED( checked )
  treeWidget->expandAll();
}

void SkrCustomizationDialog::on_actionCollapseAll_triggered( bool checked )
{
  Q_UNUSED( checked )
  treeWidget->collapseAll();
}

void SkrCustomizationDialog::on_actionSelectAll_triggered( bool checked )
{
  Q_UNUSED( checked )
  const QList<QTreeWidgetItem *> items = treeWidget->findItems( QStringLiteral( "*" ), Qt::MatchWildcard | Qt::MatchRecursive, 0 );
  for ( QTreeWidgetItem *found : items )
    found->setCheckState( 0, Qt::Checked );
}

// Builds the path from the inside out: each call puts the widget's name in front and goes on with
// its parent. A button "ok" in "frame" in dialog "D" grows from "ok" to "frame/ok" and ends as
// "/D/frame/ok". It stops at the nearest dialog because customizeWidget() starts its keys there.
QString SkrCustomizationDialog::widgetPath( QWidget *widget, const QString &path )
{
  QString myPath = path;
  if ( !SkrCustomization::internalWidgetNames.contains( widget->objectName() ) )
    myPath = myPath.isEmpty() ? widget->objectName() : widget->objectName() + QLatin1Char( '/' ) + myPath;

  if ( !widget->parentWidget() || widget->inherits( "QDialog" ) )
    return QLatin1Char( '/' ) + myPath;
  return widgetPath( widget->parentWidget(), myPath );
}

// Returns true only when an item was toggled, and preNotify() passes that on as its done flag. In
// the other cases the click goes to the widget as usual.
bool SkrCustomizationDialog::switchWidget( QWidget *widget, QMouseEvent *event )
{
  Q_UNUSED( event )
  if ( !actionCatch->isChecked() )
    return false;
  // Clicks in this window have to work normally, or catch mode could not be switched off with the
  // mouse.
  if ( widget == this || isAncestorOf( widget ) )
    return false;

  QString path = widgetPath( widget );
  if ( path.startsWith( QLatin1String( "/SkerryApp" ) ) )
  {
    // of the main window only toolbars and their buttons are caught
    if ( widget->inherits( "QToolBar" ) )
    {
      path = QStringLiteral( "/Toolbars/" ) + widget->objectName();
    }
    else if ( widget->inherits( "QToolButton" ) )
    {
      QToolButton *button = qobject_cast<QToolButton *>( widget );
      // The tree lists a toolbar's actions, not its buttons, so the button is found through its
      // default action: toolbar "T" and action "a" give "/Toolbars/T/a". A button without such an
      // action has no item.
      if ( !button || !button->defaultAction() || !button->parentWidget() )
        return false;
      path = QStringLiteral( "/Toolbars/" ) + button->parentWidget()->objectName() + QLatin1Char( '/' )
             + button->defaultAction()->objectName();
    }
    else
    {
      return false;
    }
  }
  else
  {
    path = QStringLiteral( "/Widgets" ) + path;
  }

  QTreeWidgetItem *found = item( path );
  if ( !found )
    return false; // nothing here to toggle: the click is the widget's

  const bool on = found->checkState( 0 ) != Qt::Checked;
  found->setCheckState( 0, on ? Qt::Checked : Qt::Unchecked );
  // Brings the toggled item into view, so the user sees which switch the click changed.
  treeWidget->scrollToItem( found, QAbstractItemView::PositionAtCenter );
  treeWidget->clearSelection();
  found->setSelected( true );
  // The tint only marks the widget as switched off while it is still on screen.
  widget->setStyleSheet( on ? QString() : QStringLiteral( "background-color: #FFCCCC;" ) );
  return true;
}
