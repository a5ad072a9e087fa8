/*
 * Reads coordinate reference systems from two SQLite databases into a tree and lets the user
 * search, filter and pick one. The constructor loads the system rows, then the user rows, then the
 * recent list, which is built from rows already in the tree. mItemsById finds a row by id, and
 * mSelectedId holds the selection, 0 meaning none. Clicks and setter calls meet in the tree's
 * current-item slot, which updates mSelectedId, while applyFilter() hides rows and may move the
 * selection. mSyncingRecent keeps the tree and the recent list from triggering each other's
 * handlers in a loop.
 */
#include "skrprojectionselector.h"

#include "skerry.h"
#include "skrapplication.h"
#include "skrlogger.h"

#include <QFile>
#include <QHeaderView>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <functional>

namespace
{
  // Caps both the ids kept in the settings and the rows shown.
  const int MAX_RECENT = 10;
  const char *RECENT_KEY = "/UI/recentProjections";

  /**
   * Runs \a sql with the values \a binds on the SQLite database \a path (opened read-only)
   * and hands each row to \a row. Returns false with \a error set when the database or
   * the query failed.
   */
  template <typename RowFunction>
  bool readRows( const QString &path, const QString &sql, const QVariantList &binds, RowFunction row, QString &error )
  {
    // The counter gives each call its own connection name, because addDatabase() would replace a
    // connection that already has the same name.
    static int sConnection = 0;
    const QString connectionName = QStringLiteral( "skerry_crs_selector_%1" ).arg( ++sConnection );
    // The inner block destroys the query and the database handle before removeDatabase(), which
    // must not run while either still refers to the connection.
    bool ok = false;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase( QStringLiteral( "QSQLITE" ), connectionName );
      db.setDatabaseName( path );
      // Connect options take effect on open(), so they must be set before it. Read-only mode also
      // keeps SQLite from creating a missing file.
      db.setConnectOptions( QStringLiteral( "QSQLITE_OPEN_READONLY" ) );
      if ( !db.open() )
      {
        error = db.lastError().text();
      }
      else
      {
        QSqlQuery query( db );
        query.setForwardOnly( true );
        if ( !query.prepare( sql ) )
        {
          error = query.lastError().text();
        }
        else
        {
          // The values fill the ? placeholders of the SQL in list order.
          for ( const QVariant &v : binds )
            query.addBindValue( v );
          if ( !query.exec() )
          {
            error = query.lastError().text();
          }
          else
          {
            while ( query.next() )
              row( query );
            // A query that runs but yields no rows still counts as success.
            ok = true;
          }
        }
        query.finish();
      }
      db.close();
    }
    QSqlDatabase::removeDatabase( connectionName );
    return ok;
  }
}

SkrProjectionSelector::SkrProjectionSelector( QWidget *parent, Qt::WindowFlags fl )
  : QWidget( parent, fl )
{
  // setupUi() also connects the on_<object>_<signal> slots by name, so renaming a widget or such a
  // slot breaks its connection without a compile error.
  setupUi( this );

  // The name column takes the spare width and the two id columns fit their contents. The last
  // section must not stretch, or it would compete for that width.
  lstCoordinateSystems->header()->setSectionResizeMode( 0, QHeaderView::Stretch );
  lstCoordinateSystems->header()->setSectionResizeMode( 1, QHeaderView::ResizeToContents );
  lstCoordinateSystems->header()->setSectionResizeMode( 2, QHeaderView::ResizeToContents );
  lstCoordinateSystems->header()->setStretchLastSection( false );
  lstRecent->header()->setSectionResizeMode( 0, QHeaderView::Stretch );
  lstRecent->header()->setSectionResizeMode( 1, QHeaderView::ResizeToContents );
  lstRecent->header()->setSectionResizeMode( 2, QHeaderView::ResizeToContents );
  lstRecent->header()->setStretchLastSection( false );

  lstCoordinateSystems->setUpdatesEnabled( false );
  // Both loaders must run before loadRecent(), which looks up its ids in mItemsById.
  loadSystemCrs();
  loadUserCrs();
  lstCoordinateSystems->setUpdatesEnabled( true );
  loadRecent();
  applyFilter();
}

SkrProjectionSelector::~SkrProjectionSelector() = default;

