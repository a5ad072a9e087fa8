// Adding layers to the map: vector and raster files by name, and the map image.
//
// Rendering runs in the background, so these operations do not refuse work while the
// canvas draws: the canvas copes with layers registered during a rendering pass.

#include "skerryapp.h"

#include "skrmapcanvas.h"
#include "skrlegend.h"
#include "skrmaplayerregistry.h"
#include "skrogrsublayersdialog.h"
#include "skrmessagelog.h"
#include "skrrasterlayer.h"
#include "skrrectangle.h"
#include "skrshowntext.h"
#include "skrsourcelayers.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"
#include "skerrygui.h"
#include "skrcoordinatereferencesystem.h"
#include "skrdatasourceuri.h"
#include "skrogrconnectionstring.h"
#include "skrsourceaccess.h"
#include "skrmaprenderer.h"
#include "skrnewvectorlayerdialog.h"
#include "skrnewspatialitelayerdialog.h"
#include "skropenvectorlayerdialog.h"
#include "skrembedlayerdialog.h"
#include "skrproject.h"
#include "skrproviderregistry.h"

#include <QDialog>
#include <QDomElement>
#include <QMessageBox>

#include <QApplication>
#include <QFileInfo>
#include <QStatusBar>

#include <cpl_error.h>

// Brings vector and raster sources into the map layer registry and keeps the canvas in step.
// openLayer() sends one source down the raster, interactive vector or unattended vector route,
// while the dialogs at the end reach the same adding methods directly or through signals. The
// routes share mSublayerOutcome, which counts layers added in place of their source and notes a
// declined choice, so that openLayer() can tell both from a failure. A method that freezes the
// canvas has to unfreeze it on each way out, early returns included. Layers that turn out invalid
// are deleted before they reach the registry.
bool SkerryApp::openLayer( const QString &fileName, bool allowInteractive )
{
  // addRasterLayer() returns a pointer, and null counts as false here. It also returns null when
  // sublayers were offered instead of the file, which is why mSublayerOutcome is looked at before
  // the result is settled.
  bool ok = false;
  // a connection string or an address is no file name: its base name could hold a password
  const bool notAFile = SkrOgrConnectionString::isConnectionString( fileName ) || SkrSourceAccess::isRemote( fileName );
  // completeBaseName() drops only the last suffix, so "/data/roads.v2.shp" is named "roads.v2".
  const QString baseName = notAFile ? SkrDataSourceURI::removePassword( fileName ) : QFileInfo( fileName ).completeBaseName();

  // the tries below may fail on purpose: keep GDAL quiet meanwhile
  CPLPushErrorHandler( CPLQuietErrorHandler );
  // Reset for each call because it is read below: a count left over from an earlier file would
  // turn a failure here into success.
  mSublayerOutcome = SublayerOutcome();
  // A file of several layers gives all of them (rasters and vector layers alike), or offers
  // them where the user may choose: never only the first one.
  if ( SkrRasterLayer::isValidRasterFileName( fileName ) )
  {
    // Asked before the raster route is taken, because a source can pass as a raster and still hold
    // vector tables. addSourceLayers() lists both kinds.
    if ( SkrSourceLayers::holdsVectorLayers( fileName ) )
      ok = addSourceLayers( fileName, QString(), allowInteractive );
    else
      ok = addRasterLayer( fileName, baseName, true );
  }
  else if ( allowInteractive )
  {
    // A source with several sublayers ends in the selection dialog on this route, except in batch
    // mode, where askUserForOGRSublayers() takes the named sublayers without asking.
    ok = addVectorLayers( QStringList() << fileName, QStringLiteral( "System" ), QStringLiteral( "file" ) );
  }
  else
  {
    // This route ends in addLayersOf() with allowInteractive false, so a source with several
    // layers is loaded without a selection dialog.
    ok = addEveryVectorLayer( fileName, baseName );
  }
  // GDAL keeps its error handlers on a stack. A return placed between the push and this pop would
  // leave the quiet handler in force for the rest of the program.
  CPLPopErrorHandler();

  // a file whose sublayers were offered in its place opened well, whatever the user chose
  if ( !ok && mSublayerOutcome.added > 0 )
    ok = true;
  // Declining the choice is no failure, so it leaves no message in the log, but the caller still
  // gets false because nothing was opened.
  if ( !ok && !mSublayerOutcome.declined )
    SkrMessageLog::logMessage( tr( "Unable to load %1" ).arg( SkrDataSourceURI::removePassword( fileName ) ), QString(), 0 );
  return ok;
}

