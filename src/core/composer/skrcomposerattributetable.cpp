/*
 * Fills a composer table with the attributes of a vector layer's features, if wanted only those
 * within a composer map's extent, sorted and cut to a maximum number of rows.
 * getFeatureAttributes() delivers the rows and getHeaderLabels() the titles; both take their
 * columns from shownAttributes() and key them by field index, which keeps cells and titles
 * together. The layer or the map may be missing, so both are checked before use. readXML() finds
 * them by id, so they have to exist before the table is read.
 */
#include "skrcomposerattributetable.h"

#include <QDomDocument>
#include <QDomElement>

#include <algorithm>

#include "skrcomposermap.h"
#include "skrcomposition.h"
#include "skrcsexception.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrvectorlayer.h"

namespace
{
  //! Compares two values of a column: numbers as numbers, else as text; missing values first.
  bool attributeValueLess( const QVariant &a, const QVariant &b )
  {
    // Two missing values count as equal, so neither is less than the other; the sort needs this to
    // be consistent.
    if ( a.isNull() || !a.isValid() )
      return !( b.isNull() || !b.isValid() );
    if ( b.isNull() || !b.isValid() )
      return false;
    bool okA = false, okB = false;
    const double da = a.toDouble( &okA );
    const double db = b.toDouble( &okB );
    if ( okA && okB && a.type() != QVariant::String && b.type() != QVariant::String )
      return da < db;
    return QString::localeAwareCompare( a.toString(), b.toString() ) < 0;
  }
}

SkrComposerAttributeTable::SkrComposerAttributeTable( SkrComposition *composition )
  : SkrComposerTable( composition )
{
  // a layer that goes takes the table's reference with it
  connect( SkrMapLayerRegistry::instance(), &SkrMapLayerRegistry::layerWillBeRemoved, this, &SkrComposerAttributeTable::removeLayer );
}

SkrComposerAttributeTable::~SkrComposerAttributeTable() = default;

void SkrComposerAttributeTable::paint( QPainter *painter, const QStyleOptionGraphicsItem *itemStyle, QWidget *pWidget )
{
  SkrComposerTable::paint( painter, itemStyle, pWidget );
}

void SkrComposerAttributeTable::setSceneRect( const QRectF &rectangle )
{
  const Busy busy( this );
  SkrComposerItem::setSceneRect( rectangle );
  emit itemChanged();
}

void SkrComposerAttributeTable::removeLayer( const QString &layerId )
{
  if ( mVectorLayer && mVectorLayer->id() == layerId )
  {
    // Only the reference is dropped. Columns, aliases and sort keys stay, and
    // getFeatureAttributes() returns false until there is a layer again.
    mVectorLayer = nullptr;
    update();
  }
}

void SkrComposerAttributeTable::setVectorLayer( SkrVectorLayer *vl )
{
  const Busy busy( this );
  // Setting the same layer again must not throw away the columns, aliases and sort keys chosen for
  // it.
  if ( vl == mVectorLayer.data() )
    return;
  mVectorLayer = vl;
  // the columns of another layer mean nothing here
  mDisplayAttributes.clear();
  mFieldAliasMap.clear();
  mSortInformation.clear();
  update();
  emit itemChanged();
}

void SkrComposerAttributeTable::setComposerMap( const SkrComposerMap *map )
{
  const Busy busy( this );
  // The slot connected below is a lambda and cannot be named here, so every connection of this
  // signal to the table is cut. Otherwise the former map would go on triggering updates.
  if ( mComposerMap )
    disconnect( mComposerMap.data(), &SkrComposerMap::extentChanged, this, nullptr );
  mComposerMap = map;
  if ( map )
    connect( map, &SkrComposerMap::extentChanged, this, [this] { update(); } );
  update();
  emit itemChanged();
}

void SkrComposerAttributeTable::setMaximumNumberOfFeatures( int nr )
{
  const Busy busy( this );
  // Zero is accepted and gives a table without rows.
  if ( nr < 0 || nr == mMaximumNumberOfFeatures )
    return;
  mMaximumNumberOfFeatures = nr;
  update();
  emit maximumNumerOfFeaturesChanged( nr );
}

void SkrComposerAttributeTable::setDisplayOnlyVisibleFeatures( bool b )
{
  mShowOnlyVisibleFeatures = b;
  update();
}

QList<int> SkrComposerAttributeTable::shownAttributes() const
{
  QList<int> shown;
  if ( !mVectorLayer )
    return shown;
  const SkrFieldMap &fields = mVectorLayer->pendingFields();
  for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
  {
    // An empty set means all fields. Since the loop runs over the layer's fields, an index the
    // layer lacks drops out: fields 0, 1, 2 and the set {1, 7} give only 1.
    if ( mDisplayAttributes.isEmpty() || mDisplayAttributes.contains( it.key() ) )
      shown << it.key();
  }
  return shown;
}

