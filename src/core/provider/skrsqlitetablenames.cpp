#include "skrsqlitetablenames.h"

#include <QCoreApplication>
#include <QMultiHash>

namespace
{
  QString tableNamesTr( const char *text )
  {
    return QCoreApplication::translate( "SkrSqliteTableNames", text );
  }

  //! A name derived from a table and its geometry column, and what it names.
  struct Derived
  {
    QString name;
    QString what;
  };

  QList<Derived> derived( SkrSqliteTableNames::Layout layout, const QString &table, const QString &column )
  {
    QList<Derived> names;
    if ( table.isEmpty() || column.isEmpty() )
      return names;
    const QString pair = table + QLatin1Char( '_' ) + column;
    const QString index = tableNamesTr( "spatial index" );
    const QString behind = tableNamesTr( "table of the spatial index" );
    const QString trigger = tableNamesTr( "trigger" );
    if ( layout == SkrSqliteTableNames::SpatiaLite )
    {
      const QString idx = QStringLiteral( "idx_" ) + pair;
      names << Derived{ idx, index };
      for ( const char *suffix : { "_node", "_parent", "_rowid" } )
        names << Derived{ idx + QLatin1String( suffix ), behind };
      names << Derived{ QStringLiteral( "cache_" ) + pair, tableNamesTr( "cache of bounding rectangles" ) };
      // the geometry's checks, the index's and the cache's upkeep, the times of the last
      // changes, and the checks of the older layouts
      for ( const char *prefix : { "ggi_", "ggu_", "gii_", "giu_", "gid_", "gci_", "gcu_", "gcd_", "tmi_", "tmu_", "tmd_", "gti_", "gtu_", "gsi_", "gsu_" } )
        names << Derived{ QLatin1String( prefix ) + pair, trigger };
    }
    else
    {
      const QString rtree = QStringLiteral( "rtree_" ) + pair;
      names << Derived{ rtree, index };
      for ( const char *suffix : { "_node", "_parent", "_rowid" } )
        names << Derived{ rtree + QLatin1String( suffix ), behind };
      for ( const char *suffix : { "_insert", "_update1", "_update2", "_update3", "_update4", "_update5", "_update6", "_update7", "_delete" } )
        names << Derived{ rtree + QLatin1String( suffix ), trigger };
    }
    return names;
  }

  //! The registered geometry column (table, column) whose derived name a name is, with what it names there.
  struct Owner
  {
    QString table;
    QString column;
    QString what;
  };

  //! Every name derived for a registered geometry column of \a catalogue, by its folded name (a name may have several owners).
  QMultiHash<QString, Owner> owners( SkrSqliteTableNames::Layout layout, const SkrSqliteTableNames::Catalogue &catalogue )
  {
    QMultiHash<QString, Owner> owned;
    for ( const auto &registered : catalogue.geometryColumns )
    {
      for ( const Derived &d : derived( layout, registered.first, registered.second ) )
        owned.insert( SkrSqliteTableNames::folded( d.name ), Owner{ registered.first, registered.second, d.what } );
    }
    return owned;
  }

  //! The owner of \a name other than the table \a folded; null when none.
  const Owner *otherOwner( const QMultiHash<QString, Owner> &owned, const QString &name, const QString &folded )
  {
    for ( auto it = owned.constFind( SkrSqliteTableNames::folded( name ) ); it != owned.constEnd() && it.key() == SkrSqliteTableNames::folded( name ); ++it )
    {
      if ( SkrSqliteTableNames::folded( it->table ) != folded )
        return &it.value();
    }
    return nullptr;
  }

  QString layoutName( SkrSqliteTableNames::Layout layout )
  {
    return layout == SkrSqliteTableNames::SpatiaLite ? QStringLiteral( "SpatiaLite" ) : QStringLiteral( "GeoPackage" );
  }
}

QString SkrSqliteTableNames::folded( const QString &name )
{
  QString result = name;
  for ( QChar &c : result )
  {
    if ( c >= QLatin1Char( 'A' ) && c <= QLatin1Char( 'Z' ) )
      c = QChar( c.unicode() + ( 'a' - 'A' ) );
  }
  return result;
}

QStringList SkrSqliteTableNames::derivedNames( Layout layout, const QString &table, const QString &column )
{
  QStringList names;
  for ( const Derived &d : derived( layout, table, column ) )
    names << d.name;
  return names;
}

