/*
 * Manages a style library of named symbols and color ramps, with one tab and one list for each
 * kind. Actions work on the current tab: they take an object from the library, edit it in a
 * dialog, store it under its name, and then rebuild both lists from the library. Renaming in the
 * list is the exception, as it updates the edited item itself. Changes stay in memory and set
 * mModified; saveStyle, called whenever the dialog finishes, writes them to the library's file.
 * The library may be null, which leaves the lists empty and the actions without effect.
 */
#include "skrstylev2managerdialog.h"

#include "skrshowntext.h"
#include "skrsourceaccess.h"
#include "skrstylev2.h"
#include "skrsymbollayerv2utils.h"
#include "skrsymbolv2.h"
#include "skrsymbolv2propertiesdialog.h"
#include "skrvectorcolorbrewercolorrampv2.h"
#include "skrvectorcolorbrewercolorrampv2dialog.h"
#include "skrvectorcolorrampv2.h"
#include "skrvectorgradientcolorrampv2.h"
#include "skrvectorgradientcolorrampv2dialog.h"
#include "skrvectorrandomcolorrampv2.h"
#include "skrvectorrandomcolorrampv2dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

#include <memory>

namespace
{
  // The library name is stored apart from the item's text. During an edit in the list the text
  // already holds the new name, and this role still gives the old one.
  constexpr int NameRole = Qt::UserRole;
  const QSize SymbolIconSize( 48, 48 );
  const QSize RampIconSize( 64, 16 );

  QString styleFileFilter()
  {
    return QObject::tr( "Style files" ) + QStringLiteral( " (*.xml)" );
  }
}

SkrStyleV2ManagerDialog::SkrStyleV2ManagerDialog( SkrStyleV2 *style, QWidget *parent )
  : QDialog( parent )
  , mStyle( style )
{
  setupUi( this );

  connect( btnAddItem, &QPushButton::clicked, this, &SkrStyleV2ManagerDialog::addItem );
  connect( btnEditItem, &QPushButton::clicked, this, &SkrStyleV2ManagerDialog::editItem );
  connect( btnRenameItem, &QPushButton::clicked, this, &SkrStyleV2ManagerDialog::renameSelected );
  connect( btnRemoveItem, &QPushButton::clicked, this, &SkrStyleV2ManagerDialog::removeItem );
  connect( btnImport, &QPushButton::clicked, this, &SkrStyleV2ManagerDialog::importStyle );
  connect( btnExport, &QPushButton::clicked, this, &SkrStyleV2ManagerDialog::exportStyle );
  connect( tabItemType, &QTabWidget::currentChanged, this, &SkrStyleV2ManagerDialog::updateButtons );
  for ( QListWidget *list : { listSymbols, listColorRamps } )
  {
    // itemChanged is sent for changes made by code as well as by the user, so code that alters
    // items in a list blocks the list's signals.
    connect( list, &QListWidget::itemChanged, this, &SkrStyleV2ManagerDialog::itemChanged );
    connect( list, &QListWidget::itemDoubleClicked, this, &SkrStyleV2ManagerDialog::editItem );
    connect( list, &QListWidget::itemSelectionChanged, this, &SkrStyleV2ManagerDialog::updateButtons );
  }

  QSettings settings;
  restoreGeometry( settings.value( QStringLiteral( "/Windows/StyleV2Manager/geometry" ), QByteArray() ).toByteArray() );
  // Any stored number other than ColorRamps selects the symbols tab, so an outdated setting cannot
  // name a tab that does not exist.
  tabItemType->setCurrentIndex( settings.value( QStringLiteral( "/Windows/StyleV2Manager/tab" ), 0 ).toInt() == ColorRamps ? ColorRamps : Symbols );

  populateLists();
}

SkrStyleV2ManagerDialog::~SkrStyleV2ManagerDialog()
{
  // Saved on destruction, so the window state is kept whether the dialog was accepted or rejected.
  QSettings settings;
  settings.setValue( QStringLiteral( "/Windows/StyleV2Manager/geometry" ), saveGeometry() );
  settings.setValue( QStringLiteral( "/Windows/StyleV2Manager/tab" ), tabItemType->currentIndex() );
}

SkrStyleV2ManagerDialog::ItemType SkrStyleV2ManagerDialog::currentItemType() const
{
  return tabItemType->currentIndex() == ColorRamps ? ColorRamps : Symbols;
}

void SkrStyleV2ManagerDialog::setCurrentItemType( ItemType type )
{
  // The enum value is used directly as the tab index, so the order of the tabs has to match the
  // values of ItemType.
  tabItemType->setCurrentIndex( type );
}

