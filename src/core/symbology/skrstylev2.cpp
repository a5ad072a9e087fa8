/*
 * Keeps a library of named symbols and color ramps and moves it between memory and an XML file.
 * The two maps own their objects: adding hands an object over, symbol() and colorRamp() give out
 * clones, and the Ref variants lend the stored object. Replaced and removed objects go through
 * SkrBusyObjects, so that a save in progress can still use them. load() records the file name and
 * whether the file could be read, and save() without a name relies on both. defaultStyle() builds
 * the shared style from the user's file, the installed one or the built-in items.
 */
#include "skrbusyobjects.h"
#include "skrstylev2.h"
#include "skrxmlutils.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>

#include "skrapplication.h"
#include "skrdeletionwatch.h"
#include "skrfillsymbolv2.h"
#include "skrlinesymbolv2.h"
#include "skrlogger.h"
#include "skrreplacingfile.h"
#include "skrmarkersymbolv2.h"
#include "skrsimplefillsymbollayerv2.h"
#include "skrsimplelinesymbollayerv2.h"
#include "skrsimplemarkersymbollayerv2.h"
#include "skrsymbollayerv2utils.h"
#include "skrvectorcolorbrewercolorrampv2.h"
#include "skrvectorcolorrampv2.h"
#include "skrvectorgradientcolorrampv2.h"
#include "skrvectorrandomcolorrampv2.h"

namespace
{
  // Written by save() and checked by load(), which accepts version 0 and refuses 1 or anything
  // that is not a number.
  const int STYLE_VERSION = 0;
}

SkrStyleV2::SkrStyleV2() = default;

SkrStyleV2::SkrStyleV2( const SkrStyleV2 &other )
{
  copyFrom( other );
}

SkrStyleV2 &SkrStyleV2::operator=( const SkrStyleV2 &other )
{
  // Clearing first would empty the source when a style is assigned to itself.
  if ( this != &other )
  {
    // copyFrom() only inserts: without this, old items would remain, and those with a matching
    // name would be overwritten without being deleted.
    clear();
    copyFrom( other );
  }
  return *this;
}

SkrStyleV2::~SkrStyleV2()
{
  SkrDeletionWatch::deleted( SkrDeletionWatch::Style, this );
  clear();
}

// Adds deep copies to maps that must be empty, since both styles delete their own items.
void SkrStyleV2::copyFrom( const SkrStyleV2 &other )
{
  for ( auto it = other.mSymbols.constBegin(); it != other.mSymbols.constEnd(); ++it )
    mSymbols.insert( it.key(), it.value()->clone() );
  for ( auto it = other.mColorRamps.constBegin(); it != other.mColorRamps.constEnd(); ++it )
    mColorRamps.insert( it.key(), it.value()->clone() );
  mErrorString = other.mErrorString;
  mFileName = other.mFileName;
  // The flag belongs to the file name: a copy has to refuse writing over an unreadable file just
  // as the original does.
  mFileUnreadable = other.mFileUnreadable;
}

QString SkrStyleV2::userStyleFilePath()
{
  return QDir( SkrApplication::skerrySettingsDirPath() ).filePath( QStringLiteral( "symbology-ng-style.xml" ) );
}

QString SkrStyleV2::installedStyleFilePath()
{
  return SkrApplication::pkgDataPath() + QStringLiteral( "/resources/symbology-ng-style.xml" );
}

SkrStyleV2 *SkrStyleV2::defaultStyle()
{
  // Built at the first call and shared by all callers from then on, so a change made through one
  // is seen by the others.
  static SkrStyleV2 *sDefault = []
  {
    SkrStyleV2 *style = new SkrStyleV2();
    const QString userFile = userStyleFilePath();
    if ( QFileInfo::exists( userFile ) )
    {
      // A failed load() has marked the user's file as unreadable, which makes a later save()
      // without a name refuse to replace it. The built-in items only give the session something to
      // draw with.
      if ( !style->load( userFile ) )
      {
        SkrLogger::warning( QStringLiteral( "The style file %1 could not be read (%2); it is left untouched" ).arg( userFile, style->errorString() ) );
        style->addBuiltInItems();
      }
      return style;
    }
    const QString installed = installedStyleFilePath();
    // A missing or unreadable installed file is no reason for a warning; the built-in items take
    // its place.
    if ( !QFileInfo::exists( installed ) || !style->load( installed ) )
      style->addBuiltInItems();
    // Changes go to the user's own file, never to the installed one.
    style->mFileName = userFile;
    // A failed load of the installed file has set the flag. It must not carry over to the user's
    // file, which does not exist yet, or the first save would be refused.
    style->mFileUnreadable = false;
    return style;
  }();
  return sDefault;
}