// Works through the sources one by one and collects those with a single layer, which are then
// registered together. A source that cannot be opened is reported and skipped without stopping the
// rest. The result is true when at least one layer was collected or sublayers were added along the
// way.
bool SkerryApp::addVectorLayers( const QStringList &layerQStringList, const QString &enc, const QString &dataSourceType )
{
  // The counter is compared, not reset, because it runs on across calls that do not come from
  // openLayer(). With 2 before and 5 after, this call added 3 sublayers and succeeds even if
  // layersToAdd stays empty.
  const int sublayersBefore = mSublayerOutcome.added;
  QList<SkrMapLayer *> layersToAdd;
  for ( QString src : layerQStringList )
  {
    src = src.trimmed();
    // a connection string may hold a password: names and messages show it without
    const QString shown = SkrDataSourceURI::removePassword( src );
    const QString baseName = dataSourceType == QLatin1String( "database" ) ? shown : QFileInfo( src ).completeBaseName();

    // The layer starts as a probe, since its provider is what lists the sublayers. Until it is put
    // into layersToAdd the loop owns it, so each "continue" below is preceded by a delete.
    SkrVectorLayer *layer = new SkrVectorLayer( src, baseName, QStringLiteral( "ogr" ), true );
    if ( !layer->isValid() )
    {
      criticalMessage( tr( "Invalid Data Source" ), tr( "%1 is not a valid or recognized data source" ).arg( shown ) );
      delete layer;
      continue;
    }

    // a file that holds rasters too offers them with its vector layers
    if ( dataSourceType == QLatin1String( "file" ) && SkrSourceLayers::isWholeSource( src )
         && SkrRasterLayer::isValidRasterFileName( src ) )
    {
      // addSourceLayers() makes its own layers from src, so the probe is not needed any more.
      // Passing true only permits a dialog: batch mode and a single layer still go without one.
      delete layer;
      addSourceLayers( src, enc, true );
      continue;
    }

    layer->setProviderEncoding( enc );
    const QStringList sublayers = layer->dataProvider()->subLayers();
    if ( sublayers.isEmpty() )
    {
      criticalMessage( tr( "Invalid Data Source" ), tr( "%1 doesn't have any layers" ).arg( shown ) );
      delete layer;
      continue;
    }

    if ( sublayers.size() > 1 )
    {
      // the chosen sublayers become layers of their own
      askUserForOGRSublayers( layer );
      // Deleted only now, because askUserForOGRSublayers() reads the sublayers, the storage type
      // and the source from this layer.
      delete layer;
      continue;
    }

    // one sublayer: the layer takes its name (which may itself hold the separator)
    const QStringList fields = SkrOGRSublayersDialog::splitDescription( sublayers.first(), QStringLiteral( ":" ) );
    // Field 1 is the sublayer's name: a description that begins with "0:roads:" names the layer
    // "roads". With fewer than two fields the layer keeps its base name.
    if ( fields.size() > 1 )
      layer->setLayerName( fields.at( 1 ) );
    layersToAdd << layer;
  }

  // sublayers chosen in place of their source were added on their own
  if ( layersToAdd.isEmpty() )
    return mSublayerOutcome.added > sublayersBefore;

  SkrMapLayerRegistry::instance()->addMapLayers( layersToAdd, true );
  QCoreApplication::processEvents();
  // This method does not freeze the canvas itself. The call ends the freeze that the dialog
  // version of addVectorLayer() sets before it comes here.
  mMapCanvas->freeze( false );
  mMapCanvas->refresh();
  return true;
}