// Columns 0 to 2 hold name, authority id and internal id, and the filters read these texts. The
// role data sits on column 0. Group rows carry no SrsIdRole, which is how the other methods tell
// them from CRS rows.
QTreeWidgetItem *SkrProjectionSelector::addCrsItem( QTreeWidgetItem *parent, const QString &name, long srsId, const QString &authId,
    const QString &parameters, bool deprecated )
{
  QTreeWidgetItem *item = new QTreeWidgetItem( parent, QStringList() << name << authId << QString::number( srsId ) );
  item->setData( 0, SrsIdRole, static_cast<qlonglong>( srsId ) );
  item->setData( 0, ParametersRole, parameters );
  item->setData( 0, DeprecatedRole, deprecated );
  if ( deprecated )
  {
    QFont font = item->font( 0 );
    font.setItalic( true );
    for ( int c = 0; c < 3; ++c )
    {
      item->setFont( c, font );
      item->setToolTip( c, tr( "Deprecated" ) );
    }
  }
  mItemsById.insert( srsId, item );
  // Keys are upper case to match the lookup in setSelectedAuthId(). A CRS without an authority id
  // can be selected by internal id only.
  if ( !authId.isEmpty() )
  {
    // a code used by a current and a deprecated CRS names the current one
    const QString key = authId.toUpper();
    QTreeWidgetItem *known = mItemsByAuthId.value( key );
    if ( !known || ( known->data( 0, DeprecatedRole ).toBool() && !deprecated ) )
      mItemsByAuthId.insert( key, item );
  }
  return item;
}

void SkrProjectionSelector::loadSystemCrs()
{
  const QString path = SkrApplication::srsDbFilePath();
  if ( !QFile::exists( path ) )
  {
    SkrLogger::warning( tr( "The CRS database %1 does not exist" ).arg( path ) );
    return;
  }

  mGeographicNode = new QTreeWidgetItem( lstCoordinateSystems, QStringList( tr( "Geographic Coordinate Systems" ) ) );
  mProjectedNode = new QTreeWidgetItem( lstCoordinateSystems, QStringList( tr( "Projected Coordinate Systems" ) ) );
  for ( QTreeWidgetItem *node : { mGeographicNode, mProjectedNode } )
  {
    QFont font = node->font( 0 );
    font.setBold( true );
    node->setFont( 0, font );
    // Group rows stand for no CRS, so they cannot be selected.
    node->setFlags( node->flags() & ~Qt::ItemIsSelectable );
  }

  // Maps a projection name to its group row, so that a group is created when its first CRS turns
  // up and reused afterwards.
  QHash<QString, QTreeWidgetItem *> projectionNodes;
  QString error;
  // The left join keeps CRSs whose acronym has no entry in tbl_projection, and coalesce then falls
  // back to the acronym itself. Ids from USER_CRS_START_ID on are left to loadUserCrs().
  const bool ok = readRows( path,
                            QStringLiteral( "select a.description,a.srs_id,a.is_geo,coalesce(b.name,a.projection_acronym),"
                                            "a.parameters,a.auth_name,a.auth_id,a.deprecated "
                                            "from tbl_srs a left join tbl_projection b on a.projection_acronym=b.acronym "
                                            "where a.srs_id<? order by a.description" ),
                            QVariantList() << USER_CRS_START_ID,
                            [&]( const QSqlQuery & q )
  {
    const QString name = q.value( 0 ).toString();
    const long srsId = static_cast<long>( q.value( 1 ).toLongLong() );
    const bool geographic = q.value( 2 ).toInt() != 0;
    const QString authName = q.value( 5 ).toString();
    const QString authCode = q.value( 6 ).toString();
    // Both parts are needed: "EPSG" and "32633" give "EPSG:32633", while a missing part gives an
    // empty id instead of a dangling colon.
    const QString authId = authName.isEmpty() || authCode.isEmpty() ? QString() : authName + ':' + authCode;

    QTreeWidgetItem *parent = mGeographicNode;
    if ( !geographic )
    {
      QString projection = q.value( 3 ).toString();
      if ( projection.isEmpty() )
        projection = tr( "Other" );
      parent = projectionNodes.value( projection );
      if ( !parent )
      {
        parent = new QTreeWidgetItem( mProjectedNode, QStringList( projection ) );
        parent->setFlags( parent->flags() & ~Qt::ItemIsSelectable );
        projectionNodes.insert( projection, parent );
      }
    }
    addCrsItem( parent, name, srsId, authId, q.value( 4 ).toString(), q.value( 7 ).toInt() != 0 );
  }, error );

  if ( !ok )
    SkrLogger::warning( tr( "Could not read the CRS database %1: %2" ).arg( path, error ) );

  // projections by name; CRSs keep their order by name within them
  mProjectedNode->sortChildren( 0, Qt::AscendingOrder );
}

