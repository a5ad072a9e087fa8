/*
 * Keeps what layers of different kinds have in common: names and id, the source text, scale range,
 * transparency, CRS, custom properties, and their storage in project and style documents.
 * readXML() and writeXML() handle the shared part and then call the subclass's readXml() and
 * writeXml(), which differ from them by letter case alone. Both turn paths around the project
 * directory, a process-wide setting that has to be in place before they run. Styles travel as one
 * XML document, either to a ".sml" file beside the data or to a row of an SQLite database, and
 * styleURI() decides which of the two by default. Errors mostly come back as translated text next
 * to a result flag that starts out false.
 */
#include "skrmaplayer.h"
#include "skrxmlutils.h"

#include "skrapplication.h"
#include "skrcoordinatereferencesystem.h"
#include "skrdatasourceuri.h"
#include "skrgdalguard.h"
#include "skrlocalfile.h"
#include "skrlogger.h"
#include "skrmessagelog.h"
#include "skrogrconnectionstring.h"
#include "skrpostgresconnections.h"
#include "skrreplacingfile.h"
#include "skrsourceaccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMetaMethod>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSettings>
#include <QTextStream>
#include <QThread>

#include <sqlite3.h>

#include <memory>

namespace
{
  // Shared by the layers of the process. With an empty projectDirectory, readXML() takes sources
  // as they stand and writeXML() writes them unchanged.
  struct PathSettings
  {
    QString projectDirectory;
    bool writeRelative = true;
  };

  // The function-local static is built on first use, so no other static object can meet it before
  // it exists. Callers get a reference to the one shared object, and no lock guards changes made
  // through it.
  PathSettings &pathSettings()
  {
    static PathSettings settings;
    return settings;
  }

  //! Shortest decimal text that reads back as exactly \a value.
  QString floatToString( float value )
  {
    // Tries 6, 7 and then 8 significant digits and takes the first text that parses back to the
    // same float. 0.1f already passes as "0.1"; 16777216 fails as 1.67772e+07 and as 1.677722e+07,
    // and passes with 8 digits.
    for ( int precision = 6; precision < 9; ++precision )
    {
      const QString text = QString::number( static_cast<double>( value ), 'g', precision );
      if ( text.toFloat() == value )
        return text;
    }
    // Nine significant digits are enough to tell any two single-precision floats apart, so no
    // further check is needed.
    return QString::number( static_cast<double>( value ), 'g', 9 );
  }

  //! Reads the transparency level child of \a node; false when there is none.
  bool readTransparency( const QDomNode &node, unsigned int &level )
  {
    // On a false return the level is untouched, so callers pass in the current value and lose
    // nothing when the element is missing or holds no number.
    const QDomElement element = node.namedItem( QStringLiteral( "transparencyLevelInt" ) ).toElement();
    if ( element.isNull() )
      return false;
    bool ok = false;
    const int value = element.text().trimmed().toInt( &ok );
    if ( !ok )
      return false;
    // The text is parsed as a signed number so that a negative one is clamped instead of rejected:
    // "-5" gives 0, "300" gives 255.
    level = static_cast<unsigned int>( qBound( 0, value, 255 ) );
    return true;
  }

  // The text goes in as a text node, so characters such as "<" and "&" are escaped when the
  // document is written and need no care from the caller.
  void appendTextElement( QDomNode &parent, QDomDocument &doc, const QString &name, const QString &text )
  {
    QDomElement element = doc.createElement( name );
    element.appendChild( doc.createTextNode( text ) );
    parent.appendChild( element );
  }

  struct SqliteCloser
  {
    // sqlite3_close() refuses to close a connection that still has open statements. A StatementPtr
    // therefore has to be declared after its SqlitePtr, so that it is destroyed first.
    void operator()( sqlite3 *db ) const { sqlite3_close( db ); }
  };
  struct StatementFinalizer
  {
    void operator()( sqlite3_stmt *stmt ) const { sqlite3_finalize( stmt ); }
  };
  typedef std::unique_ptr<sqlite3, SqliteCloser> SqlitePtr;
  typedef std::unique_ptr<sqlite3_stmt, StatementFinalizer> StatementPtr;

  // The index counts from 1, as SQLite numbers its parameters.
  bool bindText( sqlite3_stmt *stmt, int index, const QString &text )
  {
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once; utf8 is gone when this function
    // returns, well before the statement is stepped.
    return sqlite3_bind_text( stmt, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT ) == SQLITE_OK;
  }

  // The primary key on uri is what lets the INSERT OR REPLACE in saveNamedStyleToDb() overwrite
  // the earlier style of the same layer instead of adding a second row.
  const char *STYLE_TABLE_SQL = "CREATE TABLE IF NOT EXISTS tbl_styles (uri TEXT PRIMARY KEY, sml TEXT NOT NULL)";
}

QString SkrMapLayer::absoluteFileSource( const QString &source )
{
  // The options are cut off first so that only the file part is resolved against the working
  // folder, then put back unchanged.
  QString path, suffix;
  splitSource( source, path, suffix );
  return SkrGdalGuard::resolvedIn( path, QDir::currentPath(), true ) + suffix;
}

void SkrMapLayer::splitSource( const QString &source, QString &path, QString &suffix )
{
  // options follow a "|" with "key=value"; a "|" inside a file name is part of it
  const int bar = SkrOgrConnectionString::optionsStart( source );
  // The suffix keeps its leading "|", so path + suffix is exactly the source again; callers rely
  // on that when they swap the path. "a.gpkg|layername=t" gives "a.gpkg" and "|layername=t", and a
  // source without options gives an empty suffix.
  path = bar < 0 ? source : source.left( bar );
  suffix = bar < 0 ? QString() : source.mid( bar );
}

SkrMapLayer::SkrMapLayer( SkrMapLayer::LayerType type, QString lyrname, QString source )
  : mDataSource( source )
  , mLayerOrigName( lyrname )
  , mLayerType( type )
  , mCRS( new SkrCoordinateReferenceSystem() )
  , mUndoStack( new SkrUndoStack( this ) )
{
  // The displayed name follows the capitalisation setting, while the id is made from the name as
  // given. The id made here stays until readXML() finds a stored one.
  mLayerName = capitaliseLayerName( mLayerOrigName );
  mID = generateId( lyrname );

  // The older signal names carry the same news.
  connect( this, &SkrMapLayer::statusChanged, this, &SkrMapLayer::setStatus );
  connect( this, &SkrMapLayer::drawingProgress, this, &SkrMapLayer::setProgress );
}