// Loads a source without asking: the one layer it names, all layers of a whole source, or simply
// the layer the provider opens first. That first layer is used to list the sublayers and is
// registered itself when there is nothing to expand.
bool SkerryApp::addEveryVectorLayer( const QString &source, const QString &baseName )
{
  mMapCanvas->freeze();
  SkrVectorLayer *layer = new SkrVectorLayer( source, baseName, QStringLiteral( "ogr" ), true );
  if ( !layer->isValid() )
  {
    criticalMessage( tr( "Layer is not valid" ),
                     tr( "The layer %1 is not a valid layer and can not be added to the map" ).arg( SkrDataSourceURI::removePassword( source ) ) );
    delete layer;
    mMapCanvas->freeze( false );
    return false;
  }
  // a source that names its layer, or holds one, is that layer (a database is not given whole)
  const bool whole = SkrSourceLayers::isWholeSource( source );
  // An empty name means that the source names no table. Then "named" cannot become true, and only
  // a whole source is expanded.
  const QString table = SkrSourceLayers::tableNamedBy( source );
  if ( whole || !table.isEmpty() )
  {
    const QStringList sublayers = layer->dataProvider()->subLayers();
    bool named = false;
    // value( 1 ) gives an empty string for a description without a name part. The test for a
    // non-empty table keeps such an entry from matching a source that names nothing.
    for ( const QString &sublayer : sublayers )
      named = named || ( !table.isEmpty() && SkrOGRSublayersDialog::splitDescription( sublayer, QStringLiteral( ":" ) ).value( 1 ) == table );
    // With the sublayers "roads" and "rivers", a source naming "roads" loads that one, and a whole
    // source loads both. With a single sublayer the layer already made is the right one and is
    // registered below.
    if ( sublayers.size() > 1 && ( whole || named ) )
    {
      // The probe goes and the canvas is unfrozen before handing over, since both calls below make
      // new layers and do their own freezing.
      delete layer;
      mMapCanvas->freeze( false );
      // "GPKG:path:table" (GDAL's syntax for a raster table) naming a vector layer: that layer
      if ( named )
        return addVectorLayer( source + QStringLiteral( "|layername=" ) + table, table, QStringLiteral( "ogr" ) );
      // no raster (openLayer() looked): the layers just listed are the source's
      return addLayersOf( SkrSourceLayers::ofVectorSubLayers( source, sublayers ), source, false );
    }
  }

  SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer, true );
  statusBar()->showMessage( mMapCanvas->extent().toString( 2 ) );
  QCoreApplication::processEvents();
  mMapCanvas->freeze( false );
  mMapCanvas->refresh();
  return true;
}

// Lists the layers of the source and leaves the choice and the loading to addLayersOf().
// addEveryVectorLayer() calls that method directly because it already has the list of sublayers.
bool SkerryApp::addSourceLayers( const QString &source, const QString &encoding, bool allowInteractive )
{
  return addLayersOf( SkrSourceLayers::of( source, encoding ), source, allowInteractive );
}