void SkrProjectionSelector::loadUserCrs()
{
  const QString path = SkrApplication::skerryUserDbFilePath();
  // Unlike the system database, a missing user database is accepted without a warning.
  if ( !QFile::exists( path ) )
    return;

  QList<QTreeWidgetItem *> items;
  QString error;
  const bool ok = readRows( path,
                            QStringLiteral( "select description,srs_id,parameters from tbl_srs where srs_id>=? order by description" ),
                            QVariantList() << USER_CRS_START_ID,
                            [&]( const QSqlQuery & q )
  {
    // The group is created with the first row, so a user without own CRSs sees no empty group.
    // Index 0 puts it above the geographic and projected groups.
    if ( !mUserNode )
    {
      mUserNode = new QTreeWidgetItem( QStringList( tr( "User Defined Coordinate Systems" ) ) );
      QFont font = mUserNode->font( 0 );
      font.setBold( true );
      mUserNode->setFont( 0, font );
      mUserNode->setFlags( mUserNode->flags() & ~Qt::ItemIsSelectable );
      lstCoordinateSystems->insertTopLevelItem( 0, mUserNode );
    }
    const long srsId = static_cast<long>( q.value( 1 ).toLongLong() );
    // The query reads no authority for user CRSs, so one is built from the id: 100001 becomes
    // "USER:100001".
    addCrsItem( mUserNode, q.value( 0 ).toString(), srsId, QStringLiteral( "USER:%1" ).arg( srsId ), q.value( 2 ).toString(), false );
  }, error );

  if ( !ok )
    SkrLogger::warning( tr( "Could not read the user CRS database %1: %2" ).arg( path, error ) );
}

void SkrProjectionSelector::loadRecent()
{
  // Clearing the list can change its current row. The flag stops that from being taken for a
  // choice by the user.
  mSyncingRecent = true;
  lstRecent->clear();
  const QStringList ids = QSettings().value( QLatin1String( RECENT_KEY ), QStringList() ).toStringList();
  for ( const QString &idText : ids )
  {
    bool ok = false;
    const long id = idText.toLong( &ok );
    // Text that is not a number, or an id missing from the tree, gives null and is skipped.
    QTreeWidgetItem *source = ok ? mItemsById.value( id ) : nullptr;
    if ( !source || lstRecent->topLevelItemCount() >= MAX_RECENT )
      continue;
    // A repeated id is shown once, at its first and therefore most recent position.
    bool seen = false;
    for ( int i = 0; i < lstRecent->topLevelItemCount() && !seen; ++i )
      seen = lstRecent->topLevelItem( i )->data( 0, SrsIdRole ).toLongLong() == id;
    if ( seen )
      continue;
    // A tree item belongs to one tree only, so the recent list gets copies. Texts and roles are
    // both copied because passesWmsFilter() and the slots read them.
    QTreeWidgetItem *item = new QTreeWidgetItem( lstRecent, QStringList() << source->text( 0 ) << source->text( 1 ) << source->text( 2 ) );
    for ( int role : { SrsIdRole, ParametersRole, DeprecatedRole } )
      item->setData( 0, role, source->data( 0, role ) );
  }
  mSyncingRecent = false;
}

bool SkrProjectionSelector::passesWmsFilter( const QTreeWidgetItem *item ) const
{
  // Entries of mCrsFilter are stored in upper case, hence the conversion here.
  return mCrsFilter.isEmpty() || mCrsFilter.contains( item->text( 1 ).toUpper() );
}

