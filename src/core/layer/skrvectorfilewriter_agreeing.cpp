// SkrVectorFileWriter's data set written anew without the features that read back otherwise
// than given (see SkrVectorFileWriter::Output::writeAgreeingAnew()).

#include "skrvectorfilewriter.h"
#include "skrvectorfilewriter_internal.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace SkrVectorFileWriterDetail
{
  namespace
  {
    //! A data set of the writer's driver made in a staging folder, closed (without error) when it goes.
    class AnewDataSet
    {
      public:
        AnewDataSet() = default;
        AnewDataSet( const AnewDataSet & ) = delete;
        AnewDataSet &operator=( const AnewDataSet & ) = delete;
        ~AnewDataSet() { close(); }

        //! Closes it; false with the reason when GDAL or the disk failed.
        bool close( QString *reason = nullptr )
        {
          if ( !dataset )
            return true;
          GdalErrorCapture capture;
          errno = 0;
          GDALClose( dataset );
          dataset = nullptr;
          layer = nullptr;
          if ( capture.hasError() || storageFailed() )
          {
            if ( reason )
              *reason = capture.hasError() ? capture.message() : QString::fromLocal8Bit( std::strerror( errno ) );
            return false;
          }
          return true;
        }

        GDALDatasetH dataset = nullptr;
        OGRLayerH layer = nullptr;
    };
  }
}

bool SkrVectorFileWriter::Output::writeAgreeingAnew( const std::vector<qint64> &differing, QString &reason )
{
  using namespace SkrVectorFileWriterDetail;
  if ( !group || !verifier || !driver || !madeFields || differing.empty() )
    return false;

  // 1. a staging folder of its own, beside the name, and the data set in it as the first was made
  const QString fileName = QFileInfo( path ).fileName();
  std::unique_ptr<SkrReplacingFile::Group> anewGroup( new SkrReplacingFile::Group( QFileInfo( path ).absolutePath() ) );
  if ( !anewGroup->isValid() )
  {
    reason = anewGroup->error();
    return false;
  }
  const QString anewPath = anewGroup->stagingPath( fileName );
  AnewDataSet anew;
  {
    GdalErrorCapture capture;
    OptionArray datasetOptionArray( datasetOptions );
    OptionArray layerOptionArray( layerOptions );
    anew.dataset = GDALCreate( driver, QFile::encodeName( anewPath ).constData(), 0, 0, 0, GDT_Unknown, datasetOptionArray.data() );
    if ( anew.dataset )
      anew.layer = GDALDatasetCreateLayer( anew.dataset, layerName.toUtf8().constData(), reference, createdType, layerOptionArray.data() );
    if ( !anew.layer )
    {
      reason = withOgrMessage( QObject::tr( "the data set could not be made anew" ), capture.message() );
      return false;
    }
    // 2. the fields as the driver made them the first time, under the names it gave them
    for ( int i = 0; i < OGR_FD_GetFieldCount( madeFields ); ++i )
    {
      OGRFieldDefnH field = OGR_FD_GetFieldDefn( madeFields, i );
      OGRFeatureDefnH defn = OGR_L_GetLayerDefn( anew.layer );
      if ( OGR_L_CreateField( anew.layer, field, FALSE ) != OGRERR_NONE || OGR_FD_GetFieldCount( defn ) != i + 1
           || std::strcmp( OGR_Fld_GetNameRef( OGR_FD_GetFieldDefn( defn, i ) ), OGR_Fld_GetNameRef( field ) ) != 0 )
      {
        reason = withOgrMessage( QObject::tr( "the field %1 could not be made anew" ).arg( QString::fromUtf8( OGR_Fld_GetNameRef( field ) ) ), capture.message() );
        return false;
      }
    }
  }

  // 3. the features given, but for those that read back otherwise, as they were handed to the
  // driver; each kept by a verifier of its own, which reads the new data set back
  std::unique_ptr<SkrWriteVerifier> anewVerifier = verifier->emptyCopy();
  std::vector<qint64> leftOut = differing;
  std::sort( leftOut.begin(), leftOut.end() );
  const bool transaction = GDALDatasetStartTransaction( anew.dataset, FALSE ) == OGRERR_NONE;
  QString writeError;
  const bool replayed = verifier->replay( OGR_L_GetLayerDefn( anew.layer ), leftOut, [&]( OGRFeatureH feature )
  {
    GdalErrorCapture capture;
    errno = 0;
    if ( OGR_L_CreateFeature( anew.layer, feature ) != OGRERR_NONE || capture.hasError() || storageFailed() )
    {
      writeError = withOgrMessage( QObject::tr( "a feature could not be written anew" ), capture.message() );
      return false;
    }
    anewVerifier->addFeature( feature );
    return true;
  } );
  if ( !replayed )
  {
    reason = writeError.isEmpty() ? QObject::tr( "what was kept of the features given cannot be written anew" ) : writeError;
    return false;
  }
  if ( transaction )
  {
    GdalErrorCapture capture;
    if ( GDALDatasetCommitTransaction( anew.dataset ) != OGRERR_NONE || capture.hasError() )
    {
      reason = withOgrMessage( QObject::tr( "the features written anew could not be committed" ), capture.message() );
      return false;
    }
  }
  if ( !anew.close( &reason ) )
    return false;

  // 4. read back as the first: it must agree whole
  QString difference;
  if ( !anewVerifier->verify( anewPath, layerName, &difference ) )
  {
    reason = QObject::tr( "written anew, it does not read back as given either: %1" ).arg( difference );
    return false;
  }

  // it stands for the first: the first one's files go
  group->discard();
  group = std::move( anewGroup );
  stagedPath = anewPath;
  verifier = std::move( anewVerifier );
  written = verifier->featureCount();
  return true;
}