QListWidget *SkrStyleV2ManagerDialog::currentList() const
{
  return currentItemType() == ColorRamps ? listColorRamps : listSymbols;
}

// An empty string means that nothing is selected in the current list; the buttons and the actions
// on items rely on that.
QString SkrStyleV2ManagerDialog::currentItemName() const
{
  const QList<QListWidgetItem *> selected = currentList()->selectedItems();
  return selected.isEmpty() ? QString() : selected.first()->data( NameRole ).toString();
}

bool SkrStyleV2ManagerDialog::selectItem( const QString &name )
{
  QListWidget *list = currentList();
  for ( int i = 0; i < list->count(); ++i )
  {
    // Only the current tab's list is searched, and by the stored name rather than the displayed
    // text.
    if ( list->item( i )->data( NameRole ).toString() == name )
    {
      list->setCurrentItem( list->item( i ) );
      return true;
    }
  }
  return false;
}

void SkrStyleV2ManagerDialog::populateLists()
{
  for ( QListWidget *list : { listSymbols, listColorRamps } )
  {
    // While blocked, the lists do not report selection changes, so each way out of this method
    // calls updateButtons itself.
    const QSignalBlocker blocker( list );
    list->clear();
  }
  if ( !mStyle )
  {
    updateButtons();
    return;
  }

  {
    const QSignalBlocker blocker( listSymbols );
    const QStringList names = mStyle->symbolNames();
    for ( const QString &name : names )
    {
      // The library hands over an object that the caller has to delete; here it lives just long
      // enough to draw the icon.
      std::unique_ptr<SkrSymbolV2> symbol( mStyle->symbol( name ) );
      QListWidgetItem *item = new QListWidgetItem( SkrSymbolLayerV2Utils::symbolPreviewIcon( symbol.get(), SymbolIconSize ), name );
      item->setData( NameRole, name );
      // List items are not editable by default, and both renaming in place and renameSelected need
      // this flag.
      item->setFlags( item->flags() | Qt::ItemIsEditable );
      listSymbols->addItem( item );
    }
  }
  {
    const QSignalBlocker blocker( listColorRamps );
    const QStringList names = mStyle->colorRampNames();
    for ( const QString &name : names )
    {
      std::unique_ptr<SkrVectorColorRampV2> ramp( mStyle->colorRamp( name ) );
      QListWidgetItem *item = new QListWidgetItem( SkrSymbolLayerV2Utils::colorRampPreviewIcon( ramp.get(), RampIconSize ), name );
      item->setData( NameRole, name );
      item->setFlags( item->flags() | Qt::ItemIsEditable );
      listColorRamps->addItem( item );
    }
  }
  updateButtons();
}

void SkrStyleV2ManagerDialog::updateButtons()
{
  const bool selected = !currentItemName().isEmpty();
  // Adding, importing and exporting need only a library; the other buttons also need a selected
  // item.
  btnAddItem->setEnabled( mStyle );
  btnEditItem->setEnabled( selected );
  btnRenameItem->setEnabled( selected );
  btnRemoveItem->setEnabled( selected );
  btnImport->setEnabled( mStyle );
  btnExport->setEnabled( mStyle );
}

QString SkrStyleV2ManagerDialog::uniqueName( ItemType type, const QString &name ) const
{
  if ( !mStyle )
    return name;
  const QStringList taken = type == ColorRamps ? mStyle->colorRampNames() : mStyle->symbolNames();
  if ( !taken.contains( name ) )
    return name;
  // Counting starts at 2: with "road" and "road 2" taken, "road" becomes "road 3". The loop ends
  // because the list of taken names is finite.
  for ( int i = 2;; ++i )
  {
    const QString candidate = QStringLiteral( "%1 %2" ).arg( name ).arg( i );
    if ( !taken.contains( candidate ) )
      return candidate;
  }
}

// Asks until the name is usable or the user cancels. An empty result therefore means cancelled,
// and any other result is either free or approved for replacement, so callers can store under it
// without a further check. The library must not be null.
QString SkrStyleV2ManagerDialog::askName( ItemType type, const QString &suggestion )
{
  for ( ;; )
  {
    bool ok = false;
    const QString name = QInputDialog::getText( this, type == ColorRamps ? tr( "Color ramp name" ) : tr( "Symbol name" ),
                         tr( "Name" ), QLineEdit::Normal, suggestion, &ok ).trimmed();
    if ( !ok )
      return QString();
    // A blank name opens the dialog again, starting from the same suggestion; so does declining to
    // replace an existing item.
    if ( name.isEmpty() )
      continue;
    const QStringList taken = type == ColorRamps ? mStyle->colorRampNames() : mStyle->symbolNames();
    if ( !taken.contains( name ) )
      return name;
    // an existing item is replaced only when the user says so
    if ( SkrShownText::question( this, tr( "Name taken" ), tr( "An item named \"%1\" exists. Replace it?" ).arg( name ),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No ) == QMessageBox::Yes )
      return name;
  }
}

