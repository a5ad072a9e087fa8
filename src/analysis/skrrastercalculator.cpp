#include "skrrastercalculator.h"

#include "skrrastercalcnode.h"
#include "skrpostgresconnections.h"
#include "skrrasterdataprovider.h"
#include "skrrasterlayer.h"
#include "skrreplacingfile.h"
#include "skrsourceaccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QUuid>

#include <gdal.h>
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>

#include <cerrno>
#include <cfloat>
#include <cstring>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <set>

#include <sys/stat.h>

namespace
{
  const double kOutputNoData = -FLT_MAX;

  //! An input band taken onto the output grid.
  struct CalcInput
  {
    GDALRasterBandH band = nullptr;
    int width = 0;
    int height = 0;
    double gt[6] = { 0, 1, 0, 0, 0, 1 };
    bool hasNoData = false;
    double noData = 0.0;
    //! Source column of every output column; -1 outside the source.
    std::vector<int> columns;
    int minColumn = 0;
    int maxColumn = -1;
    //! Whether the output columns read one run of source columns, one to one.
    bool columnsContiguous = false;
    SkrRasterMatrix block;
    std::vector<double> window;
    //! What the input's source may make GDAL read, in force around its reads.
    std::shared_ptr<SkrSourceAccess::Confinement> confinement;
  };

  /**
   * Lets GDAL read uncompressed GeoTIFF data straight into the caller's buffers (no block
   * cache in between) on this thread while it lives: the inputs are read once, in order.
   */
  class DirectReads
  {
    public:
      DirectReads() { CPLSetThreadLocalConfigOption( "GTIFF_DIRECT_IO", "YES" ); }
      ~DirectReads() { CPLSetThreadLocalConfigOption( "GTIFF_DIRECT_IO", nullptr ); }
      DirectReads( const DirectReads & ) = delete;
      DirectReads &operator=( const DirectReads & ) = delete;
  };

  struct DatasetCloser
  {
    std::vector<GDALDatasetH> datasets;
    ~DatasetCloser()
    {
      for ( GDALDatasetH ds : datasets )
        GDALClose( ds );
    }
  };

  QString gdalMessage()
  {
    const QString message = QString::fromUtf8( CPLGetLastErrorMsg() );
    return message.isEmpty() ? QCoreApplication::translate( "SkrRasterCalculator", "no reason given" ) : message;
  }

  QString comparablePath( const QString &path )
  {
    const QFileInfo fi( path );
    const QString canonical = fi.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath( fi.absoluteFilePath() ) : canonical;
  }

  //! A file on disk, whatever the names and links that lead to it.
  using FileId = std::pair<dev_t, ino_t>;

  /**
   * The file on disk that \a path reads (for a path inside an archive, the archive), in
   * \a id; false when there is none.
   */
  bool realFileOf( const QString &path, FileId &id )
  {
    const QString file = path.startsWith( QLatin1String( "/vsi" ) ) ? SkrSourceAccess::localFile( path ) : path;
    struct stat info;
    if ( file.isEmpty() || ::stat( QFile::encodeName( file ).constData(), &info ) != 0 )
      return false;
    id = FileId( info.st_dev, info.st_ino );
    return true;
  }

  //! The files on disk that the data set \a ds reads, each with its name.
  std::map<FileId, QString> filesRead( GDALDatasetH ds )
  {
    std::map<FileId, QString> files;
    char **list = GDALGetFileList( ds );
    for ( char **file = list; file && *file; ++file )
    {
      FileId id;
      if ( realFileOf( QString::fromUtf8( *file ), id ) )
        files.emplace( id, QString::fromUtf8( *file ) );
    }
    CSLDestroy( list );
    return files;
  }

  //! The entries of the folder \a dir (through GDAL's file systems), without "." and "..".
  QStringList folderEntries( const QString &dir )
  {
    QStringList entries;
    char **list = VSIReadDir( dir.toUtf8().constData() );
    for ( char **entry = list; entry && *entry; ++entry )
    {
      const QString name = QString::fromUtf8( *entry );
      if ( name != QLatin1String( "." ) && name != QLatin1String( ".." ) )
        entries << name;
    }
    CSLDestroy( list );
    return entries;
  }

