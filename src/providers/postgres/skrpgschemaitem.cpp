/*
 * Turns the layers a connection listed for one schema into browser children, each either a layer
 * item that can be added or an error item that says why not. The listing and the connection URI
 * are kept from construction, so createChildren() works from them alone and sends no query of its
 * own. equal() compares the same two fields to tell a schema listed again unchanged from one whose
 * children are out of date.
 */
#include "skrpgschemaitem.h"

#include "skrerroritem.h"
#include "skrlayeritem.h"

SkrPgSchemaItem::SkrPgSchemaItem( SkrDataItem *parent, const QString &name, const QString &path, const QString &connectionUri,
                                  const QVector<SkrPostgresConn::LayerProperty> &layers )
  : SkrDataItem( Collection, parent, name, path )
  , mConnectionUri( connectionUri )
  , mLayers( layers )
{
  setIconName( QStringLiteral( "mActionFolder.png" ) );
}

QVector<SkrDataItem *> SkrPgSchemaItem::createChildren()
{
  QVector<SkrDataItem *> children;
  // a table with several geometry columns (or kinds of geometry) names them
  QMap<QString, int> perTable;
  // Counted in a pass of its own, since the name of a table's first entry depends on how many
  // follow.
  for ( const SkrPostgresConn::LayerProperty &p : qAsConst( mLayers ) )
    perTable[p.table] += 1;

  for ( const SkrPostgresConn::LayerProperty &p : qAsConst( mLayers ) )
  {
    QString name = p.table;
    // With two entries for roads, one reads "roads (geom POINT)"; a table listed once keeps its
    // bare name.
    if ( perTable.value( p.table ) > 1 )
      name += QStringLiteral( " (%1%2)" ).arg( p.geometryColumn, p.type.isEmpty() ? QString() : ' ' + p.type );
    // Column and type go into the path so that entries of one table stay apart, as in
    // "/roads.geom.POINT".
    const QString path = mPath + '/' + p.table + ( p.geometryColumn.isEmpty() ? QString() : '.' + p.geometryColumn + '.' + p.type );
    const bool table = p.relkind == 'r' || p.relkind == 'p';
    // This check also guards the first() below, which needs a list that is not empty.
    if ( !table && p.keyCandidates.isEmpty() )
    {
      children << new SkrErrorItem( nullptr, name, path, tr( "%1 has no integer column to identify its rows: it cannot be added." ).arg( p.table ) );
      continue;
    }
    SkrDataSourceURI uri( mConnectionUri );
    // A table passes no key here, even when a primary key was listed; other relations take their
    // first integer column.
    uri.setDataSource( p.schema, p.table, p.geometryColumn, QString(), table ? QString() : p.keyCandidates.first() );
    SkrLayerItem::LayerType type = SkrLayerItem::TableLayer;
    if ( !p.geometryColumn.isEmpty() )
    {
      uri.setSrid( QString::number( p.srid ) );
      const Skerry::WkbType wkbType = SkrPostgresConn::wkbTypeFromPostgis( p.type );
      uri.setWkbType( wkbType );
      // the layer types number their kinds as OGR does
      type = SkrLayerItem::layerTypeFromOgr( int( wkbType ) );
    }
    SkrLayerItem *item = new SkrLayerItem( nullptr, name, path, uri.uri(), type, QStringLiteral( "postgres" ) );
    item->setNewLayerName( p.table );
    if ( !p.comment.isEmpty() )
      item->setToolTip( p.comment );
    children << item;
  }
  return children;
}

bool SkrPgSchemaItem::equal( const SkrDataItem *other ) const
{
  if ( !SkrDataItem::equal( other ) )
    return false;
  // a schema listed again with other layers takes the place of the old one
  const SkrPgSchemaItem *schema = static_cast<const SkrPgSchemaItem *>( other );
  // Equal sizes let the loop index both lists with one counter; the same layers in another order
  // count as different.
  if ( schema->mConnectionUri != mConnectionUri || schema->mLayers.size() != mLayers.size() )
    return false;
  for ( int i = 0; i < mLayers.size(); ++i )
  {
    const SkrPostgresConn::LayerProperty &a = mLayers.at( i );
    const SkrPostgresConn::LayerProperty &b = schema->mLayers.at( i );
    if ( a.table != b.table || a.geometryColumn != b.geometryColumn || a.type != b.type || a.srid != b.srid || a.keyCandidates != b.keyCandidates )
      return false;
  }
  return true;
}