SkrMapLayer::~SkrMapLayer()
{
  delete mCRS;
  // The layer owns its cached image: setCacheImage() takes over the pointer it is given.
  delete mpCacheImage;
  if ( undoStackRunning() )
  {
    // the stack goes on with the command that ended this layer once that command returns
    mUndoStack->deleteLater();
  }
  else
  {
    delete mUndoStack;
  }
}

// The layer may be null, in which case nothing is counted. Of the kinds, only UndoStackCommand
// raises the counter; what other kinds do here is take the hold.
SkrMapLayer::BusyScope::BusyScope( SkrMapLayer *layer, Kind kind )
  : mLayer( layer )
  , mKind( kind )
  , mHold( layer )
{
  if ( mLayer && mKind == UndoStackCommand )
    ++mLayer->mUndoStackCommands;
}

SkrMapLayer::BusyScope::BusyScope( BusyScope &&other ) noexcept
  : mLayer( other.mLayer )
  , mKind( other.mKind )
  , mHold( std::move( other.mHold ) )
{
  // The count raised by the other scope now belongs to this one. Clearing the pointer keeps the
  // moved-from scope from lowering the counter a second time.
  other.mLayer = nullptr;
}

// This body runs before the member mHold is destroyed, so the hold still stands while the layer is
// asked about and its counter changed.
SkrMapLayer::BusyScope::~BusyScope()
{
  // The undo stack goes on once this command returns: a layer deleted at the end of this
  // scope leaves its stack to the event loop (see the destructor), so the command stays
  // counted then.
  if ( mLayer && mKind == UndoStackCommand && !SkrBusyObjects::deletedWithLastHold( mLayer ) )
    --mLayer->mUndoStackCommands;
}

void SkrMapLayer::deleteWhenIdle()
{
  SkrBusyObjects::deleteQObjectWhenIdle( this );
}

QString SkrMapLayer::generateId( const QString &name )
{
  // The name plus the time to the millisecond; layers named alike and made within the
  // same millisecond get a running number so that ids stay unique.
  static QMutex sMutex;
  // Both statics are read and changed only under sMutex, since layers may be made on several
  // threads.
  static QString sLastStamp;
  static int sSequence = 0;

  // Seventeen digits, from the year down to the milliseconds.
  const QString stamp = QDateTime::currentDateTime().toString( QStringLiteral( "yyyyMMddhhmmsszzz" ) );
  QString id = name + stamp;
  {
    QMutexLocker locker( &sMutex );
    if ( stamp == sLastStamp )
    {
      // The number depends on the stamp and not on the name: three layers made one after another
      // in the same millisecond end in the bare stamp, "_1" and "_2". That also keeps "a b" and
      // "a_b" apart, which become the same text in the replacement below.
      ++sSequence;
      id += QStringLiteral( "_%1" ).arg( sSequence );
    }
    else
    {
      sLastStamp = stamp;
      sSequence = 0;
    }
  }
  // Without the Unicode option, \W also matches letters outside ASCII, so "Größe" becomes "Gr__e".
  // The id is thus made of ASCII letters, digits and underscores.
  static const QRegularExpression sNonWord( QStringLiteral( "[\\W]" ) );
  id.replace( sNonWord, QStringLiteral( "_" ) );
  return id;
}

void SkrMapLayer::setLayerName( const QString &name )
{
  // The name as given is kept even when the displayed one stays the same. The signal below reports
  // changes of the displayed name only.
  mLayerOrigName = name;
  const QString newName = capitaliseLayerName( name );
  if ( newName == mLayerName )
    return;
  mLayerName = newName;
  emit layerNameChanged();
}

QString SkrMapLayer::capitaliseLayerName( const QString &name )
{
  const QSettings settings;
  // The setting is read on each call, so a change of it reaches an existing layer the next time
  // that layer is named.
  const bool capitalise = settings.value( QStringLiteral( "/skerry/capitaliseLayerName" ), false ).toBool();
  QString result( name );
  if ( capitalise && !result.isEmpty() )
    result[0] = result.at( 0 ).toUpper();
  return result;
}

bool SkrMapLayer::draw( SkrRenderContext &rendererContext )
{
  Q_UNUSED( rendererContext )
  return false;
}

void SkrMapLayer::drawLabels( SkrRenderContext &rendererContext )
{
  Q_UNUSED( rendererContext )
}

QString SkrMapLayer::publicSource() const
{
  // connection strings may carry passwords
  return SkrDataSourceURI::removePassword( mDataSource ).trimmed();
}

void SkrMapLayer::setDataSourceElementText( QDomElement &element, const QString &source )
{
  // OGR's connection strings, and key=value connections of the database providers
  static const QRegularExpression sKeyValue( QStringLiteral( "^\\s*[A-Za-z_]+\\s*=" ) );
  QString safe = source;
  if ( SkrOgrConnectionString::isConnectionString( source ) || sKeyValue.match( source ).hasMatch() || SkrSourceAccess::hasAddressPassword( source ) )
    safe = SkrDataSourceURI::removePassword( source );

  // Old children go first, so the function can also be used on an element that already holds a
  // source.
  while ( element.hasChildNodes() )
    element.removeChild( element.firstChild() );
  element.appendChild( element.ownerDocument().createTextNode( safe ) );
  // The mark tells readXML() that a password has to be found again. It is set only when something
  // was really taken out, so a connection that never had a password is read without a lookup.
  if ( safe != source )
    element.setAttribute( QStringLiteral( "passwordRemoved" ), QStringLiteral( "1" ) );
}

QStringList SkrMapLayer::subLayers() const
{
  return QStringList();
}

void SkrMapLayer::setLayerOrder( const QStringList &layers )
{
  Q_UNUSED( layers )
}

void SkrMapLayer::setSubLayerVisibility( QString name, bool vis )
{
  Q_UNUSED( name )
  Q_UNUSED( vis )
}

bool SkrMapLayer::isEditable() const
{
  return false;
}

void SkrMapLayer::setProjectDirectory( const QString &directory )
{
  pathSettings().projectDirectory = directory;
}

QString SkrMapLayer::projectDirectory()
{
  return pathSettings().projectDirectory;
}

void SkrMapLayer::setWriteRelativePaths( bool relative )
{
  // Affects writing only; readXML() resolves relative paths whatever this says.
  pathSettings().writeRelative = relative;
}

bool SkrMapLayer::writeRelativePaths()
{
  return pathSettings().writeRelative;
}