  //! Removes \a path and, for a folder, all that is in it; quietly, as a clean-up.
  void removeAll( const QString &path )
  {
    VSIStatBufL info;
    if ( VSIStatL( path.toUtf8().constData(), &info ) != 0 )
      return;
    if ( VSI_ISDIR( info.st_mode ) )
    {
      for ( const QString &name : folderEntries( path ) )
        removeAll( path + QLatin1Char( '/' ) + name );
      VSIRmdir( path.toUtf8().constData() );
    }
    else
      VSIUnlink( path.toUtf8().constData() );
  }

  /**
   * A folder of its own beside the output, in which the output's format writes the output
   * under its final name: whatever files the format makes of it (a header, a projection, a
   * world file, statistics, a spill file...) carry the names they will have beside the
   * output. Removed with what is in it when it goes.
   *
   * Its name has no dot: a format that puts its suffix after the last dot of the whole path
   * would otherwise write beside the folder instead of into it.
   */
  class ScratchFolder
  {
    public:
      ScratchFolder( const QFileInfo &output, const QString &purpose )
        : mPath( output.absolutePath() + QStringLiteral( "/skerry-calculation-" ) + purpose + QLatin1Char( '-' )
                 + QUuid::createUuid().toString( QUuid::Id128 ).left( 12 ) )
      {
        mMade = VSIMkdir( mPath.toUtf8().constData(), 0700 ) == 0;
        if ( mMade )
          mMadeFolder.reset( new SkrWriteLedger::MadeFolder( mPath ) );
      }
      ~ScratchFolder()
      {
        if ( mMade )
          removeAll( mPath );
      }
      ScratchFolder( const ScratchFolder & ) = delete;
      ScratchFolder &operator=( const ScratchFolder & ) = delete;

      bool isValid() const { return mMade; }
      QString path() const { return mPath; }
      //! \a name inside the folder.
      QString file( const QString &name ) const { return mPath + QLatin1Char( '/' ) + name; }

    private:
      QString mPath;
      bool mMade = false;
      //! GDAL writes in the folder only what the calculation made there (SkrLocalWrites).
      std::unique_ptr<SkrWriteLedger::MadeFolder> mMadeFolder;
  };

  //! Replaces the no-data values of \a values by NaN.
  void markNoData( double *values, size_t n, const CalcInput &in )
  {
    if ( !in.hasNoData || std::isnan( in.noData ) )
      return;
    const double nd = in.noData;
    for ( size_t i = 0; i < n; ++i )
    {
      if ( values[i] == nd )
        values[i] = std::numeric_limits<double>::quiet_NaN();
    }
  }