// Registers the chosen layers of a listed source. It returns false when the list is empty, the
// user declines or no layer could be made. If only some entries fail, they are reported, the
// others are added and the result is true.
bool SkerryApp::addLayersOf( const SkrSourceLayers &layers, const QString &source, bool allowInteractive )
{
  if ( layers.isEmpty() )
  {
    criticalMessage( tr( "Invalid Data Source" ), tr( "%1 doesn't have any layers" ).arg( SkrDataSourceURI::removePassword( source ) ) );
    return false;
  }

  QList<int> rows; // all of them
  // With one layer there is nothing to choose, and in batch mode nobody is there to choose, so in
  // both cases rows stays empty and everything is taken.
  if ( allowInteractive && !mBatchMode && layers.count() > 1 )
  {
    SkrOGRSublayersDialog dialog( this );
    dialog.setWindowTitle( layers.isMixed() ? tr( "Select layers to add..." ) : tr( "Select vector layers to add..." ) );
    dialog.fillSublayerTable( layers.descriptions(), QStringLiteral( "|" ) );
    if ( dialog.exec() != QDialog::Accepted )
    {
      // Tells openLayer() that the false returned here is the user's decision, so that it logs no
      // loading error.
      mSublayerOutcome.declined = true;
      return false;
    }
    rows = dialog.selectedRows();
    // makeLayers() reads an empty list as "all layers". Without this check, accepting the dialog
    // with nothing selected would add everything.
    if ( rows.isEmpty() )
    {
      mSublayerOutcome.declined = true;
      return false;
    }
  }

  QStringList failed;
  // The call splits the entries: the layers that could be made are returned, and the names of the
  // others go into failed.
  const QList<SkrMapLayer *> made = layers.makeLayers( rows, &failed );
  for ( const QString &entry : qAsConst( failed ) )
    criticalMessage( tr( "Invalid Data Source" ), tr( "%1 is not a valid or recognized data source" ).arg( SkrDataSourceURI::removePassword( entry ) ) );
  // Nothing has been frozen up to this point, so this return and the ones above need no unfreeze.
  if ( made.isEmpty() )
    return false;

  mMapCanvas->freeze();
  SkrMapLayerRegistry::instance()->addMapLayers( made, true );
  // Counts layers, not sources: choosing 3 of 5 adds 3. addVectorLayers() and openLayer()
  // recognise by this that the source was replaced by its layers.
  mSublayerOutcome.added += made.size();
  statusBar()->showMessage( mMapCanvas->extent().toString( 2 ) );
  QCoreApplication::processEvents();
  mMapCanvas->freeze( false );
  mMapCanvas->refresh();
  return true;
}

// Makes one layer with the given provider and registers it at once. Sublayers, tables and WFS
// layers all come through here. An invalid layer is reported and deleted and the result is null; a
// returned layer has already been handed to the registry.
SkrVectorLayer *SkerryApp::addVectorLayer( const QString &vectorLayerPath, const QString &baseName, const QString &providerKey )
{
  mMapCanvas->freeze();

  SkrVectorLayer *layer = new SkrVectorLayer( vectorLayerPath, baseName, providerKey, true );
  if ( !layer->isValid() )
  {
    criticalMessage( tr( "Layer is not valid" ),
                     tr( "The layer %1 is not a valid layer and can not be added to the map" ).arg( SkrDataSourceURI::removePassword( vectorLayerPath ) ) );
    delete layer;
    mMapCanvas->freeze( false );
    return nullptr;
  }

  SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer, true );
  statusBar()->showMessage( mMapCanvas->extent().toString( 2 ) );
  // Pending events are handled while the canvas is still frozen, so the refresh below comes after
  // whatever they changed.
  QCoreApplication::processEvents();
  mMapCanvas->freeze( false );
  mMapCanvas->refresh();
  return layer;
}