// Returns true only when the dialog was accepted. Callers pass an object they own and store it in
// the library only on true, so cancelling leaves the library as it was.
bool SkrStyleV2ManagerDialog::editSymbol( SkrSymbolV2 *symbol )
{
  SkrSymbolV2PropertiesDialog dialog( symbol, nullptr, this );
  return dialog.exec() == QDialog::Accepted;
}

bool SkrStyleV2ManagerDialog::editColorRamp( SkrVectorColorRampV2 *ramp )
{
  if ( !ramp )
    return false;
  // The casts below are unchecked: they are valid because type() tells which class the ramp is. A
  // new kind of ramp needs its own branch here, or it ends in the warning.
  const QString type = ramp->type();
  if ( type == QLatin1String( "gradient" ) )
  {
    SkrVectorGradientColorRampV2Dialog dialog( static_cast<SkrVectorGradientColorRampV2 *>( ramp ), this );
    return dialog.exec() == QDialog::Accepted;
  }
  if ( type == QLatin1String( "random" ) )
  {
    SkrVectorRandomColorRampV2Dialog dialog( static_cast<SkrVectorRandomColorRampV2 *>( ramp ), this );
    return dialog.exec() == QDialog::Accepted;
  }
  if ( type == QLatin1String( "colorbrewer" ) )
  {
    SkrVectorColorBrewerColorRampV2Dialog dialog( static_cast<SkrVectorColorBrewerColorRampV2 *>( ramp ), this );
    return dialog.exec() == QDialog::Accepted;
  }
  SkrShownText::warning( this, tr( "Style Manager" ), tr( "Color ramps of the kind \"%1\" cannot be edited here." ).arg( type ) );
  return false;
}

void SkrStyleV2ManagerDialog::addItem()
{
  if ( !mStyle )
    return;
  const ItemType type = currentItemType();
  bool ok = false;
  if ( type == Symbols )
  {
    const QStringList kinds { tr( "Marker" ), tr( "Line" ), tr( "Fill" ) };
    const QString kind = QInputDialog::getItem( this, tr( "New symbol" ), tr( "Symbol type" ), kinds, 0, false, &ok );
    if ( !ok )
      return;
    // The choice is compared with the same translated texts that were offered, so it works in any
    // language; whatever is neither the second nor the third entry is a marker.
    const Skerry::GeometryType geometry = kind == kinds.at( 1 ) ? Skerry::Line : kind == kinds.at( 2 ) ? Skerry::Polygon : Skerry::Point;
    std::unique_ptr<SkrSymbolV2> symbol( SkrSymbolV2::defaultSymbol( geometry ) );
    // The symbol is edited before it is named. Until it is stored it belongs to the smart pointer,
    // so cancelling at either step deletes it and leaves the library unchanged.
    if ( !symbol || !editSymbol( symbol.get() ) )
      return;
    const QString name = askName( type, uniqueName( type, tr( "new symbol" ) ) );
    if ( name.isEmpty() )
      return;
    // release() gives the symbol up to the library, which owns it from here on.
    mStyle->addSymbol( name, symbol.release() );
  }
  else
  {
    const QStringList kinds { tr( "Gradient" ), tr( "Random" ), tr( "ColorBrewer" ) };
    const QString kind = QInputDialog::getItem( this, tr( "New color ramp" ), tr( "Color ramp type" ), kinds, 0, false, &ok );
    if ( !ok )
      return;
    std::unique_ptr<SkrVectorColorRampV2> ramp;
    if ( kind == kinds.at( 1 ) )
      ramp.reset( new SkrVectorRandomColorRampV2() );
    else if ( kind == kinds.at( 2 ) )
      ramp.reset( new SkrVectorColorBrewerColorRampV2() );
    else
      ramp.reset( new SkrVectorGradientColorRampV2() );
    // Same order as for symbols: edit, then name, then hand over to the library.
    if ( !editColorRamp( ramp.get() ) )
      return;
    const QString name = askName( type, uniqueName( type, tr( "new ramp" ) ) );
    if ( name.isEmpty() )
      return;
    mStyle->addColorRamp( name, ramp.release() );
  }
  // Reached only after an item was stored, as each cancelled step returns earlier.
  mModified = true;
  populateLists();
}