  /**
   * Reads the part of \a in under the output rows \a row0 to \a row0 + \a rows into its
   * block. \a outTop and \a pixelHeight place the output rows.
   */
  bool readBlock( CalcInput &in, int outColumns, int row0, int rows, double outTop, double pixelHeight )
  {
    const SkrSourceAccess::ConfinementScope confined( *in.confinement );
    const double nan = std::numeric_limits<double>::quiet_NaN();
    in.block.setSize( outColumns, rows );
    double *out = in.block.data();

    std::vector<int> sourceRows( static_cast<size_t>( rows ) );
    int minRow = std::numeric_limits<int>::max();
    int maxRow = -1;
    bool rowsContiguous = true;
    for ( int j = 0; j < rows; ++j )
    {
      const double y = outTop - ( row0 + j + 0.5 ) * pixelHeight;
      const double r = std::floor( ( y - in.gt[3] ) / in.gt[5] );
      const int sr = r >= 0 && r < in.height ? static_cast<int>( r ) : -1;
      sourceRows[j] = sr;
      if ( sr >= 0 )
      {
        minRow = std::min( minRow, sr );
        maxRow = std::max( maxRow, sr );
      }
      if ( sr < 0 || ( j > 0 && sr != sourceRows[j - 1] + 1 ) )
        rowsContiguous = false;
    }

    if ( maxRow < 0 || in.maxColumn < 0 )
    {
      std::fill( out, out + in.block.size(), nan );
      return true;
    }

    // the same grid: straight into the block
    if ( rowsContiguous && in.columnsContiguous )
    {
      if ( GDALRasterIO( in.band, GF_Read, in.minColumn, sourceRows[0], outColumns, rows, out, outColumns, rows,
                         GDT_Float64, 0, 0 ) != CE_None )
        return false;
      markNoData( out, in.block.size(), in );
      return true;
    }

    const int windowColumns = in.maxColumn - in.minColumn + 1;
    auto gatherRow = [&]( const double *source, double *target ) {
      for ( int i = 0; i < outColumns; ++i )
      {
        const int c = in.columns[i];
        target[i] = c < 0 ? nan : source[c - in.minColumn];
      }
    };

    const int windowRows = maxRow - minRow + 1;
    if ( windowRows <= 2 * rows )
    {
      in.window.resize( static_cast<size_t>( windowColumns ) * windowRows );
      if ( GDALRasterIO( in.band, GF_Read, in.minColumn, minRow, windowColumns, windowRows, in.window.data(), windowColumns,
                         windowRows, GDT_Float64, 0, 0 ) != CE_None )
        return false;
      for ( int j = 0; j < rows; ++j )
      {
        double *target = out + static_cast<size_t>( j ) * outColumns;
        if ( sourceRows[j] < 0 )
          std::fill( target, target + outColumns, nan );
        else
          gatherRow( in.window.data() + static_cast<size_t>( sourceRows[j] - minRow ) * windowColumns, target );
      }
    }
    else
    {
      // a much finer input: only the source rows under the output rows are read
      in.window.resize( static_cast<size_t>( windowColumns ) );
      int lastRead = -1;
      for ( int j = 0; j < rows; ++j )
      {
        double *target = out + static_cast<size_t>( j ) * outColumns;
        if ( sourceRows[j] < 0 )
        {
          std::fill( target, target + outColumns, nan );
          continue;
        }
        if ( sourceRows[j] != lastRead )
        {
          if ( GDALRasterIO( in.band, GF_Read, in.minColumn, sourceRows[j], windowColumns, 1, in.window.data(), windowColumns, 1,
                             GDT_Float64, 0, 0 ) != CE_None )
            return false;
          lastRead = sourceRows[j];
        }
        gatherRow( in.window.data(), target );
      }
    }
    markNoData( out, in.block.size(), in );
    return true;
  }
}

SkrRasterCalculator::SkrRasterCalculator( const QString &formulaString, const QString &outputFile, const QString &outputFormat,
    const SkrRectangle &outputExtent, int nOutputColumns, int nOutputRows,
    const QVector<SkrRasterCalculatorEntry> &rasterEntries )
  : mFormulaString( formulaString )
  , mOutputFile( outputFile )
  , mOutputFormat( outputFormat )
  , mOutputExtent( outputExtent )
  , mNumOutputColumns( nOutputColumns )
  , mNumOutputRows( nOutputRows )
  , mRasterEntries( rasterEntries )
{
}

int SkrRasterCalculator::fail( int result, const QString &message )
{
  mLastError = message;
  return result;
}

QString SkrRasterCalculator::resultText( int result )
{
  switch ( result )
  {
    case Success:
      return QCoreApplication::translate( "SkrRasterCalculator", "The calculation succeeded." );
    case CreateOutputError:
      return QCoreApplication::translate( "SkrRasterCalculator", "The output file could not be written." );
    case InputLayerError:
      return QCoreApplication::translate( "SkrRasterCalculator", "An input raster could not be read." );
    case Canceled:
      return QCoreApplication::translate( "SkrRasterCalculator", "The calculation was cancelled." );
    case ParserError:
      return QCoreApplication::translate( "SkrRasterCalculator", "The expression is not valid." );
    case MemoryError:
      return QCoreApplication::translate( "SkrRasterCalculator", "There is not enough memory for the calculation." );
    case BandError:
      return QCoreApplication::translate( "SkrRasterCalculator", "The expression names a band that is not available." );
    case OutputIsInput:
      return QCoreApplication::translate( "SkrRasterCalculator", "The output file is one of the inputs." );
    case BadOutputGrid:
      return QCoreApplication::translate( "SkrRasterCalculator", "The output extent or size is empty." );
    default:
      break;
  }
  return QCoreApplication::translate( "SkrRasterCalculator", "The calculation failed (code %1)." ).arg( result );
}