// The order matters: the source is resolved and its password restored before anything else
// changes, the common settings come next, and the subclass's readXml() runs after them so that it
// finds the source, CRS and custom properties in place.
bool SkrMapLayer::readXML( const QDomNode &layer_node )
{
  const QDomElement element = layer_node.toElement();
  if ( element.isNull() )
    return false;

  // data source; relative paths were written relative to the project file
  QString source = layer_node.namedItem( QStringLiteral( "datasource" ) ).toElement().text();
  const QString projectDir = projectDirectory();
  if ( !projectDir.isEmpty() )
  {
    QString path, suffix;
    SkrMapLayer::splitSource( source, path, suffix );
    // In project folder "/work/p", the source "../data/a.gpkg|layername=t" becomes
    // "/work/data/a.gpkg|layername=t". The suffix stays out of the conversion.
    if ( path.startsWith( QLatin1String( "./" ) ) || path.startsWith( QLatin1String( "../" ) ) )
    {
      source = SkrApplication::relativePathToAbsolutePath( path, projectDir ) + suffix;
    }
    else
    {
      // a file named inside GDAL's syntaxes ("GPKG:data.gpkg:t", "/vsizip/data.zip/x.shp"),
      // and a plain file name of the file providers, is the project's too: read from its
      // folder, never from the working folder of whoever opens it
      const QString provider = layer_node.namedItem( QStringLiteral( "provider" ) ).toElement().text().trimmed();
      // Decides whether a bare name such as "roads.shp" may be taken as a file in the project
      // folder. For another provider the same text may be something else entirely, so it has to
      // pass through as it is. A missing provider element counts as a file provider, and plugin
      // layers are left out in the call below.
      const bool fileProvider = provider.isEmpty() || ( mLayerType == VectorLayer && provider == QLatin1String( "ogr" ) )
                                || ( mLayerType == RasterLayer && provider == QLatin1String( "gdal" ) );
      source = SkrGdalGuard::resolvedIn( path, projectDir, fileProvider && mLayerType != PluginLayer ) + suffix;
    }
  }
  // written without its password: it is found again, or the layer is not read
  if ( layer_node.namedItem( QStringLiteral( "datasource" ) ).toElement().attribute( QStringLiteral( "passwordRemoved" ) ) == QLatin1String( "1" ) )
  {
    // One restorer is chosen by the form of the source: OGR connection strings first, then
    // addresses lacking their password, and key=value connections for the rest. It works on the
    // resolved source from above, and may change it in place.
    QString error;
    bool restored = false;
    // OGR's vector drivers get the connection up to the layer's options (and so do plugin
    // layers, as they always have); a raster's source goes whole to GDAL, whose PostGIS
    // raster driver hands libpq what follows a "|" too
    if ( SkrOgrConnectionString::isConnectionString( source ) )
      restored = SkrOgrConnectionString::restorePassword( source, &error, mLayerType == RasterLayer ? SkrOgrConnectionString::RasterReader
                 : SkrOgrConnectionString::OgrReader );
    else if ( SkrSourceAccess::lacksAddressPassword( source ) )
      restored = SkrSourceAccess::restoreAddressPasswords( source, &error );
    else
      restored = SkrPostgresConnections::restorePassword( source, &error );
    if ( !restored )
    {
      // said by whoever reads the layer (the project names it with the reason)
      mDataSource = source;
      // On this way out only the source and the error have changed; id, name, scales, CRS and
      // custom properties are still what they were before the call.
      mReadError = error;
      return false;
    }
  }
  // Drops the reason left by an earlier failed attempt, so readError() speaks of the latest
  // reading.
  mReadError.clear();
  mDataSource = source;

  // id (a generated one stays when the element has none)
  const QString id = layer_node.namedItem( QStringLiteral( "id" ) ).toElement().text().trimmed();
  if ( !id.isEmpty() )
    mID = id;

  // scale-based visibility
  toggleScaleBasedVisibility( element.attribute( QStringLiteral( "hasScaleBasedVisibilityFlag" ) ).toInt() == 1 );
  // A missing attribute is an empty text, for which toFloat() reports failure, so the scale then
  // keeps its value. The visibility flag above is different: when missing it reads as 0 and
  // switches the scale limits off.
  bool ok = false;
  float scale = element.attribute( QStringLiteral( "minimumScale" ) ).toFloat( &ok );
  if ( ok )
    setMinimumScale( scale );
  scale = element.attribute( QStringLiteral( "maximumScale" ) ).toFloat( &ok );
  if ( ok )
    setMaximumScale( scale );

  // name, title, abstract
  setLayerName( layer_node.namedItem( QStringLiteral( "layername" ) ).toElement().text() );
  mTitle = layer_node.namedItem( QStringLiteral( "title" ) ).toElement().text();
  mAbstract = layer_node.namedItem( QStringLiteral( "abstract" ) ).toElement().text();

  // CRS as stored in the project
  SkrCoordinateReferenceSystem storedCrs;
  QDomNode srsNode = layer_node.namedItem( QStringLiteral( "srs" ) );
  // The element has to exist, be readable and give a valid CRS; otherwise the layer keeps the CRS
  // it has, or the one its subclass finds in the data. The local copy is kept to compare against
  // after readXml().
  const bool hasStoredCrs = !srsNode.isNull() && storedCrs.readXML( srsNode ) && storedCrs.isValid();
  if ( hasStoredCrs )
    *mCRS = storedCrs;

  unsigned int transparency = mTransparencyLevel;
  if ( readTransparency( layer_node, transparency ) )
    mTransparencyLevel = transparency;

  // Comes before the subclass's part, so readXml() can already ask for custom properties.
  readCustomProperties( layer_node );

  // the subclass's part
  const bool result = readXml( layer_node );

  // The subclass may have taken the CRS from the data; what the project stores wins.
  if ( hasStoredCrs && *mCRS != storedCrs )
    setCrs( storedCrs, false );

  // The stored CRS has been put back, without a signal, even if the subclass's part failed; the
  // caller learns of that failure only here.
  return result;
}