// Adds each raster of the list, or the sublayers offered in its place. guiWarning decides two
// things: whether unsupported files are reported in a message, and whether a source that holds
// vector layers too may show its selection dialog.
bool SkerryApp::addRasterLayers( const QStringList &fileNameList, bool guiWarning )
{
  if ( fileNameList.isEmpty() )
  {
    // An empty list still ends a freeze that the caller may have set before calling.
    mMapCanvas->freeze( false );
    return false;
  }

  mMapCanvas->freeze();
  bool result = true;
  // An Arc/Info binary coverage is read whole through any one of its ".adf" files: once
  // one of them was added, the other ".adf" files of that directory are skipped. Files
  // elsewhere in the list are still added.
  QStringList coverageDirs;
  for ( const QString &fileName : fileNameList )
  {
    const QFileInfo info( fileName );
    // Compared without regard to case, so "w001001.adf" and "W001001.ADF" both count as coverage
    // files.
    const bool coverageFile = info.suffix().compare( QLatin1String( "adf" ), Qt::CaseInsensitive ) == 0;
    // Given "/cov/a.adf", "/cov/b.adf" and "/dem/c.adf", b is skipped once a was added, while c is
    // tried because its directory is not in the list yet.
    if ( coverageFile && coverageDirs.contains( info.absolutePath() ) )
      continue;

    QString errorText;
    if ( SkrRasterLayer::isValidRasterFileName( fileName, errorText ) )
    {
      // a file that holds vector layers too offers them with its rasters
      if ( SkrSourceLayers::holdsVectorLayers( fileName ) )
      {
        addSourceLayers( fileName, QString(), guiWarning );
        continue;
      }
      const QString baseName = info.completeBaseName();
      SkrRasterLayer *layer = new SkrRasterLayer( fileName, baseName, true );
      if ( shouldPromptForRasterSublayers( layer ) )
      {
        // Here the layer only serves as the source of the sublayer list. It is not registered, so
        // it has to be deleted after the call.
        askUserForGDALSublayers( layer );
        delete layer;
      }
      else if ( addRasterLayer( layer ) && coverageFile )
      {
        // Recorded only after the layer was added. If one file of a coverage fails, the next one
        // from the same directory still gets its turn.
        coverageDirs << info.absolutePath();
      }
    }
    else
    {
      // One unsupported name makes the whole call return false, yet the loop goes on and the
      // remaining files are added.
      result = false;
      if ( guiWarning )
      {
        QString text = tr( "%1 is not a supported raster data source" ).arg( fileName );
        if ( !errorText.isEmpty() )
          text += '\n' + errorText;
        criticalMessage( tr( "Unsupported Data Source" ), text );
      }
    }
  }

  statusBar()->showMessage( mMapCanvas->extent().toString( 2 ) );
  mMapCanvas->freeze( false );
  mMapCanvas->refresh();
  return result;
}

// Opens one raster file under a wait cursor. A null result has two meanings: the file could not be
// added, or its sublayers were handled in its place. Only the first brings up a message, and
// openLayer() tells them apart through mSublayerOutcome.
SkrRasterLayer *SkerryApp::addRasterLayer( const QString &rasterFile, const QString &baseName, bool guiWarning )
{
  QApplication::setOverrideCursor( Qt::WaitCursor );
  mMapCanvas->freeze();

  SkrRasterLayer *layer = new SkrRasterLayer( rasterFile, baseName, true );
  bool ok = true;
  if ( shouldPromptForRasterSublayers( layer ) )
  {
    // the sublayers were offered (or loaded) in place of the file itself
    askUserForGDALSublayers( layer );
    // ok stays true on this branch, so the null returned at the end passes without an error
    // message.
    delete layer;
    layer = nullptr;
  }
  else
  {
    ok = addRasterLayer( layer );
  }
  if ( !ok )
  {
    // the invalid layer was deleted
    mMapCanvas->freeze( false );
    // Restored before the message appears, so that the user does not have to answer it under a
    // wait cursor.
    QApplication::restoreOverrideCursor();
    if ( guiWarning )
      criticalMessage( tr( "Invalid Data Source" ), tr( "%1 is not a valid or recognized raster data source" ).arg( rasterFile ) );
    return nullptr;
  }

  statusBar()->showMessage( mMapCanvas->extent().toString( 2 ) );
  mMapCanvas->freeze( false );
  QApplication::restoreOverrideCursor();
  mMapCanvas->refresh();
  return layer;
}

