#ifndef SKRVECTORFILEWRITER_INTERNAL_H
#define SKRVECTORFILEWRITER_INTERNAL_H

// What the source files of SkrVectorFileWriter (skrvectorfilewriter*.cpp) share: the data set a
// writer and its copies write to, and the helpers around GDAL they all use. Not for other code.

#include "skrheldfiles.h"
#include "skrmessagelog.h"
#include "skrreplacingfile.h"
#include "skrvectorfilewriter.h"
#include "skrwriteverifier.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

// in a namespace of their own: the library compiles its sources in batches
namespace SkrVectorFileWriterDetail
{
  const char *const SHAPEFILE_DRIVER = "ESRI Shapefile";
  const char *const MAPINFO_DRIVER = "MapInfo File";
  const char *const SPATIALITE_FORMAT = "SpatiaLite";

  /**
   * Features written per transaction on drivers that have transactions, for a data set that is
   * no local file (a database). A local file is written in one transaction: it takes its name
   * whole or not at all.
   */
  const int FEATURES_PER_TRANSACTION = 20000;

  /**
   * Collects what GDAL reports on this thread while it lives, in place of printing it.
   */
  class GdalErrorCapture
  {
    public:
      GdalErrorCapture()
      {
        CPLErrorReset();
        CPLPushErrorHandlerEx( &GdalErrorCapture::handler, this );
      }
      ~GdalErrorCapture() { CPLPopErrorHandler(); }
      GdalErrorCapture( const GdalErrorCapture & ) = delete;
      GdalErrorCapture &operator=( const GdalErrorCapture & ) = delete;

      //! The errors joined by newlines; the last warning when there was no error.
      QString message() const
      {
        if ( !mErrors.isEmpty() )
          return mErrors.join( QLatin1Char( '\n' ) );
        return mWarnings.isEmpty() ? QString() : mWarnings.last();
      }
      bool hasError() const { return !mErrors.isEmpty(); }
      const QStringList &warnings() const { return mWarnings; }
      void clear()
      {
        if ( !mErrors.isEmpty() )
          mErrors.clear();
        if ( !mWarnings.isEmpty() )
          mWarnings.clear();
      }

    private:
      static void CPL_STDCALL handler( CPLErr level, CPLErrorNum, const char *message )
      {
        GdalErrorCapture *self = static_cast<GdalErrorCapture *>( CPLGetErrorHandlerUserData() );
        if ( !self )
          return;
        const QString text = QString::fromUtf8( message ? message : "" );
        if ( level == CE_Failure || level == CE_Fatal )
          self->mErrors << text;
        else if ( level == CE_Warning )
          self->mWarnings << text;
      }

      QStringList mErrors;
      QStringList mWarnings;
  };

  //! \a message with the OGR text appended when there is one.
  inline QString withOgrMessage( const QString &message, const QString &ogrMessage )
  {
    if ( ogrMessage.isEmpty() )
      return message;
    return QObject::tr( "%1 (OGR error: %2)" ).arg( message, ogrMessage );
  }

  inline bool driverFlag( GDALDriverH driver, const char *item )
  {
    const char *value = GDALGetMetadataItem( driver, item, nullptr );
    return value && CPLTestBool( value );
  }

  inline QString ogrTypeName( OGRFieldType type )
  {
    return QString::fromLatin1( OGR_GetFieldTypeName( type ) );
  }

  //! Whether the last failed system call failed because the data could not be stored (a full disk, a file size limit).
  inline bool storageFailed()
  {
    return errno == ENOSPC || errno == EFBIG || errno == EDQUOT || errno == EIO;
  }

  //! The OGR driver of \a driverName when it creates vector data sets; null otherwise.
  GDALDriverH vectorWriterDriver( const QString &driverName );

  //! The words of a space-separated driver metadata item (field types, extensions).
  QStringList metadataList( GDALDriverH driver, const char *item );

  //! The files of a shapefile, by what follows the base name.
  const QStringList &shapefileSidecarExtensions();

  //! Whether \a name is a plain path (not a GDAL virtual file or a connection string).
  bool isLocalPath( const QString &name );

  /**
   * The file a writer with the OGR driver \a driver makes of \a fileName: the driver's
   * extension added when the name has none of them (".shp" for shapefiles).
   */
  QString writerOutputPath( const QString &fileName, GDALDriverH driver );

  /**
   * Why the data set \a output may not take the names \a paths (absolute; those it replaces
   * and removes): one of them belongs to a data set a layer of the program reads and may
   * write, whose edits name records of the files it read. Empty when none does.
   */
  QString heldByLayers( const QString &output, const QStringList &paths );

  /**
   * Why the layer \a table of the database file \a path may not be replaced in it: a layer of
   * the program reads that table (or the file without saying which table) and may write it.
   * Empty when none does; the file's other tables are no matter.
   */
  QString tableHeldByLayers( const QString &path, const QString &table );
}

//
// The data set a writer (and its copies) writes to
//

struct SkrVectorFileWriter::Output
{
  using GdalErrorCapture = SkrVectorFileWriterDetail::GdalErrorCapture;