bool SkrComposerAttributeTable::getFeatureAttributes( QList<SkrAttributeMap> &attributes )
{
  const Busy busy( this ); // reading the layer calls its provider
  attributes.clear();
  if ( !mVectorLayer )
    return false;

  // Stays empty, and then limits nothing, when all features are wanted or no map is set.
  SkrRectangle selectionRect;
  if ( mShowOnlyVisibleFeatures && mComposerMap )
  {
    selectionRect = mComposerMap->extent();
    SkrMapRenderer *renderer = const_cast<SkrMapRenderer *>( mComposerMap->mapRenderer() );
    if ( renderer && renderer->hasCrsTransformEnabled() )
    {
      try
      {
        // The extent is in the map's coordinates, while the layer is searched in its own.
        selectionRect = renderer->mapToLayerCoordinates( mVectorLayer, selectionRect );
      }
      catch ( SkrCsException & )
      {
        // an extent that cannot be transformed limits nothing
        selectionRect = SkrRectangle();
      }
    }
  }

  QList<int> shown = shownAttributes();
  // sort keys are fetched too, even when not shown
  SkrAttributeList fetch = shown;
  // A key that is not fetched would be missing in every row, and sorting by it would have no
  // effect.
  for ( const auto &key : qAsConst( mSortInformation ) )
  {
    if ( !fetch.contains( key.first ) )
      fetch << key.first;
  }

  // With sort keys all matching features are read into memory, because the first rows are known
  // only after sorting; the maximum then saves no reading.
  const bool sorting = !mSortInformation.isEmpty();
  mVectorLayer->select( fetch, selectionRect, mShowOnlyVisibleFeatures && !selectionRect.isEmpty(), mShowOnlyVisibleFeatures && !selectionRect.isEmpty() );
  SkrFeature feature;
  while ( mVectorLayer->nextFeature( feature ) )
  {
    // without sorting the first rows are all there is to read
    if ( !sorting && attributes.size() >= mMaximumNumberOfFeatures )
      break;
    attributes << feature.attributeMap();
  }

  if ( sorting )
  {
    std::stable_sort( attributes.begin(), attributes.end(), [this]( const SkrAttributeMap &a, const SkrAttributeMap &b ) {
      // The first key that tells the rows apart decides. With the keys (2, ascending) and (0,
      // descending), rows are ordered by column 2, and those equal there by column 0 from high to
      // low.
      for ( const auto &key : qAsConst( mSortInformation ) )
      {
        const QVariant va = a.value( key.first );
        const QVariant vb = b.value( key.first );
        // For the values 3 and 5 this is true when ascending and false when descending. Missing
        // values are the least, so they come first ascending and last descending.
        if ( attributeValueLess( va, vb ) )
          return key.second;
        if ( attributeValueLess( vb, va ) )
          return !key.second;
      }
      // Rows equal in all keys keep the order in which the layer gave them, as the sort is stable.
      return false;
    } );
    if ( attributes.size() > mMaximumNumberOfFeatures )
      attributes.erase( attributes.begin() + mMaximumNumberOfFeatures, attributes.end() );
  }

  // only the shown columns
  for ( SkrAttributeMap &row : attributes )
  {
    // Removes the columns fetched only as sort keys, which have no header. erase() already returns
    // the next entry, so the iterator moves on only when nothing is removed.
    for ( auto it = row.begin(); it != row.end(); )
    {
      if ( !shown.contains( it.key() ) )
        it = row.erase( it );
      else
        ++it;
    }
  }
  return true;
}

QMap<int, QString> SkrComposerAttributeTable::getHeaderLabels() const
{
  QMap<int, QString> headers;
  if ( !mVectorLayer )
    return headers;
  const QList<int> shown = shownAttributes();
  for ( int index : shown )
  {
    const QString alias = mFieldAliasMap.value( index );
    // A field without an alias gives an empty string here, so a missing alias and an empty one
    // both fall back to the layer's own name.
    headers.insert( index, alias.isEmpty() ? mVectorLayer->attributeDisplayName( index ) : alias );
  }
  return headers;
}