void SkrStyleV2ManagerDialog::editItem()
{
  const QString name = currentItemName();
  if ( !mStyle || name.isEmpty() )
    return;
  if ( currentItemType() == Symbols )
  {
    std::unique_ptr<SkrSymbolV2> symbol( mStyle->symbol( name ) );
    if ( !symbol || !editSymbol( symbol.get() ) )
      return;
    // Stored under its own name, the edited symbol takes the place of the old one.
    mStyle->addSymbol( name, symbol.release() );
  }
  else
  {
    std::unique_ptr<SkrVectorColorRampV2> ramp( mStyle->colorRamp( name ) );
    if ( !ramp || !editColorRamp( ramp.get() ) )
      return;
    mStyle->addColorRamp( name, ramp.release() );
  }
  mModified = true;
  populateLists();
  // Rebuilding the lists deleted the selected item, so the selection is restored by name.
  selectItem( name );
}

void SkrStyleV2ManagerDialog::renameSelected()
{
  QListWidget *list = currentList();
  const QList<QListWidgetItem *> selected = list->selectedItems();
  // This only opens the editor in the list; the entered name arrives in itemChanged.
  if ( !selected.isEmpty() )
    list->editItem( selected.first() );
}

void SkrStyleV2ManagerDialog::itemChanged( QListWidgetItem *item )
{
  const QString oldName = item->data( NameRole ).toString();
  const QString newName = item->text().trimmed();
  // Changes that leave the name alone, such as a new icon, end here.
  if ( newName == oldName )
    return;
  QListWidget *list = item->listWidget();
  // Without the blocker, correcting the item would call this slot again. If "blue" is renamed by
  // typing " red", the library already holds "red" when setText trims the text; the nested call
  // would still see "blue" as the old name and report "red" as taken.
  const QSignalBlocker blocker( list );
  // the item is being changed right now: it is updated, not rebuilt
  if ( renameInLibrary( oldName, newName ) )
  {
    item->setText( newName );
    item->setData( NameRole, newName );
  }
  else
  {
    item->setText( oldName );
  }
}

// Renames in the library without touching the lists, so it can be used while an item is being
// edited. The kind comes from the current tab, so oldName has to belong to that tab's list. A
// refused name is explained to the user here, and callers need only restore their own state.
bool SkrStyleV2ManagerDialog::renameInLibrary( const QString &oldName, const QString &newName )
{
  if ( !mStyle )
    return false;
  const ItemType type = currentItemType();
  const QString name = newName.trimmed();
  const QStringList taken = type == ColorRamps ? mStyle->colorRampNames() : mStyle->symbolNames();
  // The item's own name does not count as taken; an unchanged name succeeds below without marking
  // the library as modified.
  if ( name.isEmpty() || ( name != oldName && taken.contains( name ) ) )
  {
    SkrShownText::warning( this, tr( "Rename" ), name.isEmpty() ? tr( "An item needs a name." )
                           : tr( "An item named \"%1\" exists already." ).arg( name ) );
    return false;
  }
  if ( name == oldName )
    return true;
  // The library can still refuse the rename, and mModified is set only when it went through.
  const bool renamed = type == ColorRamps ? mStyle->renameColorRamp( oldName, name ) : mStyle->renameSymbol( oldName, name );
  if ( renamed )
    mModified = true;
  return renamed;
}

// Renames by name rather than from an edit in the list. No item is in the middle of a change here,
// so the lists can be rebuilt.
bool SkrStyleV2ManagerDialog::renameItem( const QString &oldName, const QString &newName )
{
  if ( !renameInLibrary( oldName, newName ) )
    return false;
  populateLists();
  // The library holds the trimmed name, so that is the one to look for.
  selectItem( newName.trimmed() );
  return true;
}

void SkrStyleV2ManagerDialog::removeItem()
{
  const QString name = currentItemName();
  if ( !mStyle || name.isEmpty() )
    return;
  const bool removed = currentItemType() == ColorRamps ? mStyle->removeColorRamp( name ) : mStyle->removeSymbol( name );
  // A refused removal leaves both the lists and mModified untouched.
  if ( !removed )
    return;
  mModified = true;
  populateLists();
}