bool SkrMapLayer::writeXML( QDomNode &layer_node, QDomDocument &document )
{
  QDomElement maplayer = document.createElement( QStringLiteral( "maplayer" ) );

  switch ( mLayerType )
  {
    case VectorLayer:
      maplayer.setAttribute( QStringLiteral( "type" ), QStringLiteral( "vector" ) );
      break;
    case RasterLayer:
      maplayer.setAttribute( QStringLiteral( "type" ), QStringLiteral( "raster" ) );
      break;
    case PluginLayer:
      maplayer.setAttribute( QStringLiteral( "type" ), QStringLiteral( "plugin" ) );
      break;
  }

  maplayer.setAttribute( QStringLiteral( "hasScaleBasedVisibilityFlag" ), hasScaleBasedVisibility() ? 1 : 0 );
  // The scales are written so that the toFloat() in readXML() gives back exactly the same values;
  // a fixed six digits could shift a limit slightly on each save.
  maplayer.setAttribute( QStringLiteral( "minimumScale" ), floatToString( minimumScale() ) );
  maplayer.setAttribute( QStringLiteral( "maximumScale" ), floatToString( maximumScale() ) );

  appendTextElement( maplayer, document, QStringLiteral( "id" ), mID );

  // The conversions below work on this copy. The layer itself goes on with its absolute source and
  // its password.
  QString source = mDataSource;
  const QString projectDir = projectDirectory();
  if ( !projectDir.isEmpty() && writeRelativePaths() )
  {
    QString path, suffix;
    SkrMapLayer::splitSource( source, path, suffix );
    // a path beneath GDAL's virtual file systems ("/vsizip//data/x.zip/x.shp") is no plain
    // file: the file it goes on with is written relative below, in the syntax's own form
    const bool virtualPath = path.startsWith( QLatin1String( "/vsi" ) );
    // A relative form can only be worked out between two absolute paths. A path beneath "/vsi"
    // looks absolute as well but names no plain file, so it takes the other branch.
    if ( !virtualPath && QDir::isAbsolutePath( path ) && QDir::isAbsolutePath( projectDir ) )
    {
      // the file's folder with its links followed, as the project's folder is (the file
      // itself stays as named: a link to data is kept as a link)
      const QFileInfo info( path );
      // canonicalFilePath() returns an empty text when the folder does not exist; the path is then
      // used as named, so a layer whose data is missing can still be saved.
      const QString realFolder = QFileInfo( info.absolutePath() ).canonicalFilePath();
      // If "/links/d" is a link to "/data", the path "/links/d/roads.shp" becomes
      // "/data/roads.shp". The last part is added by name and not followed.
      const QString real = realFolder.isEmpty() || info.fileName().isEmpty() ? path : realFolder + QLatin1Char( '/' ) + info.fileName();
      QString relative = SkrApplication::absolutePathToRelativePath( real, projectDir );
      // When the real folder gives no "./" or "../" form, the path as named gets a second try. If
      // that fails too, source is still the absolute text and is written so.
      if ( !relative.startsWith( QLatin1String( "./" ) ) && !relative.startsWith( QLatin1String( "../" ) ) )
        relative = SkrApplication::absolutePathToRelativePath( path, projectDir );
      // Only relative forms starting with "./" or "../" are read back as paths.
      if ( relative.startsWith( QLatin1String( "./" ) ) || relative.startsWith( QLatin1String( "../" ) ) )
        source = relative + suffix;
    }
    else if ( QDir::isAbsolutePath( projectDir ) )
    {
      // the file inside GDAL's syntaxes likewise, in the syntax's own form
      source = SkrGdalGuard::relativeTo( path, projectDir ) + suffix;
    }
  }
  QDomElement datasource = document.createElement( QStringLiteral( "datasource" ) );
  // Has to come after the path conversion: this is the last step before the text enters the
  // document, and it takes passwords out.
  setDataSourceElementText( datasource, source );
  maplayer.appendChild( datasource );

  appendTextElement( maplayer, document, QStringLiteral( "title" ), mTitle );
  appendTextElement( maplayer, document, QStringLiteral( "abstract" ), mAbstract );
  // The displayed name is what is stored, so after reading back, the original name is this one as
  // well.
  appendTextElement( maplayer, document, QStringLiteral( "layername" ), mLayerName );

  QDomElement srs = document.createElement( QStringLiteral( "srs" ) );
  mCRS->writeXML( srs, document );
  maplayer.appendChild( srs );

  appendTextElement( maplayer, document, QStringLiteral( "transparencyLevelInt" ), QString::number( mTransparencyLevel ) );

  // QDom nodes are handles to shared data, so what is added to maplayer after this still lands in
  // the document. It also means that the element stays in layer_node if writeXml() below returns
  // false.
  layer_node.appendChild( maplayer );

  writeCustomProperties( maplayer, document );

  return writeXml( maplayer, document );
}

// The subclass's share of readXML(), called once the common settings are in place. Its result
// becomes the result of readXML(), so the base version reports success.
bool SkrMapLayer::readXml( const QDomNode &layer_node )
{
  Q_UNUSED( layer_node )
  return true;
}

// The subclass's share of writeXML(). It is given the new "maplayer" element itself, not the node
// that element was added to.
bool SkrMapLayer::writeXml( QDomNode &layer_node, QDomDocument &document )
{
  Q_UNUSED( layer_node )
  Q_UNUSED( document )
  return true;
}

void SkrMapLayer::readCustomProperties( const QDomNode &layerNode )
{
  const QDomNode propsNode = layerNode.namedItem( QStringLiteral( "customproperties" ) );
  // Without the element the present properties are kept, while an empty element clears them.
  // writeCustomProperties() writes the element even for an empty map, so a saved layer without
  // properties is read back as one.
  if ( propsNode.isNull() )
    return;

  mCustomProperties.clear();
  for ( QDomElement prop = propsNode.firstChildElement( QStringLiteral( "property" ) ); !prop.isNull();
        prop = prop.nextSiblingElement( QStringLiteral( "property" ) ) )
  {
    const QString key = prop.attribute( QStringLiteral( "key" ) );
    if ( key.isEmpty() )
      continue;
    // The form tells the type: a "value" attribute is a single text, and its absence means a list.
    // A property with neither attribute nor children becomes an empty list, which is just how an
    // empty list is written.
    if ( prop.hasAttribute( QStringLiteral( "value" ) ) )
    {
      mCustomProperties.insert( key, prop.attribute( QStringLiteral( "value" ) ) );
    }
    else
    {
      // a list: one "value" child per item
      QStringList values;
      for ( QDomElement v = prop.firstChildElement( QStringLiteral( "value" ) ); !v.isNull();
            v = v.nextSiblingElement( QStringLiteral( "value" ) ) )
        values << v.text();
      mCustomProperties.insert( key, values );
    }
  }
}

void SkrMapLayer::writeCustomProperties( QDomNode &layerNode, QDomDocument &doc ) const
{
  QDomElement propsElement = doc.createElement( QStringLiteral( "customproperties" ) );
  for ( auto it = mCustomProperties.constBegin(); it != mCustomProperties.constEnd(); ++it )
  {
    QDomElement prop = doc.createElement( QStringLiteral( "property" ) );
    prop.setAttribute( QStringLiteral( "key" ), it.key() );
    // Only lists keep their shape. Other types are written as text and come back as strings, so
    // the number 5 returns as "5" and its users have to convert it.
    if ( it.value().type() == QVariant::StringList || it.value().type() == QVariant::List )
    {
      const QStringList values = it.value().toStringList();
      for ( const QString &value : values )
        appendTextElement( prop, doc, QStringLiteral( "value" ), value );
    }
    else
    {
      prop.setAttribute( QStringLiteral( "value" ), it.value().toString() );
    }
    propsElement.appendChild( prop );
  }
  layerNode.appendChild( propsElement );
}