// Registers a raster layer made by the caller. An invalid layer is deleted here, so after a false
// result the caller must not use the pointer again.
bool SkerryApp::addRasterLayer( SkrRasterLayer *rasterLayer )
{
  if ( !rasterLayer )
    return false;
  if ( !rasterLayer->isValid() )
  {
    delete rasterLayer;
    return false;
  }
  // addMapLayers() returns the layers it took in; an empty list means that this one was not
  // registered.
  return !SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << rasterLayer, true ).isEmpty();
}

void SkerryApp::unregisterAllLayers()
{
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
}

bool SkerryApp::saveMapAsImage( const QString &fileName, QPixmap *pixmap, const QString &format, QString *error )
{
  if ( fileName.isEmpty() || !pixmap || pixmap->isNull() )
    return false;
  // The canvas takes on the pixmap's size before saving, for instance 800 by 600, and keeps that
  // size afterwards.
  mMapCanvas->resize( pixmap->width(), pixmap->height() );
  return mMapCanvas->saveAsImage( fileName, pixmap, format, error );
}

// Offers the sublayers of an OGR layer and loads the chosen ones as separate layers. Null stands
// for the active layer of the legend, and a layer of another provider is silently ignored. The
// layer passed in is only read, so the caller remains free to delete it.
void SkerryApp::askUserForOGRSublayers( SkrVectorLayer *layer )
{
  if ( !layer )
    layer = qobject_cast<SkrVectorLayer *>( mMapLegend->activeMapLayer() );
  if ( !layer || !layer->dataProvider() || layer->dataProvider()->name() != QLatin1String( "ogr" ) )
    return;

  const QStringList sublayers = layer->dataProvider()->subLayers();
  const QString layertype = layer->dataProvider()->storageType();

  QString uri = layer->source();
  // loadOGRSublayers() appends its own "|" part, so an existing one is cut off first:
  // "a.gpkg|layername=roads" becomes "a.gpkg".
  const int bar = uri.indexOf( QLatin1Char( '|' ) );
  if ( bar >= 0 )
    uri = uri.left( bar );

  // unattended, every sublayer is taken
  if ( mBatchMode )
  {
    QStringList names;
    for ( const QString &sublayer : sublayers )
    {
      const QStringList fields = SkrOGRSublayersDialog::splitDescription( sublayer, QStringLiteral( ":" ) );
      if ( fields.size() > 1 )
        names << fields.at( 1 );
    }
    loadOGRSublayers( layertype, uri, names );
    return;
  }

  SkrOGRSublayersDialog dialog( this );
  dialog.setWindowTitle( tr( "Select vector layers to add..." ) );
  dialog.fillSublayerTable( sublayers, QStringLiteral( ":" ) );
  if ( dialog.exec() != QDialog::Accepted )
  {
    mSublayerOutcome.declined = true;
    return;
  }
  loadOGRSublayers( layertype, uri, dialog.selectedSublayerNames() );
}

// Builds one source per name and opens each through addVectorLayer(): "a.gpkg" and "roads" give
// "a.gpkg|layername=roads". A name that fails is reported there and not counted, and the remaining
// ones are still tried.
void SkerryApp::loadOGRSublayers( const QString &layertype, const QString &uri, const QStringList &list )
{
  const QString key = layertype == QLatin1String( "GRASS" ) ? QStringLiteral( "|layerindex=" ) : QStringLiteral( "|layername=" );
  for ( const QString &name : list )
  {
    if ( addVectorLayer( uri + key + name, name, QStringLiteral( "ogr" ) ) )
      ++mSublayerOutcome.added;
  }
}

void SkerryApp::addVectorLayer()
{
  if ( mMapCanvas->isDrawing() )
    return;
  // The canvas stays frozen while the dialog is open. The unfreeze further down is needed for a
  // cancelled dialog and for an empty selection, where addVectorLayers() does not run.
  mMapCanvas->freeze();
  SkrOpenVectorLayerDialog *dialog = new SkrOpenVectorLayerDialog( this );
  if ( dialog->exec() == QDialog::Accepted )
  {
    const QStringList sources = dialog->selectedDataSources();
    const QString encoding = dialog->selectedEncoding();
    if ( !sources.isEmpty() )
      addVectorLayers( sources, encoding, dialog->selectedSourceType() );
  }
  mMapCanvas->freeze( false );
  // The dialog has the main window as its parent and would otherwise stay in memory until the
  // window goes.
  delete dialog;
  QCoreApplication::processEvents();
}