// Names match on any part, authority ids from their start, and numbers on a whole id or code. So
// "epsg:326" finds "EPSG:32633", and so does "32633", but "326" finds it only if the name contains
// those digits.
bool SkrProjectionSelector::matchesSearch( const QTreeWidgetItem *item ) const
{
  if ( mSearch.isEmpty() )
    return true;
  if ( item->text( 0 ).contains( mSearch, Qt::CaseInsensitive ) )
    return true;
  if ( item->text( 1 ).startsWith( mSearch, Qt::CaseInsensitive ) )
    return true;
  bool isNumber = false;
  mSearch.toLong( &isNumber );
  if ( isNumber )
  {
    // a bare number is an internal id or an authority code
    if ( item->text( 2 ) == mSearch )
      return true;
    if ( item->text( 1 ).section( ':', 1 ) == mSearch )
      return true;
  }
  return false;
}

// Works in three steps that depend on each other: hide or show the CRS rows, derive the state of
// the groups from them, then correct the selection. The selection comes last because it needs the
// finished visibility and may emit signals.
void SkrProjectionSelector::applyFilter()
{
  const bool hideDeprecated = cbxHideDeprecated->isChecked();
  QTreeWidgetItem *exact = nullptr;
  QTreeWidgetItem *firstVisible = nullptr;
  bool currentVisible = false;
  QTreeWidgetItem *current = selectedItem();

  lstCoordinateSystems->setUpdatesEnabled( false );
  for ( auto it = mItemsById.constBegin(); it != mItemsById.constEnd(); ++it )
  {
    QTreeWidgetItem *item = it.value();
    // The selected CRS is exempt from the deprecated check box, but not from the search or the WMS
    // filter.
    const bool visible = passesWmsFilter( item ) && matchesSearch( item )
                         && ( !hideDeprecated || !item->data( 0, DeprecatedRole ).toBool() || item == current );
    item->setHidden( !visible );
    if ( !visible )
      continue;
    if ( item == current )
      currentVisible = true;
    // Only visible rows get here, so an exact match that a filter hides is not selected.
    if ( !mSearch.isEmpty() && ( item->text( 1 ).compare( mSearch, Qt::CaseInsensitive ) == 0
                                 || item->text( 2 ) == mSearch
                                 || item->text( 0 ).compare( mSearch, Qt::CaseInsensitive ) == 0 ) )
    {
      // prefer a current CRS to a deprecated one of the same name or code
      if ( !exact || ( exact->data( 0, DeprecatedRole ).toBool() && !item->data( 0, DeprecatedRole ).toBool() ) )
        exact = item;
    }
  }

  // groups show when something in them shows; a search opens them
  std::function<bool( QTreeWidgetItem * )> updateGroup = [&]( QTreeWidgetItem * node ) -> bool
  {
    bool any = false;
    for ( int i = 0; i < node->childCount(); ++i )
    {
      QTreeWidgetItem *child = node->child( i );
      // A child without SrsIdRole is a group even when it has no children, and an empty group ends
      // up hidden.
      if ( child->childCount() > 0 || !child->data( 0, SrsIdRole ).isValid() )
        any |= updateGroup( child );
      else if ( !child->isHidden() )
      {
        // The first visible row is taken here, in tree order, because the hash loop above visits
        // rows in no useful order.
        any = true;
        if ( !firstVisible )
          firstVisible = child;
      }
    }
    node->setHidden( !any );
    if ( !mSearch.isEmpty() )
      node->setExpanded( any );
    return any;
  };
  for ( int i = 0; i < lstCoordinateSystems->topLevelItemCount(); ++i )
    updateGroup( lstCoordinateSystems->topLevelItem( i ) );

  // Recent rows obey the WMS filter but ignore the search and the deprecated check box.
  for ( int i = 0; i < lstRecent->topLevelItemCount(); ++i )
  {
    QTreeWidgetItem *item = lstRecent->topLevelItem( i );
    item->setHidden( !passesWmsFilter( item ) );
  }
  lstCoordinateSystems->setUpdatesEnabled( true );

  // An exact match wins. Otherwise a hidden selection moves to the first visible row during a
  // search and is cleared without one. With nothing selected, a search picks the first visible
  // row, while an empty search selects nothing.
  if ( exact && exact != current )
    selectItem( exact );
  else if ( current && !currentVisible )
    selectItem( mSearch.isEmpty() ? nullptr : firstVisible );
  else if ( !current && !mSearch.isEmpty() && firstVisible )
    selectItem( firstVisible );
}