void SkrMapLayer::setCustomProperty( const QString &key, const QVariant &value )
{
  mCustomProperties[key] = value;
}

QVariant SkrMapLayer::customProperty( const QString &key, const QVariant &defaultValue ) const
{
  // The default stands in only for a key that is not there; a stored empty value is returned as it
  // is.
  return mCustomProperties.value( key, defaultValue );
}

void SkrMapLayer::removeCustomProperty( const QString &key )
{
  mCustomProperties.remove( key );
}

void SkrMapLayer::setTransparency( unsigned int transparency )
{
  // Keeps the level within 0 to 255, the same range readTransparency() enforces for stored values.
  mTransparencyLevel = qMin( transparency, 255u );
}

QString SkrMapLayer::readError() const
{
  // Filled by readXML() when a removed password could not be found again, and emptied once a
  // reading gets past that step.
  return mReadError;
}

QString SkrMapLayer::lastErrorTitle()
{
  return QString();
}

QString SkrMapLayer::lastError()
{
  return QString();
}

const SkrCoordinateReferenceSystem &SkrMapLayer::crs() const
{
  return *mCRS;
}

void SkrMapLayer::setCrs( const SkrCoordinateReferenceSystem &srs, bool emitSignal )
{
  *mCRS = srs;
  // Callers that are still setting the layer up, such as readXML(), pass false so that nobody
  // reacts to a half-read layer.
  if ( emitSignal )
    emit layerCrsChanged();
}

QString SkrMapLayer::styleDatabaseFilePath()
{
  return QDir( SkrApplication::skerrySettingsDirPath() ).absoluteFilePath( QStringLiteral( "skerry.smldb" ) );
}

QString SkrMapLayer::styleURI()
{
  // The result is a file name or a database key and appears in messages, so it is built from the
  // source without its password.
  const QString source = publicSource();
  QString path, suffix;
  SkrMapLayer::splitSource( source, path, suffix );
  // gzipped files read through GDAL's virtual file system: the style goes beside the file
  if ( path.startsWith( QLatin1String( "/vsigzip/" ) ) )
    path = path.mid( 9 );
  // Tested while the name still ends in ".gz", because that is the file on disk; the unpacked name
  // need not exist.
  if ( suffix.isEmpty() && QFileInfo( path ).isFile() )
  {
    // "/vsigzip//data/roads.csv.gz" has become "/data/roads.csv.gz" above, turns into
    // "/data/roads.csv" here and gives "/data/roads.sml".
    if ( path.endsWith( QLatin1String( ".gz" ), Qt::CaseInsensitive ) )
      path.chop( 3 );
    const QFileInfo fileInfo( path );
    // completeBaseName() drops only the last extension, so "roads.v2.shp" gets "roads.v2.sml" and
    // does not share a style with "roads.shp".
    return fileInfo.path() + '/' + fileInfo.completeBaseName() + QStringLiteral( ".sml" );
  }
  // sublayers and connection strings: a key of the style database
  return source;
}

namespace
{
  //! The default style a layer's loadDefaultStyle() loads on this thread, beside its data file.
  struct DefaultStyleBeside
  {
    // Carries the data file from loadDefaultStyle() to loadNamedStyle(), whose virtual signature
    // has no parameter for it. The layer and style say which call it is meant for; a null layer
    // matches none.
    const SkrMapLayer *layer = nullptr;
    QString style;
    QString dataFile;
  };
  // One note per thread, so layers loading their styles on different threads do not see each
  // other's.
  thread_local DefaultStyleBeside tDefaultStyleBeside;
}

QString SkrMapLayer::loadDefaultStyle( bool &theResultFlag )
{
  const QString uri = styleURI();
  // the style beside a data file is one of its sidecars: read in the source's place, as
  // GDAL reads for the source (a link to a file elsewhere, a pipe or a device is not read)
  QString path, suffix;
  SkrMapLayer::splitSource( publicSource(), path, suffix );
  // styleURI() returns the public source itself when the style belongs in the database, so a
  // different text means a ".sml" file beside the data.
  const bool besideData = uri != publicSource() && suffix.isEmpty() && !path.isEmpty();
  // through loadNamedStyle(), which a subclass may reimplement
  const DefaultStyleBeside previous = tDefaultStyleBeside;
  // The earlier note is kept and put back after the call, because loading one layer's style may
  // lead to loading another's on the same thread.
  tDefaultStyleBeside = besideData ? DefaultStyleBeside { this, uri, path } : DefaultStyleBeside();
  const QString message = loadNamedStyle( uri, theResultFlag );
  tDefaultStyleBeside = previous;
  return message;
}

QString SkrMapLayer::loadNamedStyle( const QString &theURI, bool &theResultFlag )
{
  // Both layer and style have to match. If a subclass loads some other style in the meantime, that
  // one is opened as an ordinary file the caller named.
  const bool besideData = tDefaultStyleBeside.layer == this && theURI == tDefaultStyleBeside.style;
  return loadStyle( theURI, besideData ? tDefaultStyleBeside.dataFile : QString(), theResultFlag );
}