int SkrRasterCalculator::processCalculation( QProgressDialog *p )
{
  if ( p )
  {
    p->setRange( 0, 1000 );
    p->setValue( 0 );
  }
  return processCalculation( [p]( double share ) {
    if ( !p )
      return true;
    p->setValue( static_cast<int>( share * 1000 ) );
    QCoreApplication::processEvents();
    return !p->wasCanceled();
  } );
}

int SkrRasterCalculator::processCalculation( const std::function<bool( double )> &feedback )
{
  mLastError.clear();
  QString parserError;
  std::unique_ptr<SkrRasterCalcNode> tree( SkrRasterCalcNode::parseRasterCalcString( mFormulaString, parserError ) );
  if ( !tree )
    return fail( ParserError, parserError );

  const int columns = mNumOutputColumns;
  const int rows = mNumOutputRows;
  if ( columns <= 0 || rows <= 0 || !( mOutputExtent.width() > 0 ) || !( mOutputExtent.height() > 0 ) || !mOutputExtent.isFinite() )
    return fail( BadOutputGrid, resultText( BadOutputGrid ) );
  if ( mOutputFile.isEmpty() )
    return fail( CreateOutputError, QCoreApplication::translate( "SkrRasterCalculator", "No output file is given." ) );
  // GDAL gets the name as a C string: one with a NUL would be cut to another name
  QString nameError;
  if ( !SkrReplacingFile::isUsableName( mOutputFile, &nameError ) )
    return fail( CreateOutputError, nameError );
  // replacing a folder would delete what a driver finds in it (the shapefiles of the folder)
  if ( QFileInfo( mOutputFile ).isDir() )
    return fail( CreateOutputError, QCoreApplication::translate( "SkrRasterCalculator", "The output %1 is a folder." ).arg( mOutputFile ) );
  // writing into an archive writes the whole archive anew, whatever else it held
  if ( mOutputFile.startsWith( QLatin1String( "/vsi" ) ) && !mOutputFile.startsWith( QLatin1String( "/vsimem/" ) ) )
    return fail( CreateOutputError, QCoreApplication::translate( "SkrRasterCalculator", "The output %1 lies inside an archive or a virtual file system: the calculator writes plain files only." )
                 .arg( mOutputFile ) );

  SkrRasterLayer::registerGdalDrivers();
  GDALDriverH driver = GDALGetDriverByName( mOutputFormat.toUtf8().constData() );
  if ( !driver || !GDALGetMetadataItem( driver, GDAL_DCAP_RASTER, nullptr ) || !GDALGetMetadataItem( driver, GDAL_DCAP_CREATE, nullptr ) )
    return fail( CreateOutputError, QCoreApplication::translate( "SkrRasterCalculator", "\"%1\" is no GDAL raster format that can create files." ).arg( mOutputFormat ) );

  // the bands the expression reads, from the tree (dem@1 is not dem@10)
  const QString outputPath = comparablePath( mOutputFile );
  DirectReads directReads;
  std::map<QString, std::unique_ptr<CalcInput>> inputs;
  DatasetCloser closer;
  std::map<QString, GDALDatasetH> openDatasets;
  //! the confinement of each input's source: it reads as its layer does, in its place, writing nothing
  std::map<QString, std::shared_ptr<SkrSourceAccess::Confinement>> confinements;
  //! the files on disk the inputs read, with the band that reads each
  std::map<FileId, QString> inputFiles;
  //! the same by name
  std::map<QString, QString> inputNames;
  QString crsWkt;
  const double pixelWidth = mOutputExtent.width() / columns;
  const double pixelHeight = mOutputExtent.height() / rows;
  for ( const QString &ref : tree->referencedRasters() )
  {
    const SkrRasterCalculatorEntry *entry = nullptr;
    for ( const SkrRasterCalculatorEntry &e : mRasterEntries )
    {
      if ( e.ref == ref )
      {
        entry = &e;
        break;
      }
    }
    if ( !entry || !entry->raster )
      return fail( BandError, QCoreApplication::translate( "SkrRasterCalculator", "The band %1 is not available." ).arg( ref ) );

    const QString source = entry->raster->source();
    if ( comparablePath( source ) == outputPath )
      return fail( OutputIsInput, QCoreApplication::translate( "SkrRasterCalculator", "The output %1 is the input %2." ).arg( mOutputFile, ref ) );

    GDALDatasetH ds = nullptr;
    QString refused;
    // read as its layer reads it: with the credentials of whoever named it
    const QString namingFile = entry->raster->dataProvider() ? entry->raster->dataProvider()->untrustedNamingFile() : QString();
    const QString forDriver = SkrPostgresConnections::forRasterDriver( source, !namingFile.isEmpty(), &refused );
    if ( forDriver.isEmpty() )
      return fail( InputLayerError, QCoreApplication::translate( "SkrRasterCalculator", "%1 could not be opened: %2" ).arg( source, refused ) );
    const QByteArray gdalName = forDriver.toUtf8();
    std::shared_ptr<SkrSourceAccess::Confinement> &confinement = confinements[source];
    if ( !confinement )
      confinement = std::make_shared<SkrSourceAccess::Confinement>( gdalName, namingFile );
    const SkrSourceAccess::ConfinementScope confined( *confinement );
    auto open = openDatasets.find( source );
    if ( open != openDatasets.end() )
      ds = open->second;
    else
    {
      ds = GDALOpenEx( gdalName.constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
      if ( !ds )
        return fail( InputLayerError, QCoreApplication::translate( "SkrRasterCalculator", "%1 could not be opened: %2" ).arg( source, gdalMessage() ) );
      closer.datasets.push_back( ds );
      openDatasets[source] = ds;
      for ( const auto &file : filesRead( ds ) )
        inputFiles.emplace( file.first, ref );
      FileId id;
      if ( realFileOf( source, id ) )
        inputFiles.emplace( id, ref );
      // and by name, for what has no file on disk (yet)
      char **list = GDALGetFileList( ds );
      for ( char **file = list; file && *file; ++file )
        inputNames.emplace( comparablePath( QString::fromUtf8( *file ) ), ref );
      CSLDestroy( list );
      inputNames.emplace( comparablePath( source ), ref );
    }

    std::unique_ptr<CalcInput> in( new CalcInput );
    in->confinement = confinement;
    if ( entry->bandNumber < 1 || entry->bandNumber > GDALGetRasterCount( ds ) )
      return fail( BandError, QCoreApplication::translate( "SkrRasterCalculator", "%1 has no band %2." ).arg( source ).arg( entry->bandNumber ) );
    in->band = GDALGetRasterBand( ds, entry->bandNumber );
    in->width = GDALGetRasterXSize( ds );
    in->height = GDALGetRasterYSize( ds );
    if ( GDALGetGeoTransform( ds, in->gt ) != CE_None )
    {
      // no georeference: pixel coordinates, as the layer shows it
      const double identity[6] = { 0, 1, 0, static_cast<double>( in->height ), 0, -1 };
      std::copy( identity, identity + 6, in->gt );
    }
    if ( in->gt[2] != 0.0 || in->gt[4] != 0.0 || in->gt[1] == 0.0 || in->gt[5] == 0.0 )
      return fail( InputLayerError, QCoreApplication::translate( "SkrRasterCalculator", "%1 is a rotated raster, which the calculator cannot read." ).arg( source ) );
    int hasNoData = 0;
    in->noData = GDALGetRasterNoDataValue( in->band, &hasNoData );
    in->hasNoData = hasNoData != 0;
    if ( crsWkt.isEmpty() )
      crsWkt = QString::fromUtf8( GDALGetProjectionRef( ds ) );

    // output column -> source column, by cell centre
    in->columns.resize( static_cast<size_t>( columns ) );
    in->minColumn = std::numeric_limits<int>::max();
    in->maxColumn = -1;
    in->columnsContiguous = true;
    for ( int i = 0; i < columns; ++i )
    {
      const double x = mOutputExtent.xMinimum() + ( i + 0.5 ) * pixelWidth;
      const double c = std::floor( ( x - in->gt[0] ) / in->gt[1] );
      const int sc = c >= 0 && c < in->width ? static_cast<int>( c ) : -1;
      in->columns[i] = sc;
      if ( sc >= 0 )
      {
        in->minColumn = std::min( in->minColumn, sc );
        in->maxColumn = std::max( in->maxColumn, sc );
      }
      if ( sc < 0 || ( i > 0 && sc != in->columns[i - 1] + 1 ) )
        in->columnsContiguous = false;
    }
    inputs[ref] = std::move( in );
  }

  // Nor may the output write or delete a file an input reads (the source of a virtual
  // raster, say): the output itself, and what replacing it deletes (every file of the data
  // set there now, which may be more than the one named).
  std::map<FileId, QString> outputFiles;
  //! the files of the data set there now, in the output's folder: what the new one does not write goes with it
  QStringList replacedNames;
  FileId outputId;
  if ( realFileOf( mOutputFile, outputId ) )
  {
    outputFiles.emplace( outputId, mOutputFile );
    // the file the user chose to replace, looked at in its place, whatever its format
    const QByteArray outputName = mOutputFile.toUtf8();
    const SkrSourceAccess::Confinement outputConfinement( outputName, QString() );
    const SkrSourceAccess::ConfinementScope confined( outputConfinement );
    CPLPushErrorHandler( CPLQuietErrorHandler );
    GDALDatasetH existing = GDALOpenEx( outputName.constData(), GDAL_OF_RASTER | GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
    CPLPopErrorHandler();
    if ( existing )
    {
      const std::map<FileId, QString> files = filesRead( existing );
      outputFiles.insert( files.begin(), files.end() );
      for ( const auto &file : files )
      {
        const QFileInfo info( file.second );
        if ( info.absolutePath() == QFileInfo( mOutputFile ).absolutePath() )
          replacedNames << info.fileName();
      }
      GDALClose( existing );
    }
  }
  for ( const auto &file : outputFiles )
  {
    const auto input = inputFiles.find( file.first );
    if ( input != inputFiles.end() )
    {
      const QString what = file.second == mOutputFile ? mOutputFile : QCoreApplication::translate( "SkrRasterCalculator", "%1 (part of %2)" ).arg( file.second, mOutputFile );
      return fail( OutputIsInput, QCoreApplication::translate( "SkrRasterCalculator", "The output would replace %1, which the input %2 reads." ).arg( what, input->second ) );
    }
  }

  // Every file the output's format writes beside the output (its header, projection, world
  // file, statistics...) replaces what has that name: none may be one an input reads (an ENVI
  // output "data.envi" writes "data.hdr", the header of an input "data.bil"). The format
  // writes into a folder of its own first, under the output's name, so that what it writes
  // is seen rather than guessed; \a written are the names it wrote there.
  const QFileInfo outInfo( mOutputFile );
  const QString outDir = outInfo.absolutePath();
  auto overlap = [&]( const QStringList & written, QString & message )
  {
    for ( const QString &name : written )
    {
      const QString target = outDir + QLatin1Char( '/' ) + name;
      FileId id;
      auto input = inputFiles.end();
      if ( realFileOf( target, id ) )
        input = inputFiles.find( id );
      const QString ref = input != inputFiles.end() ? input->second : inputNames.count( comparablePath( target ) ) ? inputNames[comparablePath( target )] : QString();
      if ( ref.isEmpty() )
        continue;
      message = QCoreApplication::translate( "SkrRasterCalculator", "The output %1 would replace %2, which the input %3 reads: the format %4 writes it beside the output." )
                .arg( mOutputFile, target, ref, mOutputFormat );
      return true;
    }
    return false;
  };

  // a trial of one cell first, so that an overlap is refused before the calculation
  {
    const ScratchFolder trial( outInfo, QStringLiteral( "trial" ) );
    if ( !trial.isValid() )
      return fail( CreateOutputError, QCoreApplication::translate( "SkrRasterCalculator", "%1 could not be created: the folder %2 cannot be written." ).arg( mOutputFile, outDir ) );
    CPLPushErrorHandler( CPLQuietErrorHandler );
    GDALDatasetH probe = GDALCreate( driver, trial.file( outInfo.fileName() ).toUtf8().constData(), 1, 1, 1, GDT_Float32, nullptr );
    if ( probe )
    {
      double probeGt[6] = { mOutputExtent.xMinimum(), mOutputExtent.width(), 0.0, mOutputExtent.yMaximum(), 0.0, -mOutputExtent.height() };
      GDALSetGeoTransform( probe, probeGt );
      if ( !crsWkt.isEmpty() )
        GDALSetProjection( probe, crsWkt.toUtf8().constData() );
      GDALSetRasterNoDataValue( GDALGetRasterBand( probe, 1 ), kOutputNoData );
      GDALClose( probe );
    }
    CPLPopErrorHandler();
    QString message;
    if ( overlap( folderEntries( trial.path() ), message ) )
      return fail( OutputIsInput, message );
  }

  // the output, in a folder of its own beside the final one: its files take their names together
  // once it is whole, and until then a raster there stays as it was
  SkrReplacingFile::Group scratch( outDir );
  if ( !scratch.isValid() )
    return fail( CreateOutputError, QCoreApplication::translate( "SkrRasterCalculator", "%1 could not be created: the folder %2 cannot be written." ).arg( mOutputFile, outDir ) );
  const QString tempPath = scratch.stagingPath( outInfo.fileName() );
  CPLErrorReset();
  GDALDatasetH output = GDALCreate( driver, tempPath.toUtf8().constData(), columns, rows, 1, GDT_Float32, nullptr );
  if ( !output )
    return fail( CreateOutputError, QCoreApplication::translate( "SkrRasterCalculator", "%1 could not be created: %2" ).arg( mOutputFile, gdalMessage() ) );
  // from here on a failure closes the output; the scratch folder goes with what is in it
  auto discard = [&]( int result, const QString &message ) {
    if ( output )
      GDALClose( output );
    output = nullptr;
    return fail( result, message );
  };

  double outGt[6] = { mOutputExtent.xMinimum(), pixelWidth, 0.0, mOutputExtent.yMaximum(), 0.0, -pixelHeight };
  GDALSetGeoTransform( output, outGt );
  if ( !crsWkt.isEmpty() )
    GDALSetProjection( output, crsWkt.toUtf8().constData() );
  GDALRasterBandH outBand = GDALGetRasterBand( output, 1 );
  GDALSetRasterNoDataValue( outBand, kOutputNoData );

  // blocks of whole rows, about two million cells each, in multiples of the output's block height
  int blockWidth = 0, blockHeight = 0;
  GDALGetBlockSize( outBand, &blockWidth, &blockHeight );
  blockHeight = std::max( 1, blockHeight );
  int chunkRows = std::max( 1, ( 1 << 21 ) / columns );
  chunkRows = std::max( blockHeight, chunkRows / blockHeight * blockHeight );
  chunkRows = std::min( chunkRows, rows );

  std::vector<float> outBuffer;
  SkrRasterMatrix result;
  QMap<QString, const SkrRasterMatrix *> blocks;
  try
  {
    outBuffer.resize( static_cast<size_t>( columns ) * chunkRows );
  }
  catch ( const std::bad_alloc & )
  {
    return discard( MemoryError, resultText( MemoryError ) );
  }

  for ( int row0 = 0; row0 < rows; row0 += chunkRows )
  {
    const int n = std::min( chunkRows, rows - row0 );
    try
    {
      blocks.clear();
      for ( auto &item : inputs )
      {
        if ( !readBlock( *item.second, columns, row0, n, mOutputExtent.yMaximum(), pixelHeight ) )
          return discard( InputLayerError, QCoreApplication::translate( "SkrRasterCalculator", "%1 could not be read: %2" ).arg( item.first, gdalMessage() ) );
        blocks.insert( item.first, &item.second->block );
      }
      if ( !tree->calculate( blocks, result ) )
        return discard( BandError, resultText( BandError ) );
    }
    catch ( const std::bad_alloc & )
    {
      return discard( MemoryError, resultText( MemoryError ) );
    }

    const size_t cells = static_cast<size_t>( columns ) * n;
    float *o = outBuffer.data();
    if ( result.isNumber() )
    {
      const double v = result.number();
      const float f = std::isfinite( v ) && std::fabs( v ) <= FLT_MAX ? static_cast<float>( v ) : static_cast<float>( kOutputNoData );
      std::fill( o, o + cells, f );
    }
    else
    {
      const double *r = result.data();
      for ( size_t i = 0; i < cells; ++i )
      {
        const double v = r[i];
        o[i] = std::fabs( v ) <= FLT_MAX ? static_cast<float>( v ) : static_cast<float>( kOutputNoData );
      }
    }
    if ( GDALRasterIO( outBand, GF_Write, 0, row0, columns, n, o, columns, n, GDT_Float32, 0, 0 ) != CE_None )
      return discard( CreateOutputError, QCoreApplication::translate( "SkrRasterCalculator", "%1 could not be written: %2" ).arg( mOutputFile, gdalMessage() ) );

    if ( feedback && !feedback( static_cast<double>( row0 + n ) / rows ) )
      return discard( Canceled, resultText( Canceled ) );
  }

  CPLErrorReset();
  errno = 0;
  GDALClose( output );
  output = nullptr;
  // a write the disk refused (full, a file size limit) is a failure, said by the driver or not
  if ( errno == ENOSPC || errno == EFBIG || errno == EDQUOT || errno == EIO )
    return discard( CreateOutputError, QCoreApplication::translate( "SkrRasterCalculator", "%1 could not be written: %2" ).arg( mOutputFile, QString::fromLocal8Bit( std::strerror( errno ) ) ) );
  if ( CPLGetLastErrorType() >= CE_Failure )
    return discard( CreateOutputError, QCoreApplication::translate( "SkrRasterCalculator", "%1 could not be written: %2" ).arg( mOutputFile, gdalMessage() ) );
  // a change the file system layer refused (SkrLocalWrites), whatever the format made of it
  const QString refused = scratch.takeRefusedWrites();
  if ( !refused.isEmpty() )
    return discard( CreateOutputError, QCoreApplication::translate( "SkrRasterCalculator", "%1 could not be written: %2" ).arg( mOutputFile, refused ) );

  // what the format wrote, checked once more as it is (a larger output may write more)
  const QStringList written = folderEntries( scratch.stagingFolder() );
  QString overlapMessage;
  if ( overlap( written, overlapMessage ) )
    return discard( OutputIsInput, overlapMessage );
  if ( !written.contains( outInfo.fileName() ) )
    return discard( CreateOutputError, QCoreApplication::translate( "SkrRasterCalculator", "%1 could not be written: the format wrote no file of that name." ).arg( mOutputFile ) );

  // the finished raster takes the final name, its files together, replacing what was there
  QString notMoved;
  if ( !scratch.commit( replacedNames, &notMoved ) )
    return discard( CreateOutputError, QCoreApplication::translate( "SkrRasterCalculator", "%1 could not be written: %2" ).arg( mOutputFile, notMoved ) );
  return Success;
}