QTreeWidgetItem *SkrProjectionSelector::selectedItem() const
{
  // The lookup goes by mSelectedId, not by the tree's current row, which may be a group.
  return mSelectedId ? mItemsById.value( mSelectedId ) : nullptr;
}

void SkrProjectionSelector::selectItem( QTreeWidgetItem *item )
{
  if ( item )
  {
    // Opens the enclosing groups, since a row inside a collapsed group could not be scrolled to.
    for ( QTreeWidgetItem *p = item->parent(); p; p = p->parent() )
      p->setExpanded( true );
    // Changing the current row runs on_lstCoordinateSystems_currentItemChanged(), which does the
    // rest of the work.
    lstCoordinateSystems->setCurrentItem( item );
    lstCoordinateSystems->scrollToItem( item, QAbstractItemView::PositionAtCenter );
  }
  else
  {
    lstCoordinateSystems->setCurrentItem( nullptr );
    lstCoordinateSystems->clearSelection();
    // currentItemChanged is not emitted when there was no current item
    if ( mSelectedId != 0 )
    {
      mSelectedId = 0;
      teProjection->clear();
      emit sridSelected( QStringLiteral( "0" ) );
    }
  }
}

void SkrProjectionSelector::on_lstCoordinateSystems_currentItemChanged( QTreeWidgetItem *current, QTreeWidgetItem *previous )
{
  Q_UNUSED( previous )
  const long id = current && current->data( 0, SrsIdRole ).isValid() ? static_cast<long>( current->data( 0, SrsIdRole ).toLongLong() ) : 0;
  if ( current && id == 0 )
  {
    // a group row: no CRS
    lstCoordinateSystems->clearSelection();
  }
  teProjection->setPlainText( id ? current->data( 0, ParametersRole ).toString() : QString() );

  // Mirrors the selection in the recent list. When the change came from that list the flag is
  // already set and this is skipped. Id 0 matches no recent row, so the mark is removed.
  if ( !mSyncingRecent )
  {
    mSyncingRecent = true;
    QTreeWidgetItem *recent = nullptr;
    for ( int i = 0; i < lstRecent->topLevelItemCount() && !recent; ++i )
    {
      if ( lstRecent->topLevelItem( i )->data( 0, SrsIdRole ).toLongLong() == id )
        recent = lstRecent->topLevelItem( i );
    }
    lstRecent->setCurrentItem( recent );
    if ( !recent )
      lstRecent->clearSelection();
    mSyncingRecent = false;
  }

  // mSelectedId is updated before the signal, so a receiver that calls selectedCrsId() gets the
  // new value.
  if ( id != mSelectedId )
  {
    mSelectedId = id;
    emit sridSelected( QString::number( id ) );
  }
}

void SkrProjectionSelector::on_lstCoordinateSystems_itemDoubleClicked( QTreeWidgetItem *item, int column )
{
  Q_UNUSED( column )
  if ( item && item->data( 0, SrsIdRole ).isValid() )
    emit crsActivated();
}

void SkrProjectionSelector::on_lstRecent_currentItemChanged( QTreeWidgetItem *current, QTreeWidgetItem *previous )
{
  Q_UNUSED( previous )
  if ( mSyncingRecent || !current )
    return;
  // Keeps the tree's slot from changing this list's current row while the list is still handling
  // its own change.
  mSyncingRecent = true;
  setSelectedCrsId( static_cast<long>( current->data( 0, SrsIdRole ).toLongLong() ) );
  mSyncingRecent = false;
}

void SkrProjectionSelector::on_lstRecent_itemDoubleClicked( QTreeWidgetItem *item, int column )
{
  Q_UNUSED( column )
  if ( item )
    emit crsActivated();
}

void SkrProjectionSelector::on_leSearch_textChanged( const QString &text )
{
  mSearch = text.trimmed();
  applyFilter();
}

void SkrProjectionSelector::on_cbxHideDeprecated_toggled( bool checked )
{
  Q_UNUSED( checked )
  applyFilter();
}

void SkrProjectionSelector::setSearchText( const QString &text )
{
  // The filtering happens in on_leSearch_textChanged(), which the line edit triggers when its text
  // really changes.
  leSearch->setText( text );
}

long SkrProjectionSelector::selectedCrsId() const
{
  return mSelectedId;
}