bool SkrComposerAttributeTable::writeXML( QDomElement &elem, QDomDocument &doc ) const
{
  if ( elem.isNull() )
    return false;
  QDomElement tableElem = doc.createElement( QStringLiteral( "ComposerAttributeTable" ) );
  tableElem.setAttribute( QStringLiteral( "vectorLayer" ), mVectorLayer ? mVectorLayer->id() : QString() );
  // -1 stands for no map; readXML() looks up only ids from 0 upwards.
  tableElem.setAttribute( QStringLiteral( "mapId" ), mComposerMap ? mComposerMap->id() : -1 );
  tableElem.setAttribute( QStringLiteral( "maxFeatures" ), mMaximumNumberOfFeatures );
  tableElem.setAttribute( QStringLiteral( "showOnlyVisibleFeatures" ), mShowOnlyVisibleFeatures ? 1 : 0 );

  QList<int> displayed = mDisplayAttributes.values();
  // The order of values taken from a set is not fixed; sorting makes the same table give the same
  // XML each time.
  std::sort( displayed.begin(), displayed.end() );
  QDomElement displayElem = doc.createElement( QStringLiteral( "displayAttributes" ) );
  for ( int index : qAsConst( displayed ) )
  {
    QDomElement entry = doc.createElement( QStringLiteral( "attributeEntry" ) );
    entry.setAttribute( QStringLiteral( "index" ), index );
    displayElem.appendChild( entry );
  }
  tableElem.appendChild( displayElem );

  QDomElement aliasElem = doc.createElement( QStringLiteral( "attributeAliasMap" ) );
  for ( auto it = mFieldAliasMap.constBegin(); it != mFieldAliasMap.constEnd(); ++it )
  {
    QDomElement entry = doc.createElement( QStringLiteral( "aliasEntry" ) );
    entry.setAttribute( QStringLiteral( "key" ), it.key() );
    entry.setAttribute( QStringLiteral( "value" ), it.value() );
    aliasElem.appendChild( entry );
  }
  tableElem.appendChild( aliasElem );

  QDomElement sortElem = doc.createElement( QStringLiteral( "sortColumns" ) );
  // The order of the elements matters: the first column is the main sort key, and readXML()
  // appends them in the same order.
  for ( const auto &key : mSortInformation )
  {
    QDomElement entry = doc.createElement( QStringLiteral( "column" ) );
    entry.setAttribute( QStringLiteral( "index" ), key.first );
    entry.setAttribute( QStringLiteral( "ascending" ), key.second ? QStringLiteral( "true" ) : QStringLiteral( "false" ) );
    sortElem.appendChild( entry );
  }
  tableElem.appendChild( sortElem );

  elem.appendChild( tableElem );
  return tableWriteXML( tableElem, doc );
}

bool SkrComposerAttributeTable::readXML( const QDomElement &itemElem, const QDomDocument &doc )
{
  const Busy busy( this );
  if ( itemElem.isNull() || itemElem.tagName() != QLatin1String( "ComposerAttributeTable" ) )
    return false;

  // Assigned directly, as the columns, aliases and sort keys are replaced below anyway. An id that
  // is unknown or belongs to another kind of layer leaves the table without a layer.
  mVectorLayer = qobject_cast<SkrVectorLayer *>( SkrMapLayerRegistry::instance()->mapLayer( itemElem.attribute( QStringLiteral( "vectorLayer" ) ) ) );
  const int mapId = itemElem.attribute( QStringLiteral( "mapId" ), QStringLiteral( "-1" ) ).toInt();
  const SkrComposerMap *map = mapId >= 0 && mComposition ? mComposition->getComposerMapById( mapId ) : nullptr;
  // Goes through the setter because the extentChanged() connection has to move to the new map.
  // This emits itemChanged() before the rest has been read.
  if ( map != mComposerMap.data() )
    setComposerMap( map );
  bool ok = false;
  const int maxFeatures = itemElem.attribute( QStringLiteral( "maxFeatures" ) ).toInt( &ok );
  // A missing, unreadable or negative number keeps the present maximum.
  if ( ok && maxFeatures >= 0 && maxFeatures != mMaximumNumberOfFeatures )
  {
    mMaximumNumberOfFeatures = maxFeatures;
    emit maximumNumerOfFeaturesChanged( maxFeatures );
  }
  mShowOnlyVisibleFeatures = itemElem.attribute( QStringLiteral( "showOnlyVisibleFeatures" ), QStringLiteral( "0" ) ).toInt() != 0;

  mDisplayAttributes.clear();
  // If the element is missing the loop does not run, and the empty set then shows all columns.
  const QDomElement displayElem = itemElem.firstChildElement( QStringLiteral( "displayAttributes" ) );
  for ( QDomElement entry = displayElem.firstChildElement( QStringLiteral( "attributeEntry" ) ); !entry.isNull(); entry = entry.nextSiblingElement( QStringLiteral( "attributeEntry" ) ) )
    mDisplayAttributes.insert( entry.attribute( QStringLiteral( "index" ) ).toInt() );

  mFieldAliasMap.clear();
  const QDomElement aliasElem = itemElem.firstChildElement( QStringLiteral( "attributeAliasMap" ) );
  for ( QDomElement entry = aliasElem.firstChildElement( QStringLiteral( "aliasEntry" ) ); !entry.isNull(); entry = entry.nextSiblingElement( QStringLiteral( "aliasEntry" ) ) )
    mFieldAliasMap.insert( entry.attribute( QStringLiteral( "key" ) ).toInt(), entry.attribute( QStringLiteral( "value" ) ) );

  mSortInformation.clear();
  const QDomElement sortElem = itemElem.firstChildElement( QStringLiteral( "sortColumns" ) );
  // Anything but "true", a missing attribute included, sorts descending.
  for ( QDomElement entry = sortElem.firstChildElement( QStringLiteral( "column" ) ); !entry.isNull(); entry = entry.nextSiblingElement( QStringLiteral( "column" ) ) )
    mSortInformation << qMakePair( entry.attribute( QStringLiteral( "index" ) ).toInt(), entry.attribute( QStringLiteral( "ascending" ) ) == QLatin1String( "true" ) );

  const bool commonOk = tableReadXML( itemElem, doc );
  emit itemChanged();
  update();
  // Reports only on the common table part; a layer or map that was not found does not make reading
  // fail.
  return commonOk;
}