// Items go in through addSymbol() and addColorRamp(), so one already stored under the same name is
// replaced.
void SkrStyleV2::addBuiltInItems()
{
  const struct
  {
    const char *name;
    const char *shape;
    QColor color;
  } markers[] =
  {
    { "circle red", "circle", QColor( 255, 0, 0 ) },
    { "square blue", "square", QColor( 0, 0, 255 ) },
    { "triangle green", "triangle", QColor( 0, 160, 0 ) },
    { "star yellow", "star", QColor( 255, 220, 0 ) },
  };
  for ( const auto &m : markers )
  {
    SkrSimpleMarkerSymbolLayerV2 *layer = new SkrSimpleMarkerSymbolLayerV2( QLatin1String( m.shape ), m.color, QColor( 0, 0, 0 ), 3.0 );
    addSymbol( QLatin1String( m.name ), new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << layer ) );
  }

  addSymbol( QStringLiteral( "line black" ), new SkrLineSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleLineSymbolLayerV2( QColor( 0, 0, 0 ), 0.26 ) ) );
  addSymbol( QStringLiteral( "line dashed" ), new SkrLineSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleLineSymbolLayerV2( QColor( 80, 80, 80 ), 0.4, Qt::DashLine ) ) );
  {
    // A road: a wide dark casing under a narrower light line, drawn in two passes.
    SkrSimpleLineSymbolLayerV2 *casing = new SkrSimpleLineSymbolLayerV2( QColor( 60, 60, 60 ), 1.2 );
    casing->setPenCapStyle( Qt::RoundCap );
    casing->setPenJoinStyle( Qt::RoundJoin );
    // At 0.8 wide over a casing of 1.2, the inner line leaves 0.2 of the dark color showing on
    // either side.
    SkrSimpleLineSymbolLayerV2 *inner = new SkrSimpleLineSymbolLayerV2( QColor( 255, 220, 120 ), 0.8 );
    inner->setPenCapStyle( Qt::RoundCap );
    inner->setPenJoinStyle( Qt::RoundJoin );
    inner->setRenderingPass( 1 );
    addSymbol( QStringLiteral( "road" ), new SkrLineSymbolV2( SkrSymbolLayerV2List() << casing << inner ) );
  }

  addSymbol( QStringLiteral( "fill blue" ), new SkrFillSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleFillSymbolLayerV2( QColor( 100, 150, 230 ) ) ) );
  addSymbol( QStringLiteral( "fill green" ), new SkrFillSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleFillSymbolLayerV2( QColor( 120, 200, 120 ) ) ) );
  addSymbol( QStringLiteral( "fill hatched" ), new SkrFillSymbolV2( SkrSymbolLayerV2List()
             << new SkrSimpleFillSymbolLayerV2( QColor( 200, 80, 80 ), Qt::BDiagPattern, QColor( 200, 80, 80 ) ) ) );

  addColorRamp( QStringLiteral( "Blue-Green" ), new SkrVectorGradientColorRampV2( QColor( 0, 0, 255 ), QColor( 0, 255, 0 ) ) );
  addColorRamp( QStringLiteral( "White-Red" ), new SkrVectorGradientColorRampV2( QColor( 255, 255, 255 ), QColor( 200, 0, 0 ) ) );
  addColorRamp( QStringLiteral( "Random colors" ), new SkrVectorRandomColorRampV2() );
  for ( const char *scheme : { "Blues", "Greens", "Reds", "YlOrRd", "Spectral", "RdYlGn", "BrBG", "Set1" } )
    addColorRamp( QLatin1String( scheme ), new SkrVectorColorBrewerColorRampV2( QLatin1String( scheme ), 5 ) );
}

// Takes over the symbol whatever the outcome: a refused one is deleted, so the caller must not
// touch it after false. One symbol must not be added under two names, as removing either entry
// would delete it under the other too.
bool SkrStyleV2::addSymbol( const QString &name, SkrSymbolV2 *symbol )
{
  if ( name.isEmpty() || !symbol )
  {
    delete symbol;
    return false;
  }
  SkrSymbolV2 *old = mSymbols.value( name );
  // Adding the stored symbol again under its own name must not delete it.
  if ( old != symbol )
    SkrBusyObjects::deleteWhenIdle( old );
  mSymbols.insert( name, symbol );
  return true;
}

bool SkrStyleV2::removeSymbol( const QString &name )
{
  if ( !mSymbols.contains( name ) )
    return false;
  // The entry leaves the map before the symbol is given up for deletion, so the style never lists
  // a symbol that is gone.
  SkrBusyObjects::deleteWhenIdle( mSymbols.take( name ) );
  return true;
}