// Shows the selection dialog that a provider supplies and connects its signal to the slot that
// adds the layers. True means that the dialog was shown, not that anything was added.
bool SkerryApp::runProviderSelectDialog( const QString &providerKey, const QString &title, const QString &text )
{
  QWidget *widget = SkrProviderRegistry::instance()->selectWidget( providerKey, this );
  QDialog *dialog = qobject_cast<QDialog *>( widget );
  if ( !dialog )
  {
    // Reached with null or with a widget that is no dialog. Deleting null does nothing, so one
    // statement covers both.
    delete widget;
    SkrShownText::warning( this, title, text, QMessageBox::Ok );
    return false;
  }

  if ( providerKey == QLatin1String( "wms" ) )
  {
    // The concrete dialog class is not known here, only QDialog, so the signals have to be
    // connected by their text signatures. This must happen before exec(), during which they are
    // emitted.
    connect( dialog, SIGNAL( addRasterLayer( QString, QString, QString, QStringList, QStringList, QString, QString ) ),
             this, SLOT( addRasterLayer( QString, QString, QString, QStringList, QStringList, QString, QString ) ) );
  }
  else if ( providerKey == QLatin1String( "WFS" ) )
  {
    connect( dialog, SIGNAL( addWfsLayer( QString, QString ) ), this, SLOT( addWfsLayer( QString, QString ) ) );
    // Handed over as named properties because the QDialog type offers no setter for them. The CRS
    // is added only if the canvas reprojects.
    dialog->setProperty( "MapExtent", mMapCanvas->extent().toString() );
    SkrMapRenderer *renderer = mMapCanvas->mapRenderer();
    if ( renderer->hasCrsTransformEnabled() )
      dialog->setProperty( "MapCRS", renderer->destinationCrs().authid() );
  }
  else
  {
    connect( dialog, SIGNAL( addDatabaseLayers( QStringList, QString ) ), this, SLOT( addDatabaseLayers( QStringList, QString ) ) );
  }

  // Kept so that the flag returns to what it was: if the user had switched rendering off, it stays
  // off after the WFS dialog.
  const bool renderFlag = mMapCanvas->renderFlag();
  if ( providerKey == QLatin1String( "WFS" ) )
    mMapCanvas->setRenderFlag( false );
  dialog->exec();
  if ( providerKey == QLatin1String( "WFS" ) )
    mMapCanvas->setRenderFlag( renderFlag );
  delete dialog;
  return true;
}

void SkerryApp::newVectorLayer()
{
  if ( mMapCanvas && mMapCanvas->isDrawing() )
    return;
  QString encoding;
  // An empty name means that there is no new file to add.
  const QString fileName = SkrNewVectorLayerDialog::runAndCreateLayer( this, &encoding );
  if ( !fileName.isEmpty() )
    addVectorLayers( QStringList() << fileName, encoding, QStringLiteral( "file" ) );
}

void SkerryApp::newSpatialiteLayer()
{
  if ( mMapCanvas && mMapCanvas->isDrawing() )
    return;
  SkrNewSpatialiteLayerDialog dialog( this );
  dialog.exec();
}