QString SkrMapLayer::loadStyle( const QString &theURI, const QString &dataFile, bool &theResultFlag )
{
  // Set first, so that every early return below counts as a failure; only the last lines turn it
  // to true.
  theResultFlag = false;
  SkrDebugLevel( QStringLiteral( "Loading layer style from %1" ).arg( theURI ), 2 );

  QDomDocument document;
  QString parseError;
  int line = 0, column = 0;
  QString codeSource; // the user's own style database: no file of its own to trust
  // A name ending in ".sml" is always taken as a file, so a missing one is reported as missing and
  // not looked up in the database. Other names are files only if such a file exists.
  if ( theURI.endsWith( QLatin1String( ".sml" ), Qt::CaseInsensitive ) || QFileInfo( theURI ).isFile() )
  {
    // Made absolute so that the stored origin still names the same file after the working folder
    // changes.
    codeSource = QFileInfo( theURI ).absoluteFilePath();
    if ( !QFileInfo::exists( theURI ) )
      return tr( "The style file %1 does not exist." ).arg( theURI );
    // read as data: a named pipe standing in for the style would block the opening of the
    // layer for ever
    QFile file;
    QString error;
    bool opened = false;
    if ( dataFile.isEmpty() )
      opened = SkrLocalFile::open( theURI, file, &error );
    else
    {
      // Both objects need a name: the scope has to last until openSidecar() has returned, and it
      // ends with this block, before the XML is parsed.
      const SkrSourceAccess::Confinement confinement( QFile::encodeName( dataFile ), QString() );
      const SkrSourceAccess::ConfinementScope confined( confinement );
      opened = SkrLocalFile::openSidecar( theURI, file, &error );
    }
    if ( !opened )
      return tr( "The style file %1 could not be opened: %2" ).arg( theURI, error );
    // in the encoding the file declares, as projects are read
    if ( !SkrXmlUtils::setContent( document, &file, false, &parseError, &line, &column ) )
      return tr( "The style %1 is not a valid XML document: %2 at line %3 column %4" )
             .arg( theURI, parseError ).arg( line ).arg( column );
  }
  else
  {
    QString sml;
    const QString installedDb = QDir( SkrApplication::pkgDataPath() ).absoluteFilePath( QStringLiteral( "resources/skerry.smldb" ) );
    // The user's database is asked first, so a style saved there wins over the installed one for
    // the same key.
    if ( !loadNamedStyleFromDb( styleDatabaseFilePath(), theURI, sml ) &&
         !loadNamedStyleFromDb( installedDb, theURI, sml ) )
      return tr( "No style for %1 was found in the style database." ).arg( theURI );
    // the database keeps what the program saved there
    if ( !SkrXmlUtils::setLocalContent( document, sml, false, &parseError, &line, &column ) )
      return tr( "The style %1 is not a valid XML document: %2 at line %3 column %4" )
             .arg( theURI, parseError ).arg( line ).arg( column );
  }

  const QDomElement root = document.documentElement();
  if ( root.tagName() != QLatin1String( "skerry" ) )
    return tr( "The style %1 is not a layer style: its root element is \"%2\" instead of \"skerry\"." )
           .arg( theURI, root.tagName() );

  // A style of another version is still loaded; the difference only goes to the debug log.
  const QString version = root.attribute( QStringLiteral( "version" ) );
  if ( version != QLatin1String( Skerry::SKERRY_VERSION ) )
    SkrDebugLevel( QStringLiteral( "Style %1 was saved by version %2" ).arg( theURI, version ), 2 );

  QString errorMessage;
  // the pictures a style file names are named by that file (its folder, unless it is trusted)
  const SkrSourceAccess::NamedByFile namedBy( codeSource );
  // Returning here leaves scale range, transparency and the recorded code origins as they were.
  // namedBy has to be alive during this call, since it tells whose pictures are being read.
  if ( !readSymbology( root, errorMessage ) )
    return tr( "Loading the style %1 failed because:\n%2" ).arg( theURI, errorMessage );

  // Scale visibility and transparency only where the style has them.
  if ( root.hasAttribute( QStringLiteral( "hasScaleBasedVisibilityFlag" ) ) )
    toggleScaleBasedVisibility( root.attribute( QStringLiteral( "hasScaleBasedVisibilityFlag" ) ).toInt() == 1 );
  bool ok = false;
  float scale = root.attribute( QStringLiteral( "minimumScale" ) ).toFloat( &ok );
  if ( ok )
    setMinimumScale( scale );
  scale = root.attribute( QStringLiteral( "maximumScale" ) ).toFloat( &ok );
  if ( ok )
    setMaximumScale( scale );
  unsigned int transparency = mTransparencyLevel;
  // An element that is missing or unreadable keeps the present transparency, so a style may leave
  // it out.
  if ( readTransparency( root, transparency ) )
    mTransparencyLevel = transparency;

  // code that came with the style runs only as far as its file is trusted; code the style
  // did not replace keeps the trust of where it came from as well
  QStringList origins;
  // Gathers the places the layer's code came from so far, without blanks, repeats or the file just
  // loaded. If codeSources() gives "/a.sml", "", "/b.sml", "/a.sml" and the new file is "/b.sml",
  // origins holds just "/a.sml" and mCodeSource becomes "/b.sml".
  for ( const QString &file : codeSources() )
  {
    if ( !file.isEmpty() && file != codeSource && !origins.contains( file ) )
      origins << file;
  }
  mCodeOrigins = origins;
  mCodeSource = codeSource;
  theResultFlag = true;
  return tr( "Loaded the style %1." ).arg( theURI );
}

bool SkrMapLayer::loadNamedStyleFromDb( const QString &db, const QString &theURI, QString &sml )
{
  // A database that does not exist yet is an ordinary case, as before the first style is saved; it
  // counts as "not found" and the caller goes on to the next one.
  if ( db.isEmpty() || !QFileInfo( db ).isFile() )
    return false;

  sqlite3 *rawDb = nullptr;
  const int rc = sqlite3_open_v2( QFile::encodeName( db ).constData(), &rawDb, SQLITE_OPEN_READONLY, nullptr );
  // Taken into the smart pointer before rc is looked at, because SQLite usually hands out a handle
  // even when opening fails, and that handle must be closed too.
  SqlitePtr database( rawDb );
  if ( rc != SQLITE_OK )
    return false;

  sqlite3_stmt *rawStmt = nullptr;
  if ( sqlite3_prepare_v2( database.get(), "SELECT sml FROM tbl_styles WHERE uri=?", -1, &rawStmt, nullptr ) != SQLITE_OK )
    return false; // no style table
  StatementPtr stmt( rawStmt );
  if ( !bindText( stmt.get(), 1, theURI ) )
    return false;
  // No row and an error both give false: the caller only needs to know whether this database
  // supplied a style.
  if ( sqlite3_step( stmt.get() ) != SQLITE_ROW )
    return false;

  // The text is asked for before its length, so that the length is that of the UTF-8 form. The
  // pointer belongs to the statement and dies with it, hence the copy into sml before returning.
  const char *text = reinterpret_cast<const char *>( sqlite3_column_text( stmt.get(), 0 ) );
  const int bytes = sqlite3_column_bytes( stmt.get(), 0 );
  sml = text ? QString::fromUtf8( text, bytes ) : QString();
  return true;
}

QString SkrMapLayer::saveDefaultStyle( bool &theResultFlag )
{
  // Uses the same styleURI() as loadDefaultStyle(), so what is saved here is what the next default
  // load finds, as long as the source stays the same.
  return saveNamedStyle( styleURI(), theResultFlag );
}

// Writes what loadStyle() reads back: the root name, the scale attributes and the transparency
// element have to stay in step between the two. On a false return, doc is only partly filled and
// should not be stored.
bool SkrMapLayer::styleDocument( QDomDocument &doc, QString &errorMessage ) const
{
  QDomImplementation implementation;
  const QDomDocumentType documentType = implementation.createDocumentType( QStringLiteral( "skerry" ), QString(), QStringLiteral( "SYSTEM" ) );
  doc = QDomDocument( documentType );
  QDomElement root = doc.createElement( QStringLiteral( "skerry" ) );
  root.setAttribute( QStringLiteral( "version" ), QString::fromLatin1( Skerry::SKERRY_VERSION ) );
  root.setAttribute( QStringLiteral( "hasScaleBasedVisibilityFlag" ), hasScaleBasedVisibility() ? 1 : 0 );
  root.setAttribute( QStringLiteral( "minimumScale" ), floatToString( minimumScale() ) );
  root.setAttribute( QStringLiteral( "maximumScale" ), floatToString( maximumScale() ) );
  doc.appendChild( root );

  appendTextElement( root, doc, QStringLiteral( "transparencyLevelInt" ), QString::number( mTransparencyLevel ) );

  return writeSymbology( root, doc, errorMessage );
}