bool SkrSqliteTableNames::read( Layout layout, const Reader &reader, Catalogue &catalogue, QString &error )
{
  catalogue = Catalogue();
  QList<QStringList> rows;
  // a table's kind as SQLite gives it: a plain one, a virtual one, or one behind a virtual table
  // (each column named apart: a reader may key them by their names)
  if ( !reader( QStringLiteral( "SELECT m.type AS kind, m.name AS name, m.tbl_name AS on_table, l.type AS table_kind FROM sqlite_master m "
                                "LEFT JOIN pragma_table_list AS l ON l.schema='main' AND l.name=m.name" ), rows ) )
  {
    error = tableNamesTr( "the tables of the database cannot be read" );
    return false;
  }
  bool registry = false;
  const QString registryTable = layout == SpatiaLite ? QStringLiteral( "geometry_columns" ) : QStringLiteral( "gpkg_geometry_columns" );
  for ( const QStringList &row : qAsConst( rows ) )
  {
    if ( row.size() < 4 )
    {
      error = tableNamesTr( "the tables of the database cannot be read" );
      return false;
    }
    Object object;
    object.type = row.at( 0 ) == QLatin1String( "table" ) && !row.at( 3 ).isEmpty() ? row.at( 3 ) : row.at( 0 );
    object.name = row.at( 1 );
    object.table = row.at( 2 );
    catalogue.objects << object;
    if ( folded( object.name ) == registryTable && object.type == QLatin1String( "table" ) )
      registry = true;
  }
  if ( !registry )
    return true;
  rows.clear();
  if ( !reader( layout == SpatiaLite ? QStringLiteral( "SELECT f_table_name, f_geometry_column FROM geometry_columns" )
                : QStringLiteral( "SELECT table_name, column_name FROM gpkg_geometry_columns" ), rows ) )
  {
    error = tableNamesTr( "the geometry columns of the database cannot be read" );
    return false;
  }
  for ( const QStringList &row : qAsConst( rows ) )
  {
    if ( row.size() < 2 )
    {
      error = tableNamesTr( "the geometry columns of the database cannot be read" );
      return false;
    }
    catalogue.geometryColumns << qMakePair( row.at( 0 ), row.at( 1 ) );
  }
  return true;
}

QString SkrSqliteTableNames::refusal( Layout layout, const Catalogue &catalogue, const QString &table, const QString &column, bool replaces )
{
  const QString target = folded( table );
  const QMultiHash<QString, Owner> owned = owners( layout, catalogue );

  // the target is what keeps another table's geometry column
  if ( const Owner *owner = otherOwner( owned, table, target ) )
    return tableNamesTr( "%1 is the %2 of the geometry column %3 of the table %4 (%5 names it after them): it cannot be the table of an import." )
           .arg( table, owner->what, owner->column, owner->table, layoutName( layout ) );
  // ... or no plain table
  for ( const Object &object : catalogue.objects )
  {
    if ( folded( object.name ) != target || object.type == QLatin1String( "trigger" ) || object.type == QLatin1String( "table" ) )
      continue;
    const QString kind = object.type == QLatin1String( "virtual" ) ? tableNamesTr( "a virtual table" )
                         : object.type == QLatin1String( "shadow" ) ? tableNamesTr( "a table behind the virtual table of another" )
                         : object.type == QLatin1String( "view" ) ? tableNamesTr( "a view" )
                         : object.type == QLatin1String( "index" ) ? tableNamesTr( "an index of the table %1" ).arg( object.table )
                         : tableNamesTr( "no table (%1)" ).arg( object.type );
    return tableNamesTr( "%1 is %2, not a table of features: it cannot be the table of an import." ).arg( object.name, kind );
  }

  // the names the new table's geometry column gets are another table's, or held by another's objects
  for ( const Derived &d : derived( layout, table, column ) )
  {
    if ( const Owner *owner = otherOwner( owned, d.name, target ) )
      return tableNamesTr( "The table %1 with the geometry column %2 would have the %3 %4, which is the %5 of the geometry column %6 of the table %7 "
                           "(%8 names them after the table and the column, joined by \"_\"): name another table or geometry column." )
             .arg( table, column, d.what, d.name, owner->what, owner->column, owner->table, layoutName( layout ) );
    for ( const Object &object : catalogue.objects )
    {
      if ( folded( object.name ) != folded( d.name ) || ( replaces && folded( object.table ) == target ) )
        continue;
      // the target's own registered column keeps its names (an import of a table that exists is refused elsewhere, or replaces it)
      bool own = false;
      for ( auto it = owned.constFind( folded( d.name ) ); it != owned.constEnd() && it.key() == folded( d.name ); ++it )
        own = own || folded( it->table ) == target;
      if ( own )
        continue;
      return tableNamesTr( "The table %1 with the geometry column %2 would have the %3 %4, a name the %5 %6 of the table %7 has already: "
                           "name another table or geometry column." )
             .arg( table, column, d.what, d.name, object.type == QLatin1String( "trigger" ) ? tableNamesTr( "trigger" ) : object.type, object.name, object.table );
    }
  }

  // what goes with a table replaced is its own alone
  if ( replaces )
  {
    for ( const auto &registered : catalogue.geometryColumns )
    {
      if ( folded( registered.first ) != target )
        continue;
      for ( const Derived &d : derived( layout, registered.first, registered.second ) )
      {
        if ( const Owner *owner = otherOwner( owned, d.name, target ) )
          return tableNamesTr( "Replacing the table %1 would remove its %2 %3, which is also the %4 of the geometry column %5 of the table %6: "
                               "the table is not replaced." )
                 .arg( table, d.what, d.name, owner->what, owner->column, owner->table );
      }
    }
  }
  return QString();
}