bool SkrStyleV2::renameSymbol( const QString &oldName, const QString &newName )
{
  // An existing target name is refused because inserting over it would lose the symbol stored
  // there. Renaming an item to its present name fails for the same reason.
  if ( !mSymbols.contains( oldName ) || newName.isEmpty() || mSymbols.contains( newName ) )
    return false;
  // Only the pointer moves, so references from symbolRef() remain valid.
  mSymbols.insert( newName, mSymbols.take( oldName ) );
  return true;
}

// The caller owns the clone; changes to it reach the style only through addSymbol().
SkrSymbolV2 *SkrStyleV2::symbol( const QString &name )
{
  const SkrSymbolV2 *s = mSymbols.value( name );
  return s ? s->clone() : nullptr;
}

// The symbol stays the style's: the pointer must not be deleted, nor kept once the item may be
// replaced, removed or cleared.
const SkrSymbolV2 *SkrStyleV2::symbolRef( const QString &name ) const
{
  return mSymbols.value( name );
}

int SkrStyleV2::symbolCount()
{
  return mSymbols.count();
}

QStringList SkrStyleV2::symbolNames()
{
  return mSymbols.keys();
}

// Follows the ownership rules of addSymbol(): the ramp is taken over even when it is refused.
bool SkrStyleV2::addColorRamp( const QString &name, SkrVectorColorRampV2 *colorRamp )
{
  if ( name.isEmpty() || !colorRamp )
  {
    delete colorRamp;
    return false;
  }
  SkrVectorColorRampV2 *old = mColorRamps.value( name );
  if ( old != colorRamp )
    SkrBusyObjects::deleteWhenIdle( old ); // a save may be writing it
  mColorRamps.insert( name, colorRamp );
  return true;
}

bool SkrStyleV2::removeColorRamp( const QString &name )
{
  if ( !mColorRamps.contains( name ) )
    return false;
  SkrBusyObjects::deleteWhenIdle( mColorRamps.take( name ) );
  return true;
}

bool SkrStyleV2::renameColorRamp( const QString &oldName, const QString &newName )
{
  // As for symbols, a name in use is refused, since its ramp would otherwise be overwritten and
  // lost.
  if ( !mColorRamps.contains( oldName ) || newName.isEmpty() || mColorRamps.contains( newName ) )
    return false;
  mColorRamps.insert( newName, mColorRamps.take( oldName ) );
  return true;
}

// Returns a clone the caller must delete, or null for an unknown name.
SkrVectorColorRampV2 *SkrStyleV2::colorRamp( const QString &name )
{
  const SkrVectorColorRampV2 *r = mColorRamps.value( name );
  return r ? r->clone() : nullptr;
}

const SkrVectorColorRampV2 *SkrStyleV2::colorRampRef( const QString &name ) const
{
  return mColorRamps.value( name );
}

int SkrStyleV2::colorRampCount()
{
  return mColorRamps.count();
}

// The map keeps its keys sorted by character code, so of the built-in ramps "Blue-Green" comes
// before "Blues", and "BrBG" after both.
QStringList SkrStyleV2::colorRampNames()
{
  return mColorRamps.keys();
}

// The maps are empty on return, though the objects may live on until no one holds them busy. The
// file name and its flag stay, so a cleared style still saves to its file.
void SkrStyleV2::clear()
{
  SkrBusyObjects::deleteAllWhenIdle( mSymbols );
  mSymbols.clear();
  SkrBusyObjects::deleteAllWhenIdle( mColorRamps );
  mColorRamps.clear();
}