QString SkrMapLayer::saveNamedStyle( const QString &theURI, bool &theResultFlag )
{
  theResultFlag = false;

  QDomDocument document;
  QString errorMessage;
  if ( !styleDocument( document, errorMessage ) )
    return tr( "Could not save the symbology because:\n%1" ).arg( errorMessage );

  // Stays empty unless the style belongs in a file; an empty name sends it to the database below.
  QString fileName;
  if ( theURI.endsWith( QLatin1String( ".sml" ), Qt::CaseInsensitive ) )
  {
    fileName = theURI;
  }
  else
  {
    QString path, suffix;
    SkrMapLayer::splitSource( theURI, path, suffix );
    const QFileInfo info( path );
    // An existing data file gets its style beside it: "/data/roads.shp" gives "/data/roads.sml".
    // With options, as in "/data/a.gpkg|layername=t", one file may hold several layers, so the
    // whole text becomes a database key.
    if ( suffix.isEmpty() && info.isFile() )
      fileName = info.path() + '/' + info.completeBaseName() + QStringLiteral( ".sml" );
  }

  if ( fileName.isEmpty() )
  {
    // not a file: the style database, which keeps only what reads back as a file would
    QString message;
    // Empty bytes mean that the document could not be saved in a form that reads back; message
    // then holds the reason.
    const QByteArray bytes = SkrXmlUtils::savedBytes( document, 2, &message );
    if ( bytes.isEmpty() )
      return tr( "The style %1 was not saved: %2" ).arg( theURI, message );
    // Here the flag comes from the database call, which also fills message for success and failure
    // alike.
    theResultFlag = saveNamedStyleToDb( theURI, QString::fromUtf8( bytes ), message );
    return message;
  }

  const QFileInfo fileInfo( fileName );
  const QFileInfo dirInfo( fileInfo.absolutePath() );
  // Folder problems are checked ahead of the writing so that the user gets a message naming the
  // folder.
  if ( !dirInfo.isDir() )
    return tr( "The directory %1 of the style file does not exist." ).arg( fileInfo.absolutePath() );
  if ( !dirInfo.isWritable() )
    return tr( "The directory %1 of the style file must be writable." ).arg( fileInfo.absolutePath() );

  // nothing is written that could not be read back, and an earlier file stays until the new one is whole
  QString error;
  const QByteArray bytes = SkrXmlUtils::savedBytes( document, 2, &error );
  if ( bytes.isEmpty() )
    return tr( "The style file %1 was not written: %2" ).arg( fileName, error );
  if ( !SkrReplacingFile::write( fileName, bytes, &error, SkrReplacingFile::WriteThroughLink, SkrReplacingFile::Durable ) )
    return tr( "Could not write the style file %1: %2" ).arg( fileName, error );

  theResultFlag = true;
  return tr( "Saved the style as %1." ).arg( fileName );
}

bool SkrMapLayer::saveNamedStyleToDb( const QString &theURI, const QString &sml, QString &message )
{
  const QString dbPath = styleDatabaseFilePath();
  // Makes the settings folder when it is missing. The result is not looked at, since a failure
  // shows up when the database is opened next.
  QDir().mkpath( QFileInfo( dbPath ).absolutePath() );

  sqlite3 *rawDb = nullptr;
  const int rc = sqlite3_open_v2( QFile::encodeName( dbPath ).constData(), &rawDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr );
  SqlitePtr database( rawDb );
  if ( rc != SQLITE_OK )
  {
    message = tr( "The style database %1 could not be opened." ).arg( dbPath );
    return false;
  }

  char *errorText = nullptr;
  // Run on each save; IF NOT EXISTS makes it do nothing once the table is there, so a newly
  // created database needs no separate setup.
  if ( sqlite3_exec( database.get(), STYLE_TABLE_SQL, nullptr, nullptr, &errorText ) != SQLITE_OK )
  {
    message = tr( "The style table could not be created: %1" ).arg( QString::fromUtf8( errorText ) );
    // The error text was allocated by SQLite and has to be released with sqlite3_free(), after the
    // message has taken its copy.
    sqlite3_free( errorText );
    return false;
  }

  sqlite3_stmt *rawStmt = nullptr;
  if ( sqlite3_prepare_v2( database.get(), "INSERT OR REPLACE INTO tbl_styles (uri, sml) VALUES (?, ?)", -1, &rawStmt, nullptr ) != SQLITE_OK )
  {
    // sqlite3_errmsg() points into the connection, so it is copied while database is still open.
    message = tr( "The style %1 could not be saved in the style database: %2" ).arg( theURI, QString::fromUtf8( sqlite3_errmsg( database.get() ) ) );
    return false;
  }
  StatementPtr stmt( rawStmt );
  // The parameters follow the column order of the statement: uri, then sml. An INSERT yields no
  // rows, so success is SQLITE_DONE and not SQLITE_ROW. Without an open transaction, SQLite
  // commits the row as this step completes.
  if ( !bindText( stmt.get(), 1, theURI ) || !bindText( stmt.get(), 2, sml ) ||
       sqlite3_step( stmt.get() ) != SQLITE_DONE )
  {
    message = tr( "The style %1 could not be saved in the style database: %2" ).arg( theURI, QString::fromUtf8( sqlite3_errmsg( database.get() ) ) );
    return false;
  }

  message = tr( "Saved the style %1 in the style database." ).arg( theURI );
  return true;
}