  GDALDatasetH dataset = nullptr;
  OGRLayerH layer = nullptr;
  GDALDriverH driver = nullptr;
  //! The driver's short name, as the verifier's table of formats knows it.
  QString driverName;
  bool inTransaction = false;
  int pending = 0;
  //! Features the driver took.
  qint64 written = 0;
  //! The new files are written here first and take their names when whole; null for a data set that is no local file.
  std::unique_ptr<SkrReplacingFile::Group> group;
  //! A database written in one transaction, read back within it before it commits (see Placement::database).
  bool database = false;
  //! That database is a local file (a GeoPackage, SQLite) written in place.
  bool localDatabase = false;
  //! The layer of that name the transaction replaced in it; empty when none.
  QString replacedLayer;
  //! Whether SQLite's page cache of the data set grows with the features written (see growCache()), and its size now, in KiB (0: SQLite's own).
  bool growsCache = false;
  qint64 cacheKib = 0;
  //! The name the data set takes, and the one it is written under meanwhile.
  QString path;
  QString stagedPath;
  //! Why the data set cannot be whole (the disk refused what was written); empty while it can.
  QString broken;
  //! What was written, to be read back before the data set takes its name (or a database's transaction commits); null otherwise.
  std::unique_ptr<SkrWriteVerifier> verifier;
  //! The name of the layer written.
  QString layerName;
  //! Files of the target folder that go once the data set takes its place (those of an earlier data set of that name it does not have).
  QStringList obsolete;
  bool closed = false;
  //! How the closing went (see close()).
  bool closedWell = false;
  QString closeError;

  //! The write into a database file written in place, for the layers of the program that read it (SkrHeldFiles).
  std::unique_ptr<SkrHeldFiles::Writing> heldWriting;

  //! The OGR feature every feature is written through, made for the first (see SkrVectorFileWriter::addFeature()).
  OGRFeatureH feature = nullptr;
  //! The fields of the layer the writer does not set (a format's own): kept unset in that feature.
  QVector<int> fieldsNotSet;
  //! The number of the layer's fields when that feature was made (it is made anew should they change).
  int featureFields = 0;

  Output() = default;
  Output( const Output & ) = delete;
  Output &operator=( const Output & ) = delete;

  void startTransaction()
  {
    if ( !dataset || inTransaction )
      return;
    // a write of the program into a database file its layers read: they follow it (see landed())
    if ( localDatabase && !heldWriting )
      heldWriting.reset( new SkrHeldFiles::Writing( path ) );
    GdalErrorCapture quiet;
    inTransaction = GDALDatasetStartTransaction( dataset, FALSE ) == OGRERR_NONE;
    pending = 0;
  }

  //! Commits the open transaction; false with OGR's reason in \a error when that fails.
  bool commit( QString *error = nullptr )
  {
    if ( !inTransaction )
      return true;
    inTransaction = false;
    // a database file written in place commits once the program's readings of it (other
    // layers of it read part way) let go of their statements
    if ( localDatabase )
      SkrHeldFiles::letGoOfReads( path );
    GdalErrorCapture capture;
    errno = 0;
    const bool ok = GDALDatasetCommitTransaction( dataset ) == OGRERR_NONE && !capture.hasError();
    if ( !ok && error )
      *error = capture.message().isEmpty() ? QString::fromLocal8Bit( std::strerror( errno ) ) : capture.message();
    return ok;
  }

  //! Rolls the open transaction back: nothing of it stays.
  void rollBack()
  {
    if ( !inTransaction )
      return;
    inTransaction = false;
    GdalErrorCapture quiet;
    GDALDatasetRollbackTransaction( dataset );
  }

  //! The data set cannot be whole: \a reason says why.
  void breakOff( const QString &reason )
  {
    if ( broken.isEmpty() )
      broken = reason;
  }

  /**
   * SQLite's page cache of a file written in one transaction, grown with what was written:
   * it keeps the pages it works on in memory rather than writing and reading them again. The
   * pages of a table go to the file once, in order, whatever the cache; the spatial index
   * built as the layer closes works on pages here and there, some 40 bytes a feature (32 MB,
   * at most, for a million features). A small layer keeps SQLite's own 2 MB.
   */
  void growCache()
  {
    constexpr qint64 bytesPerFeature = 40;
    constexpr qint64 mostKib = 32 * 1024;
    const qint64 kib = std::min( mostKib, written * bytesPerFeature / 1024 );
    if ( !growsCache || !dataset || kib <= std::max<qint64>( cacheKib, 2000 ) )
      return;
    cacheKib = kib;
    GdalErrorCapture quiet;
    const QByteArray pragma = "PRAGMA cache_size = -" + QByteArray::number( kib );
    if ( OGRLayerH result = GDALDatasetExecuteSQL( dataset, pragma.constData(), nullptr, nullptr ) )
      GDALDatasetReleaseResultSet( dataset, result );
  }