// Replaces the contents only once the whole file has been accepted. Every failure leaves the
// present items alone but records the file as unreadable, which bars save() without a name from
// overwriting it.
bool SkrStyleV2::load( const QString &filename )
{
  mErrorString.clear();
  QFile f( filename );
  if ( !f.open( QIODevice::ReadOnly ) )
  {
    mErrorString = QStringLiteral( "Unable to open file %1: %2" ).arg( filename, f.errorString() );
    mFileName = filename;
    mFileUnreadable = true;
    return false;
  }

  QDomDocument doc( QStringLiteral( "style" ) );
  QString parseError;
  int line = 0, column = 0;
  if ( !SkrXmlUtils::setContent( doc, &f, false, &parseError, &line, &column ) )
  {
    mErrorString = QStringLiteral( "Unable to understand the style file %1 (line %2, column %3): %4" ).arg( filename ).arg( line ).arg( column ).arg( parseError );
    mFileName = filename;
    mFileUnreadable = true;
    return false;
  }

  QDomElement docElem = doc.documentElement();
  if ( docElem.tagName() != QLatin1String( "skerry_style" ) )
  {
    mErrorString = QStringLiteral( "Incorrect root tag in style: %1" ).arg( docElem.tagName() );
    mFileName = filename;
    mFileUnreadable = true;
    return false;
  }
  bool versionOk = false;
  const int version = docElem.attribute( QStringLiteral( "version" ) ).toInt( &versionOk );
  // A missing version fails the number conversion and is refused like one that is too new.
  if ( !versionOk || version > STYLE_VERSION )
  {
    mErrorString = QStringLiteral( "Unknown style file version: %1" ).arg( docElem.attribute( QStringLiteral( "version" ) ) );
    mFileName = filename;
    mFileUnreadable = true;
    return false;
  }

  QDomElement symbolsElement = docElem.firstChildElement( QStringLiteral( "symbols" ) );
  // Symbols and ramps are gathered in local maps while the old contents are still in place.
  SkrSymbolV2Map symbols = SkrSymbolLayerV2Utils::loadSymbols( symbolsElement );
  QMap<QString, SkrVectorColorRampV2 *> ramps;
  const QDomElement rampsElement = docElem.firstChildElement( QStringLiteral( "colorramps" ) );
  for ( QDomElement e = rampsElement.firstChildElement( QStringLiteral( "colorramp" ) ); !e.isNull(); e = e.nextSiblingElement( QStringLiteral( "colorramp" ) ) )
  {
    SkrVectorColorRampV2 *ramp = SkrSymbolLayerV2Utils::loadColorRamp( e );
    // A ramp that cannot be read is skipped without failing the load.
    if ( !ramp )
      continue;
    const QString name = e.attribute( QStringLiteral( "name" ) );
    // When a name occurs twice the later ramp wins. The earlier one can be deleted at once, as
    // only the local map knows it.
    delete ramps.value( name );
    ramps.insert( name, ramp );
  }

  // The old items must go before the maps are assigned, or nothing would be left to delete them
  // by.
  clear();
  mSymbols = symbols;
  mColorRamps = ramps;
  mFileName = filename;
  mFileUnreadable = false;
  return true;
}

// Writes to the given file, or with an empty name to the one the style last used.
bool SkrStyleV2::save( QString filename )
{
  mErrorString.clear();
  const bool implicitFile = filename.isEmpty();
  if ( implicitFile )
    filename = mFileName;
  if ( filename.isEmpty() )
  {
    mErrorString = QStringLiteral( "No file name given" );
    return false;
  }
  // Only the implicit target is guarded: a caller who names the file explicitly may replace an
  // unreadable one.
  if ( implicitFile && mFileUnreadable )
  {
    mErrorString = QStringLiteral( "The style file %1 could not be read; it is not written over" ).arg( filename );
    return false;
  }

  QDomDocument doc( QStringLiteral( "skerry_style" ) );
  QDomElement root = doc.createElement( QStringLiteral( "skerry_style" ) );
  root.setAttribute( QStringLiteral( "version" ), QString::number( STYLE_VERSION ) );
  doc.appendChild( root );

  {
    // the symbols and ramps as they are now: their properties() may change the style, whose
    // deletions wait for the end of the save
    const SkrBusyObjects::Hold busy;
    // The copies hold the same pointers, so the loops are not disturbed when an item is added or
    // removed meanwhile.
    SkrSymbolV2Map symbols = mSymbols;
    const QMap<QString, SkrVectorColorRampV2 *> ramps = mColorRamps;
    root.appendChild( SkrSymbolLayerV2Utils::saveSymbols( symbols, QStringLiteral( "symbols" ), doc ) );
    QDomElement rampsElem = doc.createElement( QStringLiteral( "colorramps" ) );
    for ( auto it = ramps.constBegin(); it != ramps.constEnd(); ++it )
      rampsElem.appendChild( SkrSymbolLayerV2Utils::saveColorRamp( it.key(), it.value(), doc ) );
    root.appendChild( rampsElem );
  }

  const QFileInfo info( filename );
  // On a first save the settings directory may not exist yet; mkpath() also creates missing
  // parents.
  if ( !info.absoluteDir().exists() && !QDir().mkpath( info.absolutePath() ) )
  {
    mErrorString = QStringLiteral( "Unable to create the directory of %1" ).arg( filename );
    return false;
  }
  // nothing is written that would not read back, and an earlier file stays until the new one is whole
  QString error;
  const QByteArray data = SkrXmlUtils::savedBytes( doc, 2, &error );
  // Empty data means the document could not be turned into bytes, and the write is then not
  // attempted. The message comes from whichever step failed.
  if ( data.isEmpty() || !SkrReplacingFile::write( filename, data, &error, SkrReplacingFile::WriteThroughLink, SkrReplacingFile::Durable ) )
  {
    mErrorString = QStringLiteral( "Unable to save to file %1: %2" ).arg( filename, error );
    return false;
  }
  // Reached only after a successful write, so a failed save keeps the former name and flag. A
  // style whose file A was unreadable, once saved as B, goes on saving to B without a name.
  mFileName = filename;
  mFileUnreadable = false;
  return true;
}
