#ifndef SKRVECTORFILEWRITER_INTERNAL_H
#define SKRVECTORFILEWRITER_INTERNAL_H

// What the source files of SkrVectorFileWriter (skrvectorfilewriter*.cpp) share: the data set a
// writer and its copies write to, and the helpers around GDAL they all use. Not for other code.

#include "skrheldfiles.h"
#include "skrmessagelog.h"
#include "skrreplacingfile.h"
#include "skrvectorfilewriter.h"
#include "skrwriteverifier.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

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

  //! A null-terminated array of option texts, valid while the object lives.
  class OptionArray
  {
    public:
      explicit OptionArray( const QStringList &options )
      {
        for ( const QString &option : options )
          mBytes << option.toUtf8();
        for ( QByteArray &bytes : mBytes )
          mPointers << bytes.data();
        mPointers << nullptr;
      }
      char **data() { return mPointers.data(); }

    private:
      QList<QByteArray> mBytes;
      QVector<char *> mPointers;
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

  /**
   * A format whose data set is several files named after its main file: the extensions of
   * its main files, and those of the files beside them that belong to it (the main file's own
   * among them where a main file is also the file of another's: a shapefile's .dbf).
   */
  struct FileFamily
  {
    QString name;
    QStringList mains;
    QStringList sidecars;
  };
  //! The formats of several files the writer knows, with their files (the one list of a format's sidecar names).
  const QVector<FileFamily> &fileFamilies();

  /**
   * The other data sets beside a data set (another format's main file of its base name: the
   * shapefile beside a CSV file, the table beside an interchange file), and the files of
   * theirs named like those of the one written: a write replaces or removes none of those.
   */
  class OtherDataSets
  {
    public:
      //! The data sets beside the data set \a path, as they are now.
      explicit OtherDataSets( const QString &path );
      //! The main file of another data set that holds the file \a name (of the folder) beside it; empty when none does.
      QString holderOf( const QString &name ) const;
      /**
       * Why the data set \a path may not take the names \a names (written beside it): one is a
       * file another data set holds (its format needs that name). Empty when none is.
       */
      QString refusal( const QString &path, const QStringList &names ) const;

    private:
      QDir mFolder;
      QString mPrefix;
      QList<QPair<QString, const FileFamily *>> mOthers;
  };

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

  //! Geometries a whole layer's writer wrote without z or m values they had, and with m 0 for a missing one.
  qint64 zLeftOut = 0;
  qint64 mLeftOut = 0;
  qint64 missingMAsZero = 0;
  //! Into WGS 84, where the format writes its coordinates as degrees of WGS 84 (KML) from another reference system; null otherwise.
  OGRCoordinateTransformationH toDegrees = nullptr;

  /**
   * Whether, as it closes, a data set some of whose features read back otherwise than given
   * is written anew without them (a writer fed feature by feature), rather than not at all
   * (a whole layer's, all or nothing). What it is written anew with follows.
   */
  bool keepsAgreeing = false;
  QStringList datasetOptions;
  QStringList layerOptions;
  //! The layer's reference system (null: none), its geometry type and its fields as the driver made them.
  OGRSpatialReferenceH reference = nullptr;
  OGRwkbGeometryType createdType = wkbUnknown;
  OGRFeatureDefnH madeFields = nullptr;
  //! What close() says of the features it left out; empty when it left out none.
  QString leftOut;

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

  /**
   * Rolls the open transaction back: nothing of it stays. A database file written in place
   * then stays in a transaction that nothing commits, which its closing rolls back: what the
   * driver writes as it closes goes with it (GDAL's SQLite driver writes the statistics of
   * every table it lists, removing those it no longer knows after a rollback, and notes that
   * in spatialite_history), and the file is exactly as it was.
   */
  void rollBack()
  {
    if ( !inTransaction )
      return;
    inTransaction = false;
    GdalErrorCapture quiet;
    GDALDatasetRollbackTransaction( dataset );
    if ( localDatabase )
      GDALDatasetStartTransaction( dataset, FALSE );
  }

  //! The data set cannot be whole: \a reason says why.
  void breakOff( const QString &reason )
  {
    if ( !broken.isEmpty() )
      return;
    // a change the file system layer refused (SkrLocalWrites) is why, whatever the driver said of it
    const QString refused = takeRefusedWrites();
    broken = refused.isEmpty() ? reason : refused;
  }

  //! The changes the file system layer refused in the staging folder since the last call; empty when none.
  QString takeRefusedWrites()
  {
    return group ? group->takeRefusedWrites() : QString();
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
   * and its geometry. False with the first difference; the numbers of the features that read
   * back otherwise (in the order given) go into \a differing where it is given and they can
   * be told (every feature read back, in the order given).
   */
  bool readsBack( QString &reason, std::vector<qint64> *differing = nullptr ) const
  {
    if ( !driver || !GDALGetMetadataItem( driver, GDAL_DCAP_OPEN, nullptr ) )
      return true; // a format that cannot be read: what was reported while writing must do
    QString difference;
    if ( verifier && !verifier->verify( stagedPath, layerName, &difference, differing ) )
    {
      reason = difference;
      return false;
    }
    return true;
  }

  /**
   * Writes the data set anew into a staging folder of its own, from what the verifier kept of
   * the features given, without those of the numbers \a differing, and reads it back: it then
   * stands for the data set written first. False, with the reason, where that could not be done
   * (the first data set is then left as it was). skrvectorfilewriter_agreeing.cpp.
   */
  bool writeAgreeingAnew( const std::vector<qint64> &differing, QString &reason );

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
    // a change the file system layer refused fails the write, whatever the driver made of it
    const QString refused = takeRefusedWrites();
    if ( !refused.isEmpty() )
      breakOff( refused );
    std::vector<qint64> differing;
    if ( broken.isEmpty() && group && !readsBack( reason, keepsAgreeing ? &differing : nullptr ) )
    {
      // features that read back otherwise than given: the others are written anew without them
      QString anew;
      const qint64 given = verifier ? verifier->featureCount() : 0;
      if ( !differing.empty() && writeAgreeingAnew( differing, anew ) )
        leftOut = QObject::tr( "%1 was written without the features that did not read back as they were given (%2 of %3): %4" )
                  .arg( path ).arg( differing.size() ).arg( given ).arg( reason );
      else
        breakOff( anew.isEmpty() ? reason : QObject::tr( "%1; the other features could not be written without it: %2" ).arg( reason, anew ) );
      // (and so does what it refused as the features were written anew)
      const QString refusedAnew = takeRefusedWrites();
      if ( !refusedAnew.isEmpty() )
        breakOff( refusedAnew );
    }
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
      // the files of another data set of that base name are not replaced (the .prj of a
      // shapefile beside the CSV file written)
      closeError = SkrVectorFileWriterDetail::OtherDataSets( path ).refusal( path, group->stagedNames() );
      if ( !closeError.isEmpty() )
      {
        group->discard();
        if ( error )
          *error = closeError;
        return false;
      }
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
    if ( !leftOut.isEmpty() )
    {
      // written, but not whole
      closeError = leftOut;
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
    if ( toDegrees )
      OCTDestroyCoordinateTransformation( toDegrees );
    if ( reference )
      OSRDestroySpatialReference( reference );
    if ( madeFields )
      OGR_FD_Release( madeFields );
  }
};

#endif // SKRVECTORFILEWRITER_INTERNAL_H