QString SkrMapLayer::saveSldStyle( const QString &theURI, bool &theResultFlag )
{
  theResultFlag = false;

  QDomDocument doc;
  QDomElement root = doc.createElementNS( QStringLiteral( "http://www.opengis.net/sld" ), QStringLiteral( "StyledLayerDescriptor" ) );
  root.setAttribute( QStringLiteral( "version" ), QStringLiteral( "1.1.0" ) );
  root.setAttribute( QStringLiteral( "xmlns:ogc" ), QStringLiteral( "http://www.opengis.net/ogc" ) );
  root.setAttribute( QStringLiteral( "xmlns:se" ), QStringLiteral( "http://www.opengis.net/se" ) );
  root.setAttribute( QStringLiteral( "xmlns:xlink" ), QStringLiteral( "http://www.w3.org/1999/xlink" ) );
  root.setAttribute( QStringLiteral( "xmlns:xsi" ), QStringLiteral( "http://www.w3.org/2001/XMLSchema-instance" ) );
  root.setAttribute( QStringLiteral( "xsi:schemaLocation" ), QStringLiteral( "http://www.opengis.net/sld http://schemas.opengis.net/sld/1.1.0/StyledLayerDescriptor.xsd" ) );
  doc.appendChild( root );

  QDomElement namedLayer = doc.createElement( QStringLiteral( "NamedLayer" ) );
  root.appendChild( namedLayer );

  QString errorMessage;
  // The base writeSld() refuses, so for a layer kind without SLD support this ends before any file
  // is touched.
  if ( !writeSld( namedLayer, doc, errorMessage ) )
    return tr( "Could not save the symbology because:\n%1" ).arg( errorMessage );

  QString fileName = theURI;
  // The extension is added and never replaced: "roads" becomes "roads.sld", "roads.xml" becomes
  // "roads.xml.sld", and "roads.SLD" stays.
  if ( !fileName.endsWith( QLatin1String( ".sld" ), Qt::CaseInsensitive ) )
    fileName += QStringLiteral( ".sld" );

  QString error;
  const QByteArray bytes = SkrXmlUtils::savedBytes( doc, 2, &error );
  // If savedBytes() gives nothing, the write is skipped by the short circuit and error still holds
  // the reason from the conversion.
  if ( bytes.isEmpty() || !SkrReplacingFile::write( fileName, bytes, &error, SkrReplacingFile::WriteThroughLink, SkrReplacingFile::Durable ) )
    return tr( "Could not write the SLD file %1: %2" ).arg( fileName, error );

  theResultFlag = true;
  return tr( "Saved the style as the SLD file %1." ).arg( fileName );
}

QString SkrMapLayer::loadSldStyle( const QString &theURI, bool &theResultFlag )
{
  theResultFlag = false;

  QFile file( theURI );
  if ( !file.exists() )
    return tr( "The SLD file %1 does not exist." ).arg( theURI );
  if ( !file.open( QIODevice::ReadOnly ) )
    return tr( "The SLD file %1 could not be opened: %2" ).arg( theURI, file.errorString() );

  QDomDocument doc;
  QString parseError;
  int line = 0, column = 0;
  // Namespace processing is switched on here, unlike for ".sml" styles, because localName() below
  // is only filled with it. That way the root is recognised whatever prefix the document uses.
  if ( !SkrXmlUtils::setContent( doc, &file, true, &parseError, &line, &column ) )
    return tr( "The SLD file %1 is not a valid XML document: %2 at line %3 column %4" )
           .arg( theURI, parseError ).arg( line ).arg( column );

  const QDomElement root = doc.documentElement();
  if ( root.localName() != QLatin1String( "StyledLayerDescriptor" ) )
    return tr( "The file %1 is not an SLD document: its root element is \"%2\" instead of \"StyledLayerDescriptor\"." )
           .arg( theURI, root.tagName() );

  // Only the first NamedLayer is read; further ones in the same document are passed over.
  const QDomElement namedLayer = root.firstChildElement( QStringLiteral( "NamedLayer" ) );
  if ( namedLayer.isNull() )
    return tr( "The SLD file %1 has no NamedLayer element." ).arg( theURI );

  QString errorMessage;
  if ( !readSld( namedLayer, errorMessage ) )
    return tr( "Loading the SLD file %1 failed because:\n%2" ).arg( theURI, errorMessage );

  theResultFlag = true;
  return tr( "Loaded the SLD file %1." ).arg( theURI );
}

// Refuses by default, and loadSldStyle() hands the message on to the user. A layer kind with SLD
// support reimplements this together with writeSld().
bool SkrMapLayer::readSld( const QDomNode &node, QString &errorMessage )
{
  Q_UNUSED( node )
  errorMessage = tr( "This kind of layer cannot read SLD styles." );
  return false;
}

bool SkrMapLayer::writeSld( QDomNode &node, QDomDocument &doc, QString &errorMessage ) const
{
  Q_UNUSED( node )
  Q_UNUSED( doc )
  errorMessage = tr( "This kind of layer cannot write SLD styles." );
  return false;
}

void SkrMapLayer::setCacheImage( QImage *thepImage )
{
  // Setting the present image again must not delete it, as the pointer would then be kept to freed
  // memory. Passing null drops the cached image.
  if ( thepImage == mpCacheImage )
    return;
  delete mpCacheImage;
  mpCacheImage = thepImage;
}

QString SkrMapLayer::metadata()
{
  QString html;
  QTextStream out( &html );
  // Labels and values are escaped, so a layer name holding "<" or "&" appears as text and cannot
  // break the table.
  const auto row = [&out]( const QString &label, const QString &value )
  {
    out << "<tr><td class=\"glossy\">" << label.toHtmlEscaped() << "</td></tr>\n"
        << "<tr><td>" << value.toHtmlEscaped() << "</td></tr>\n";
  };
  row( tr( "Name" ), mLayerName );
  row( tr( "Source" ), publicSource() );
  if ( !mTitle.isEmpty() )
    row( tr( "Title" ), mTitle );
  if ( !mAbstract.isEmpty() )
    row( tr( "Abstract" ), mAbstract );
  row( tr( "Extent" ), mLayerExtent.toString( true ) );
  // An invalid CRS has no useful id or description, so the row says "unknown" instead.
  row( tr( "Coordinate reference system" ), mCRS->isValid() ? mCRS->authid() + ' ' + mCRS->description() : tr( "unknown" ) );
  out.flush();
  return html;
}

bool SkrMapLayer::isInScaleRange( double scale ) const
{
  // The lower limit belongs to the range and the upper one does not: with 1000 to 5000, scale 1000
  // is in and 5000 is out. Of two layers with ranges 1000 to 5000 and 5000 to 10000, exactly one
  // is therefore in range at 5000.
  return !mScaleBasedVisibility || ( mMinScale <= scale && scale < mMaxScale );
}

void SkrMapLayer::invalidTransformInput()
{
  SkrLogger::warning( QStringLiteral( "Invalid transform input for layer %1" ).arg( mID ) );
}

void SkrMapLayer::connectNotify( const QMetaMethod &signal )
{
  // Qt calls this in the thread that makes the connection, which need not be the thread the layer
  // lives in.
  SkrDebugLevel( QStringLiteral( "Layer %1: connection to %2" ).arg( mID, QString::fromLatin1( signal.methodSignature() ) ), 3 );
  QObject::connectNotify( signal );
}