void SkerryApp::embedLayers()
{
  SkrEmbedLayerDialog dialog( this );
  if ( dialog.exec() != QDialog::Accepted )
    return;
  // Groups and layers are inserted one at a time, and the freeze lasts until all are in. The
  // refresh at the end is left out when nothing was selected.
  mMapCanvas->freeze( true );
  const QList<QPair<QString, QString>> groups = dialog.selectedGroupEntries();
  for ( const auto &group : groups )
    mMapLegend->insertEmbeddedGroup( group.first, group.second, nullptr );
  QList<QDomNode> brokenNodes;
  QList<QPair<SkrVectorLayer *, QDomElement>> vectorLayers;
  const QList<QPair<QString, QString>> layers = dialog.selectedLayerEntries();
  for ( const auto &layer : layers )
    SkrProject::instance()->createEmbeddedLayer( layer.first, layer.second, brokenNodes, vectorLayers, true );
  mMapCanvas->freeze( false );
  if ( !groups.isEmpty() || !layers.isEmpty() )
    mMapCanvas->refresh();
}

// Nothing is returned from the dialog here: the chosen tables arrive through addDatabaseLayers(),
// together with the key of their provider.
void SkerryApp::addDatabaseLayer()
{
  runProviderSelectDialog( QStringLiteral( "postgres" ), tr( "PostgreSQL" ), tr( "Cannot get PostgreSQL select dialog from provider." ) );
}

void SkerryApp::addSpatiaLiteLayer()
{
  runProviderSelectDialog( QStringLiteral( "spatialite" ), tr( "SpatiaLite" ), tr( "Cannot get SpatiaLite select dialog from provider." ) );
}

void SkerryApp::addMssqlLayer()
{
  runProviderSelectDialog( QStringLiteral( "mssql" ), tr( "MSSQL" ), tr( "Cannot get MSSQL select dialog from provider." ) );
}

void SkerryApp::addWmsLayer()
{
  runProviderSelectDialog( QStringLiteral( "wms" ), tr( "WMS" ), tr( "Cannot get WMS select dialog from provider." ) );
}

void SkerryApp::addWfsLayer()
{
  if ( !mMapCanvas )
    return;
  runProviderSelectDialog( QStringLiteral( "WFS" ), tr( "WFS" ), tr( "Cannot get WFS select dialog from provider." ) );
}

void SkerryApp::addWfsLayer( const QString &uri, const QString &typeName )
{
  addVectorLayer( uri, typeName, QStringLiteral( "WFS" ) );
}

// Receives the tables chosen in a provider dialog. Valid layers are collected and registered in
// one go, while an invalid one is logged, reported and deleted without holding up the others.
void SkerryApp::addDatabaseLayers( const QStringList &layerPathList, const QString &providerKey )
{
  if ( layerPathList.isEmpty() )
  {
    mMapCanvas->freeze( false );
    return;
  }

  mMapCanvas->freeze();
  QApplication::setOverrideCursor( Qt::WaitCursor );

  QList<SkrMapLayer *> layersToAdd;
  for ( const QString &path : layerPathList )
  {
    const SkrDataSourceURI uri( path );
    // The layer is named after its table, which keeps the connection string out of the name.
    SkrVectorLayer *layer = new SkrVectorLayer( uri.uri(), uri.table(), providerKey, true );
    if ( layer->isValid() )
    {
      layersToAdd << layer;
      continue;
    }
    // the connection string may carry a password: no message shows it
    const QString shown = SkrDataSourceURI::removePassword( path );
    SkrMessageLog::logMessage( tr( "%1 is an invalid layer - not loaded" ).arg( shown ), QString(), 0 );
    criticalMessage( tr( "Invalid Layer" ), tr( "%1 is an invalid layer and cannot be loaded." ).arg( shown ) );
    delete layer;
  }

  // Also reached when no path gave a valid layer. The list is empty then, but the canvas still has
  // to be unfrozen and the cursor restored.
  SkrMapLayerRegistry::instance()->addMapLayers( layersToAdd, true );
  statusBar()->showMessage( mMapCanvas->extent().toString( 2 ) );
  QCoreApplication::processEvents();
  mMapCanvas->freeze( false );
  mMapCanvas->refresh();
  QApplication::restoreOverrideCursor();
}