  //! After each written feature: commits every few thousand features and starts again.
  void featureWritten()
  {
    ++written;
    if ( growsCache && ( written & 0xFFFF ) == 0 )
      growCache();
    if ( inTransaction && !group && !database && ++pending >= SkrVectorFileWriterDetail::FEATURES_PER_TRANSACTION )
    {
      QString error;
      if ( !commit( &error ) )
        breakOff( QObject::tr( "Committing the written features failed: %1" ).arg( error ) );
      startTransaction();
    }
  }

  /**
   * Reads the closed data set back whole (SkrWriteVerifier): every feature written, its values
   * and its geometry. False with the first difference.
   */
  bool readsBack( QString &reason ) const
  {
    if ( !driver || !GDALGetMetadataItem( driver, GDAL_DCAP_OPEN, nullptr ) )
      return true; // a format that cannot be read: what was reported while writing must do
    QString difference;
    if ( verifier && !verifier->verify( stagedPath, layerName, &difference ) )
    {
      reason = difference;
      return false;
    }
    return true;
  }

  /**
   * Ends the writing: commits, closes the data set and gives the files their names. False,
   * with the reason in \a error, when any of it failed or the data set cannot be whole: then
   * the new files are gone and an earlier data set of that name is as it was. Only the
   * first call acts; later ones report how it went.
   */
  bool close( QString *error = nullptr )
  {
    if ( closed )
    {
      if ( error && !closedWell )
        *error = closeError;
      return closedWell;
    }
    closed = true;
    dropFeature();
    // the spatial index is built from here on (as the layer is read back or committed)
    growCache();
    if ( dataset && database )
    {
      // what the transaction wrote is read back within it: it commits only when it agrees
      QString difference;
      if ( broken.isEmpty() && !inTransaction )
        breakOff( QObject::tr( "the transaction was lost" ) );
      // a table a layer of the program reads is not replaced under it (one it opened meanwhile)
      const QString held = localDatabase && !replacedLayer.isEmpty() ? SkrVectorFileWriterDetail::tableHeldByLayers( path, replacedLayer ) : QString();
      if ( broken.isEmpty() && !held.isEmpty() )
        breakOff( held );
      if ( broken.isEmpty() && verifier && !verifier->verify( layer, &difference ) )
        breakOff( difference );
      if ( !broken.isEmpty() )
        rollBack();
    }
    if ( dataset )
    {
      QString commitError;
      if ( !commit( &commitError ) )
        breakOff( QObject::tr( "Committing the written features failed: %1" ).arg( commitError ) );
      GdalErrorCapture capture;
      errno = 0;
      dropFeature();
      GDALClose( dataset );
      if ( capture.hasError() )
        breakOff( QObject::tr( "Closing the written data set failed: %1" ).arg( capture.message() ) );
      else if ( SkrVectorFileWriterDetail::storageFailed() )
        breakOff( QObject::tr( "Closing the written data set failed: %1" ).arg( QString::fromLocal8Bit( std::strerror( errno ) ) ) );
      dataset = nullptr;
      layer = nullptr;
    }
    // what the write made of the database file, whether it committed or rolled back, is the
    // program's own: the layers that read the file follow it
    if ( heldWriting )
      heldWriting->landed( layerName );
    heldWriting.reset();
    QString reason;
    if ( broken.isEmpty() && group && !readsBack( reason ) )
      breakOff( reason );
    if ( !broken.isEmpty() )
    {
      closeError = localDatabase ? QObject::tr( "The layer %1 was not written to %2: %3. Its transaction was rolled back: the file was left as it was." ).arg( layerName, path, broken )
                   : database ? QObject::tr( "The layer %1 was not written: %2. Its transaction was rolled back: the database was left as it was." ).arg( layerName, broken )
                   : QObject::tr( "%1 was not written: %2. %3" ).arg( path, broken, SkrReplacingFile::unwrittenNote( path ) );
      if ( group )
        group->discard();
      if ( error )
        *error = closeError;
      return false;
    }
    if ( group )
    {
      // a data set a layer of the program reads is not replaced under it
      QStringList taken;
      for ( const QString &name : group->stagedNames() + obsolete )
        taken << group->targetPath( name );
      closeError = SkrVectorFileWriterDetail::heldByLayers( path, taken );
      if ( !closeError.isEmpty() )
      {
        group->discard();
        if ( error )
          *error = closeError;
        return false;
      }
    }
    if ( group && !group->commit( obsolete, &reason ) )
    {
      closeError = QObject::tr( "%1 was not written: %2" ).arg( path, reason );
      if ( error )
        *error = closeError;
      return false;
    }
    closedWell = true;
    return true;
  }

  //! Lets go of the feature features are written through (before the data set closes).
  void dropFeature()
  {
    if ( feature )
      OGR_F_Destroy( feature );
    feature = nullptr;
  }

  ~Output()
  {
    QString error;
    if ( !close( &error ) && !error.isEmpty() )
      SkrMessageLog::logMessage( error, QObject::tr( "Vector file writer" ), SkrMessageLog::WARNING );
    dropFeature();
  }
};

#endif // SKRVECTORFILEWRITER_INTERNAL_H