QString SkrProjectionSelector::selectedAuthId() const
{
  const QTreeWidgetItem *item = selectedItem();
  // Also empty when the selected CRS has no authority id.
  return item ? item->text( 1 ) : QString();
}

QString SkrProjectionSelector::selectedProj4String() const
{
  const QTreeWidgetItem *item = selectedItem();
  return item ? item->data( 0, ParametersRole ).toString() : QString();
}

QString SkrProjectionSelector::selectedName() const
{
  const QTreeWidgetItem *item = selectedItem();
  return item ? item->text( 0 ) : QString();
}

void SkrProjectionSelector::setSelectedCrsId( long crsId )
{
  // An unknown id, such as 0, gives null, and selectItem() then clears the selection.
  QTreeWidgetItem *item = mItemsById.value( crsId );
  if ( item && !passesWmsFilter( item ) )
    item = nullptr;
  // Clearing the field runs applyFilter() at once through its slot, so the hidden state tested
  // below is up to date.
  if ( item && !matchesSearch( item ) )
    leSearch->clear(); // the search would hide it
  if ( item && item->isHidden() && item->data( 0, DeprecatedRole ).toBool() )
  {
    // make it current first, so the deprecated filter keeps it
    mSelectedId = crsId;
    applyFilter();
  }
  selectItem( item );
}

void SkrProjectionSelector::setSelectedAuthId( const QString &authId )
{
  QTreeWidgetItem *item = mItemsByAuthId.value( authId.trimmed().toUpper() );
  // An unknown authority id becomes 0, which clears the selection.
  setSelectedCrsId( item ? static_cast<long>( item->data( 0, SrsIdRole ).toLongLong() ) : 0 );
}

void SkrProjectionSelector::setOgcWmsCrsFilter( const QSet<QString> &crsFilter )
{
  mCrsFilter.clear();
  for ( const QString &crs : crsFilter )
    mCrsFilter.insert( crs.trimmed().toUpper() );
  applyFilter();
}

// Skips a hidden group with everything below it. Collapsed groups are still walked, so "visible"
// means not filtered out, not on screen.
QList<long> SkrProjectionSelector::visibleCrsIds() const
{
  QList<long> ids;
  std::function<void( QTreeWidgetItem * )> walk = [&]( QTreeWidgetItem * node )
  {
    for ( int i = 0; i < node->childCount(); ++i )
    {
      QTreeWidgetItem *child = node->child( i );
      if ( child->isHidden() )
        continue;
      if ( child->childCount() == 0 && child->data( 0, SrsIdRole ).isValid() )
        ids << static_cast<long>( child->data( 0, SrsIdRole ).toLongLong() );
      else
        walk( child );
    }
  };
  walk( lstCoordinateSystems->invisibleRootItem() );
  return ids;
}

QList<long> SkrProjectionSelector::recentCrsIds() const
{
  QList<long> ids;
  for ( int i = 0; i < lstRecent->topLevelItemCount(); ++i )
    ids << static_cast<long>( lstRecent->topLevelItem( i )->data( 0, SrsIdRole ).toLongLong() );
  return ids;
}

// Moves the selected id to the front without duplicating it: with 5, 7, 9 stored and 9 selected,
// the list becomes 9, 5, 7. A new id added to a full list pushes out the last one.
void SkrProjectionSelector::pushProjectionToFront()
{
  if ( mSelectedId == 0 )
    return;
  QStringList ids = QSettings().value( QLatin1String( RECENT_KEY ), QStringList() ).toStringList();
  const QString id = QString::number( mSelectedId );
  ids.removeAll( id );
  ids.prepend( id );
  while ( ids.size() > MAX_RECENT )
    ids.removeLast();
  QSettings().setValue( QLatin1String( RECENT_KEY ), ids );

  const long selected = mSelectedId;
  loadRecent();
  // loadRecent() made new rows that are all shown, so the WMS filter has to be applied to them
  // again.
  applyFilter();
  // loadRecent() leaves the flag false. It is raised again so that marking the row does not start
  // a new selection.
  mSyncingRecent = true;
  for ( int i = 0; i < lstRecent->topLevelItemCount(); ++i )
  {
    if ( lstRecent->topLevelItem( i )->data( 0, SrsIdRole ).toLongLong() == selected )
      lstRecent->setCurrentItem( lstRecent->topLevelItem( i ) );
  }
  mSyncingRecent = false;
}