// Adds the items of a style file to the library; existing items are kept and clashing names get a
// number. The file is read into a separate style first, so a failed load does not change the
// library. Without a library it returns false and leaves the error text unset.
bool SkrStyleV2ManagerDialog::importItems( const QString &path, QString *error )
{
  if ( !mStyle )
    return false;
  SkrStyleV2 imported;
  bool loaded = false;
  {
    // the pictures the style file names are named by it (its folder and the SVG folders,
    // unless it is trusted), as those of a layer's style file are
    const SkrSourceAccess::NamedByFile namedBy( QFileInfo( path ).absoluteFilePath() );
    // The object above is in force only inside this block, so it has to surround the load and ends
    // right after it.
    loaded = imported.load( path );
  }
  if ( !loaded )
  {
    if ( error )
      *error = imported.errorString();
    return false;
  }
  const QStringList symbols = imported.symbolNames();
  // uniqueName asks the library again for each item and so also sees those just added. If the
  // library has "road" and the file gives "road" and then "road 2", they are stored as "road 2"
  // and "road 2 2".
  for ( const QString &name : symbols )
    mStyle->addSymbol( uniqueName( Symbols, name ), imported.symbol( name ) );
  const QStringList ramps = imported.colorRampNames();
  for ( const QString &name : ramps )
    mStyle->addColorRamp( uniqueName( ColorRamps, name ), imported.colorRamp( name ) );
  // A file without items is imported successfully but leaves nothing to save.
  if ( !symbols.isEmpty() || !ramps.isEmpty() )
    mModified = true;
  populateLists();
  return true;
}

bool SkrStyleV2ManagerDialog::exportItems( const QString &path, QString *error )
{
  if ( !mStyle )
    return false;
  // a copy: the library keeps the file it belongs to
  SkrStyleV2 copy( *mStyle );
  // The save runs on the copy, so its error text is read from the copy too. mModified is not
  // cleared, because the library's own file has not been written.
  if ( !copy.save( path ) )
  {
    if ( error )
      *error = copy.errorString();
    return false;
  }
  return true;
}

void SkrStyleV2ManagerDialog::importStyle()
{
  QSettings settings;
  const QString dir = settings.value( QStringLiteral( "/StyleV2Manager/lastImportDir" ), QDir::homePath() ).toString();
  const QString path = QFileDialog::getOpenFileName( this, tr( "Import style" ), dir, styleFileFilter() );
  // An empty path means the file dialog was cancelled; the remembered folder then stays as it was.
  if ( path.isEmpty() )
    return;
  // The folder is remembered before the import, so it is kept even when the file cannot be read.
  settings.setValue( QStringLiteral( "/StyleV2Manager/lastImportDir" ), QFileInfo( path ).absolutePath() );
  QString error;
  if ( !importItems( path, &error ) )
    SkrShownText::warning( this, tr( "Import style" ), tr( "The style file %1 could not be read: %2" ).arg( path, error ) );
}

void SkrStyleV2ManagerDialog::exportStyle()
{
  QSettings settings;
  const QString dir = settings.value( QStringLiteral( "/StyleV2Manager/lastExportDir" ), QDir::homePath() ).toString();
  QString path = QFileDialog::getSaveFileName( this, tr( "Export style" ), dir, styleFileFilter() );
  if ( path.isEmpty() )
    return;
  // Only a name without any suffix is extended: "roads" becomes "roads.xml", while "roads.old" is
  // kept as typed.
  if ( QFileInfo( path ).suffix().isEmpty() )
    path += QLatin1String( ".xml" );
  settings.setValue( QStringLiteral( "/StyleV2Manager/lastExportDir" ), QFileInfo( path ).absolutePath() );
  QString error;
  if ( !exportItems( path, &error ) )
    SkrShownText::warning( this, tr( "Export style" ), tr( "The style could not be written to %1: %2" ).arg( path, error ) );
}

// Returns true also when there is nothing to save, so false always means that a write failed and
// the user was told.
bool SkrStyleV2ManagerDialog::saveStyle()
{
  if ( !mStyle || !mModified )
    return true;
  if ( !mStyle->save() )
  {
    SkrShownText::warning( this, tr( "Style Manager" ), tr( "The style library could not be saved: %1" ).arg( mStyle->errorString() ) );
    return false;
  }
  // Cleared only after a successful write; after a failure the flag stays set and the next call
  // tries again.
  mModified = false;
  return true;
}

// Accepting, rejecting and closing the window all pass through here, so changes are saved on
// cancel too. The dialog closes even when saving failed, after the warning has been shown.
void SkrStyleV2ManagerDialog::done( int result )
{
  saveStyle();
  QDialog::done( result );
}
